/*
 * Opens PDFs through MuPDF from disk or from memory, loads single pages and draws them to RGB
 * bitmaps. Both ways of opening end in the private constructor, which refuses locked files and
 * stores the page count that Page later checks its index against. Library failures are noted in a
 * flag inside the fz_try frame and thrown as Error after it, since a C++ exception must not cross
 * that frame.
 */
#include "document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace pw {
namespace fs = std::filesystem;

namespace {

std::string open_failure(const std::string& path, const std::string& why) {
    return path + " could not be opened as a PDF (" + why + ")";
}

}  // namespace

// Messages use path_ because `path` has been moved from. The handle is already in doc_, so the
// throw for a locked file also releases it.
Document::Document(mu::DocumentPtr doc, std::string path) : doc_(std::move(doc)), path_(std::move(path)) {
    fz_document* d = doc_.get();
    int needs_password = 0;
    int pages = 0;
    mu::guard(
        [&]() noexcept {
            needs_password = fz_needs_password(mu::ctx(), d);
            if (!needs_password) pages = fz_count_pages(mu::ctx(), d);
        },
        path_);
    if (needs_password) throw Error(path_ + " is password-protected", path_);
    pages_ = pages;
}

Document Document::open(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw Error(path + " does not exist", path);
    if (fs::is_directory(path, ec)) throw Error(path + " is a folder, not a PDF file", path);
    // When the size cannot be read, the file goes on to the library, whose own message then says
    // why.
    if (fs::file_size(path, ec) == 0 && !ec) throw Error(path + " is empty", path);

    pdf_document* raw = nullptr;
    fz_context* c = mu::ctx();
    bool failed = false;
    // Forced to the PDF handler: fz_open_document picks by extension.
    fz_try(c) { raw = pdf_open_document(c, path.c_str()); }
    fz_catch(c) { failed = true; }
    if (failed) throw Error(open_failure(path, mu::caught_message(c)), path);
    return Document(mu::DocumentPtr(&raw->super), path);
}

Document Document::open_memory(const std::vector<unsigned char>& bytes, const std::string& name) {
    if (bytes.empty()) throw Error(name + " is empty", name);
    fz_context* c = mu::ctx();
    pdf_document* raw = nullptr;
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    bool failed = false;
    // Both are assigned inside fz_try and read after a possible longjmp; without fz_var the
    // cleanup could see stale values.
    fz_var(buf);
    fz_var(stm);
    fz_try(c) {
        buf = fz_new_buffer_from_copied_data(c, bytes.data(), bytes.size());
        stm = fz_open_buffer(c, buf);
        raw = pdf_open_document_with_stream(c, stm);
    }
    // Runs on success too: the opened document holds its own reference to the stream.
    fz_always(c) {
        fz_drop_stream(c, stm);
        fz_drop_buffer(c, buf);
    }
    fz_catch(c) { failed = true; }
    if (failed) throw Error(open_failure(name, mu::caught_message(c)), name);
    return Document(mu::DocumentPtr(&raw->super), name);
}

// Keeps the address of `doc`, so that object must neither move nor be destroyed while the page is
// in use.
Page::Page(const Document& doc, int index) : doc_(&doc), index_(index) {
    if (index < 0 || index >= doc.page_count())
        throw Error::in_file(doc.path(), "page " + std::to_string(index + 1) + " does not exist");
    fz_page* p = nullptr;
    fz_rect r{};
    fz_context* c = mu::ctx();
    bool failed = false;
    fz_var(p);
    fz_var(r);
    fz_try(c) {
        p = fz_load_page(c, doc.get(), index);
        r = fz_bound_page(c, p);
    }
    fz_catch(c) { failed = true; }
    if (failed) {
        std::string why = mu::caught_message(c);
        // Loading can succeed and measuring then fail; page_ does not own `p` yet, so it is
        // dropped here.
        if (p) fz_drop_page(c, p);
        throw Error::in_file(doc.path(), "page " + std::to_string(index + 1) + ": " + why);
    }
    page_.reset(p);
    rect_ = mu::to_rect(r);
}

RgbImage render_page(const Page& page, double zoom_x, double zoom_y) {
    const std::string& path = page.document().path();
    const std::string which = "page " + std::to_string(page.index() + 1);
    const Rect& r = page.rect();
    const double w = std::ceil(r.width() * zoom_x), h = std::ceil(r.height() * zoom_y);
    // Checked before any memory is taken, in doubles so the product cannot overflow: 595.2 x 841.9
    // at zoom 2 gives 1191 x 1684, about 2 million pixels. The negated test also catches NaN.
    if (!(w >= 0 && h >= 0) || w * h > double(RENDER_PIXEL_BUDGET))
        throw Error::in_file(path, which + " is too large to draw at this size (" + std::to_string(std::llround(w)) +
                                       " x " + std::to_string(std::llround(h)) + " pixels; at most " +
                                       std::to_string(RENDER_PIXEL_BUDGET / 1'000'000) + " million can be drawn)");

    // MuPDF draws straight into the image's own buffer, so a page is never
    // held twice (its pixmap and a copy) at print resolution.
    fz_page* p = page.get();
    const fz_matrix ctm = fz_scale(float(zoom_x), float(zoom_y));
    fz_irect box{};
    mu::guard([&]() noexcept { box = fz_round_rect(fz_transform_rect(fz_bound_page(mu::ctx(), p), ctm)); }, path);
    RgbImage img;
    img.width = std::max(0, box.x1 - box.x0);
    img.height = std::max(0, box.y1 - box.y0);
    // Three bytes a pixel without padding, the layout the pixmap below assumes for RGB without
    // alpha.
    img.stride = img.width * 3;
    img.pixels.assign(std::size_t(img.stride) * std::size_t(img.height), 255);  // white paper
    if (img.pixels.empty()) return img;

    unsigned char* samples = img.pixels.data();
    fz_context* c = mu::ctx();
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    bool failed = false;
    fz_var(pix);
    fz_var(dev);
    fz_try(c) {
        // The pixmap borrows `samples` and does not free them, so img.pixels must not be resized
        // until it is dropped.
        pix = fz_new_pixmap_with_bbox_and_data(c, fz_device_rgb(c), box, nullptr, 0, samples);
        dev = fz_new_draw_device(c, fz_identity, pix);
        fz_run_page(c, p, dev, ctm, nullptr);
        // Closing flushes pending drawing, and its errors still reach fz_catch; dropping alone
        // does not finish the page.
        fz_close_device(c, dev);
    }
    fz_always(c) {
        fz_drop_device(c, dev);
        fz_drop_pixmap(c, pix);
    }
    fz_catch(c) { failed = true; }
    if (failed) throw Error::in_file(path, which + " could not be drawn (" + mu::caught_message(c) + ")");
    return img;
}

}  // namespace pw
