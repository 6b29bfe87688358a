#include "pdf/document.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include "base/utf8_path.h"
#include "pdf/doc_handles.h"

namespace pw {
namespace fs = std::filesystem;

namespace {

std::string open_failure(const std::string& path, const std::string& why) {
    return path + " could not be opened as a PDF (" + why + ")";
}

// Runs a guarded block whose failure is told in the caller's own words:
// `reword` turns the library's reason into the whole message.
template <class F, class R>
void guard_as(F&& block, R&& reword) {
    try {
        mu::guard(std::forward<F>(block));
    } catch (const Error& e) {
        throw reword(std::string(e.what()));
    }
}

std::mutex passwords_mutex;
std::map<std::string, std::string>& passwords() {
    static std::map<std::string, std::string> by_path;
    return by_path;
}

std::optional<std::string> password_of(const std::string& path) {
    const std::lock_guard lock(passwords_mutex);
    const auto it = passwords().find(path);
    if (it == passwords().end()) return std::nullopt;
    return it->second;
}

}  // namespace

void set_password(const std::string& path, const std::string& password) {
    const std::lock_guard lock(passwords_mutex);
    passwords()[path] = password;
}

void forget_password(const std::string& path) {
    const std::lock_guard lock(passwords_mutex);
    passwords().erase(path);
}

bool needs_password(const std::string& path) {
    try {
        Document::open_with(path, std::nullopt);
    } catch (const PasswordRequired&) {
        return true;
    } catch (const Error&) {}
    return false;
}

bool password_opens(const std::string& path, const std::string& password) {
    try {
        Document::open_with(path, password);
        return true;
    } catch (const Error&) {
        return false;
    }
}

Document::Document(std::unique_ptr<Impl> impl, std::string path, const std::optional<std::string>& password)
    : impl_(std::move(impl)), path_(std::move(path)) {
    fz_document* d = impl_->doc.get();
    int locked = 0;
    int pages = 0;
    mu::guard(
        [&]() noexcept {
            locked = fz_needs_password(mu::ctx(), d);
            if (locked && password) locked = !fz_authenticate_password(mu::ctx(), d, password->c_str());
            if (!locked) pages = fz_count_pages(mu::ctx(), d);
        },
        path_);
    if (locked) throw PasswordRequired(path_, password.has_value());
    pages_ = pages;
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::open(const std::string& path) { return open_with(path, password_of(path)); }

Document Document::open_with(const std::string& path, const std::optional<std::string>& password) {
    std::error_code ec;
    const fs::path file = to_path(path);
    if (!fs::exists(file, ec)) throw Error(path + " does not exist", path, ErrorCode::Open);
    if (fs::is_directory(file, ec)) throw Error(path + " is a folder, not a PDF file", path, ErrorCode::Open);
    if (fs::file_size(file, ec) == 0 && !ec) throw Error(path + " is empty", path, ErrorCode::Open);

    pdf_document* raw = nullptr;
    const auto reworded = [&](const std::string& why) {
        return Error(open_failure(path, why), path, ErrorCode::Damaged);
    };
#ifdef _WIN32
    // MuPDF turns a UTF-8 name into UTF-16 without surrogate pairs, so a
    // name with a character outside the Basic Multilingual Plane (an emoji,
    // rarer CJK) is not found: the file is opened by its wide name. Tried
    // here first because MuPDF's own failure message cannot print that name.
    const wchar_t* wide = file.c_str();
    if (FILE* probe = _wfopen(wide, L"rb")) {
        std::fclose(probe);
    } else {
        throw reworded("cannot open " + path + ": " + std::strerror(errno));
    }
    fz_stream* stm = nullptr;
    guard_as([&]() noexcept { stm = fz_open_file_w(mu::ctx(), wide); }, reworded);
    const mu::StreamPtr stream(stm);  // the document keeps its own reference
    guard_as([&]() noexcept { raw = pdf_open_document_with_stream(mu::ctx(), stm); }, reworded);
#else
    const char* name = path.c_str();
    // Forced to the PDF handler: fz_open_document picks by extension.
    guard_as([&]() noexcept { raw = pdf_open_document(mu::ctx(), name); }, reworded);
#endif
    auto impl = std::make_unique<Impl>();
    impl->doc.reset(&raw->super);
    return Document(std::move(impl), path, password);
}

Document Document::open_memory(const std::vector<unsigned char>& bytes, const std::string& name) {
    if (bytes.empty()) throw Error(name + " is empty", name, ErrorCode::Open);
    const auto reworded = [&](const std::string& why) {
        return Error(open_failure(name, why), name, ErrorCode::Damaged);
    };
    const unsigned char* data = bytes.data();
    const std::size_t size = bytes.size();
    // One step a guard, each result owned at once: the library's own try
    // levels are few, and content nested deep needs them more than we do.
    fz_buffer* buf = nullptr;
    guard_as([&]() noexcept { buf = fz_new_buffer_from_copied_data(mu::ctx(), data, size); }, reworded);
    const mu::BufferPtr buffer(buf);
    fz_stream* stm = nullptr;
    guard_as([&]() noexcept { stm = fz_open_buffer(mu::ctx(), buf); }, reworded);
    const mu::StreamPtr stream(stm);
    pdf_document* raw = nullptr;
    guard_as([&]() noexcept { raw = pdf_open_document_with_stream(mu::ctx(), stm); }, reworded);
    auto impl = std::make_unique<Impl>();
    impl->doc.reset(&raw->super);
    return Document(std::move(impl), name);
}

Page::Page(const Document& doc, int index) : doc_(&doc), impl_(std::make_unique<Impl>()), index_(index) {
    const std::string which = "page " + std::to_string(index + 1);
    if (index < 0 || index >= doc.page_count()) throw Error::in_file(doc.path(), which + " does not exist");
    const auto reworded = [&](const std::string& why) {
        return Error::in_file(doc.path(), which + ": " + why, ErrorCode::Damaged);
    };
    fz_document* d = mu::handle(doc);
    fz_page* p = nullptr;
    std::exception_ptr failed;
    try {
        guard_as([&]() noexcept { p = fz_load_page(mu::ctx(), d, index); }, reworded);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) std::rethrow_exception(failed);
    impl_->page.reset(p);
    fz_rect r{};
    guard_as([&]() noexcept { r = fz_bound_page(mu::ctx(), p); }, reworded);
    rect_ = mu::to_rect(r);
}

Page::Page(Page&&) noexcept = default;
Page::~Page() = default;

RgbImage render_page(const Page& page, double zoom_x, double zoom_y) {
    const std::string& path = page.document().path();
    const std::string which = "page " + std::to_string(page.index() + 1);
    const Rect& r = page.rect();
    const double w = std::ceil(r.width() * zoom_x), h = std::ceil(r.height() * zoom_y);
    if (!(w >= 0 && h >= 0) || w * h > double(RENDER_PIXEL_BUDGET))
        throw Error::in_file(path, which + " is too large to draw at this size (" + std::to_string(std::llround(w)) +
                                       " x " + std::to_string(std::llround(h)) + " pixels; at most " +
                                       std::to_string(RENDER_PIXEL_BUDGET / 1'000'000) + " million can be drawn)");

    // MuPDF draws straight into the image's own buffer, so a page is never
    // held twice (its pixmap and a copy) at print resolution.
    fz_page* p = mu::handle(page);
    const fz_matrix ctm = fz_scale(float(zoom_x), float(zoom_y));
    fz_irect box{};
    mu::guard([&]() noexcept { box = fz_round_rect(fz_transform_rect(fz_bound_page(mu::ctx(), p), ctm)); }, path);
    RgbImage img;
    img.width = std::max(0, box.x1 - box.x0);
    img.height = std::max(0, box.y1 - box.y0);
    img.stride = img.width * 3;
    img.pixels.assign(std::size_t(img.stride) * std::size_t(img.height), 255);  // white paper
    if (img.pixels.empty()) return img;

    unsigned char* samples = img.pixels.data();
    const auto reworded = [&](const std::string& why) {
        return Error::in_file(path, which + " could not be drawn (" + why + ")", ErrorCode::Damaged);
    };
    fz_pixmap* pix = nullptr;
    guard_as(
        [&]() noexcept {
            fz_context* c = mu::ctx();
            pix = fz_new_pixmap_with_bbox_and_data(c, fz_device_rgb(c), box, nullptr, 0, samples);
        },
        reworded);
    const mu::PixmapPtr pixmap(pix);
    fz_device* dev = nullptr;
    guard_as([&]() noexcept { dev = fz_new_draw_device(mu::ctx(), fz_identity, pix); }, reworded);
    const mu::DevicePtr device(dev);
    // The page runs in a try level of its own and no more: deeply nested
    // content uses up the library's levels, and where they run out decides
    // whether it reports the damage or draws part of the page silently.
    guard_as(
        [&]() noexcept {
            fz_run_page(mu::ctx(), p, dev, ctm, nullptr);
            fz_close_device(mu::ctx(), dev);
        },
        reworded);
    return img;
}

}  // namespace pw
