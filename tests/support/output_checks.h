/*
 * Turns written PDFs back into values a test can compare: pixel buffers, word boxes, content
 * stream text and object counts. Pictures start in render_region, and the turning, comparing and
 * ink helpers then work on the plain RgbImage without MuPDF; the text helpers take an open Page,
 * the structure helpers a pdf_document. MuPDF work that can fail runs inside mu::guard, with
 * fz_always releasing what was acquired whether or not an error was raised. Pixels, words and text
 * are copied out before their MuPDF objects go, so these results stay valid on their own.
 */
#pragma once
// Helpers for tests that read written output back: rendering regions on an
// exact pixel grid, comparing pictures, finding ink, reading page contents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pdf/doc_handles.h"
#include "pdf/document.h"
#include "pdf/mu.h"
#include "scratch_dir.h"
#include "split.h"
#include "writing/save.h"

namespace pw::testing {

namespace fs = std::filesystem;

// The shared scratch folder, under the name these tests have always used.
using TempDir = test::ScratchDir;

// Saves `doc` as the split runs save it and opens the file again.
inline Document save_and_open(pdf_document* doc, const std::string& path) {
    // Going through the file means later checks see what was written, not the state of the
    // document in memory.
    _save(doc, path);
    return Document::open(path);
}

// Renders the page-space region `r` at `zoom`, pixel (0, 0) at r's top-left.
inline RgbImage render_region(const Page& page, const Rect& r, double zoom) {
    // The size is rounded, not the edges, so where the region lies does not matter: 10.2 to 20.2
    // at zoom 1 is 10 pixels wide, where rounding outwards would give 11. Comparisons need such
    // equal sizes.
    const int w = int(std::lround(r.width() * zoom)), h = int(std::lround(r.height() * zoom));
    fz_pixmap* pix = nullptr;
    fz_page* p = mu::handle(page);
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_device* dev = nullptr;
        // An error leaves fz_try by longjmp; without fz_var the cleanup could see a stale value of
        // dev.
        fz_var(dev);
        fz_try(c) {
            pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), fz_make_irect(0, 0, w, h), nullptr, 0);
            // Page content normally paints no paper, so bare areas must start out white or the ink
            // helpers would measure leftovers in the buffer.
            fz_clear_pixmap_with_value(c, pix, 255);
            // fz_concat applies its first matrix first: shift in points, then scale. With x0 = 100
            // and zoom 2, a point at 110 lands on pixel 20; the other order would put it at 120.
            const fz_matrix ctm =
                fz_concat(fz_translate(float(-r.x0), float(-r.y0)), fz_scale(float(zoom), float(zoom)));
            dev = fz_new_draw_device(c, fz_identity, pix);
            fz_run_page(c, p, dev, ctm, nullptr);
            // Closing finishes any pending drawing and has to come before the drop, which alone
            // does not complete the picture.
            fz_close_device(c, dev);
        }
        fz_always(c) { fz_drop_device(c, dev); }
        fz_catch(c) {
            fz_drop_pixmap(c, pix);
            pix = nullptr;
            fz_rethrow(c);
        }
    });
    // Takes ownership only once the guarded part has succeeded, so the pixmap is freed even if the
    // copy below throws.
    mu::PixmapPtr owner(pix);
    fz_context* c = mu::ctx();
    RgbImage img;
    img.width = fz_pixmap_width(c, pix);
    img.height = fz_pixmap_height(c, pix);
    img.stride = fz_pixmap_stride(c, pix);
    const unsigned char* s = fz_pixmap_samples(c, pix);
    img.pixels.assign(s, s + std::size_t(img.stride) * std::size_t(img.height));
    return img;
}

// The picture turned counter-clockwise on screen by 0, 90, 180 or 270.
inline RgbImage turn_ccw(const RgbImage& in, int angle) {
    // A quarter turn swaps width and height; the result is packed without row padding, whatever
    // the input's stride.
    const bool quarter = angle % 180 == 90;
    RgbImage out;
    out.width = quarter ? in.height : in.width;
    out.height = quarter ? in.width : in.height;
    out.stride = out.width * 3;
    out.pixels.assign(std::size_t(out.stride) * out.height, 255);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int nx = x, ny = y;
            // For a picture 4 wide, 90 sends the top-right pixel (3, 0) to (0, 0), the top left;
            // 270 sends the top-left pixel to the top right.
            switch ((angle % 360 + 360) % 360) {
                case 90:
                    nx = y;
                    ny = in.width - 1 - x;
                    break;
                case 180:
                    nx = in.width - 1 - x;
                    ny = in.height - 1 - y;
                    break;
                case 270:
                    nx = in.height - 1 - y;
                    ny = x;
                    break;
                default:
                    break;
            }
            for (int k = 0; k < 3; ++k)
                out.pixels[std::size_t(ny) * out.stride + nx * 3 + k] =
                    in.pixels[std::size_t(y) * in.stride + x * 3 + k];
        }
    return out;
}

// Mean absolute difference per channel (0..255); pictures must match in size.
inline double mean_difference(const RgbImage& a, const RgbImage& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // EXPECT_EQ does not stop the function. Returning here avoids reading past the smaller
    // picture, and 255, the largest possible difference, also fails a caller's upper limit.
    if (a.width != b.width || a.height != b.height) return 255.0;
    double sum = 0;
    // Walks width * 3 bytes rather than the stride, so padding is not compared and the two strides
    // may differ.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 3; ++x)
            sum +=
                std::abs(int(a.pixels[std::size_t(y) * a.stride + x]) - int(b.pixels[std::size_t(y) * b.stride + x]));
    return sum / (double(a.width) * a.height * 3);
}

// Counts pixels with all three channels under the limit: grey 127 counts, grey 128 does not, and
// neither does pure red.
inline long dark_pixels(const RgbImage& img, int below = 128) {
    long n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const unsigned char* p = &img.pixels[std::size_t(y) * img.stride + x * 3];
            if (p[0] < below && p[1] < below && p[2] < below) ++n;
        }
    return n;
}

// Box around the pixels darker than `below` in every channel, in points.
inline Rect ink_box(const RgbImage& img, double zoom, int below = 128) {
    // The box starts inside out, so the first dark pixel sets all four sides; x1 still at -1 means
    // there was no ink, and the result is an empty box.
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const unsigned char* p = &img.pixels[std::size_t(y) * img.stride + x * 3];
            if (p[0] < below && p[1] < below && p[2] < below) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) return {};
    // A pixel reaches to its far edge, hence the + 1: columns 10 to 19 at zoom 2 give 5 to 10
    // points. The box is relative to the picture's corner, not the page's.
    return {x0 / zoom, y0 / zoom, (x1 + 1) / zoom, (y1 + 1) / zoom};
}

struct Word {
    std::string text;
    Rect box;  // page space
};

// Every word of the page's text, with no clip of any kind: what a copy
// and paste or an extractor finds, seen or not, inside the page box or not.
inline std::vector<Word> words_of(const Page& page) {
    std::vector<Word> words;
    fz_page* p = mu::handle(page);
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_stext_page* st = nullptr;
        fz_var(st);
        fz_try(c) {
            st = fz_new_stext_page_from_page(c, p, nullptr);  // no options: nothing clipped to the page
            for (fz_stext_block* b = st->first_block; b; b = b->next) {
                // Other block types keep different data in the union, so u.t may be read for text
                // blocks only.
                if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                    Word w;
                    // Runs of spaces produce no empty words, and the reset clears the box along
                    // with the text.
                    auto flush = [&] {
                        if (!w.text.empty()) words.push_back(w);
                        w = Word{};
                    };
                    for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                        // 0xA0 is the no-break space, which ends a word here just like a blank.
                        if (ch->c == ' ' || ch->c == '\t' || ch->c == 0xA0) {
                            flush();
                            continue;
                        }
                        char utf[8];
                        // fz_runetochar writes UTF-8 without a terminator and returns its length,
                        // which append needs.
                        w.text.append(utf, fz_runetochar(utf, ch->c));
                        const Rect r = mu::to_rect(fz_rect_from_quad(ch->quad));
                        // The first character replaces the empty box instead of being united with
                        // it, so the default corner at the origin cannot stretch the word.
                        w.box = w.box.is_empty() ? r : w.box.unite(r);
                    }
                    // A line's end closes the word, so one hyphenated over two lines comes out as
                    // two.
                    flush();
                }
            }
        }
        fz_always(c) { fz_drop_stext_page(c, st); }
        fz_catch(c) { fz_rethrow(c); }
    });
    return words;
}

// The sample PDFs in examples/, in name order.
inline std::vector<std::string> samples() {
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(std::string(PW_SOURCE_DIR) + "/examples"))
        if (e.path().extension() == ".pdf") paths.push_back(e.path().string());
    // Directory iteration has no defined order; sorting keeps runs repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Case-insensitive hits of `needle` in the page's text.
inline int text_hits(const Page& page, const char* needle) {
    int hits = 0;
    fz_page* p = mu::handle(page);
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_stext_page* st = nullptr;
        fz_var(st);
        fz_try(c) {
            st = fz_new_stext_page_from_page(c, p, nullptr);
            // The search stops storing at 64, so a result of 64 can mean more. A match broken
            // across lines can take more than one quad.
            fz_quad quads[64];
            hits = fz_search_stext_page(c, st, needle, nullptr, quads, 64);
        }
        fz_always(c) { fz_drop_stext_page(c, st); }
        fz_catch(c) { fz_rethrow(c); }
    });
    return hits;
}

// The decoded content streams of page `pno` of `doc`, joined.
inline std::string page_contents(pdf_document* doc, int pno) {
    fz_buffer* buf = nullptr;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_stream* stm = nullptr;
        fz_var(stm);
        fz_try(c) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, pno);
            // /Contents may be one stream or an array of them; this call reads either as a single
            // stream.
            stm = pdf_open_contents_stream(c, doc, pdf_dict_get(c, page, PDF_NAME(Contents)));
            buf = fz_read_all(c, stm, 0);
        }
        fz_always(c) { fz_drop_stream(c, stm); }
        fz_catch(c) { fz_rethrow(c); }
    });
    mu::BufferPtr owner(buf);
    unsigned char* data = nullptr;
    const std::size_t n = fz_buffer_storage(mu::ctx(), buf, &data);
    // Built with the length because the data may hold zero bytes, and copied before owner frees
    // the buffer.
    return std::string(reinterpret_cast<const char*>(data), n);
}

inline int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs three times in "aaaa".
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

inline int pages_of(pdf_document* doc) {
    int n = 0;
    // Nothing is held here, so no fz_try is needed; an error goes straight to the guard.
    mu::guard([&]() noexcept { n = pdf_count_pages(mu::ctx(), doc); });
    return n;
}

inline Size page_size(pdf_document* doc, int pno) {
    fz_rect box{};
    mu::guard([&]() noexcept {
        fz_matrix ctm;
        // The box comes back untransformed, with rotation left to the matrix, which is not
        // applied: a 595 x 842 page with /Rotate 90 still measures 595 x 842.
        pdf_page_obj_transform(mu::ctx(), pdf_lookup_page_obj(mu::ctx(), doc, pno), &box, &ctm);
    });
    return {box.x1 - box.x0, box.y1 - box.y0};
}

// Objects of the document whose /Type or /Subtype is `type` ("Font", "Form").
inline int objects_of_type(pdf_document* doc, const char* type) {
    int n = 0;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        const int len = pdf_xref_len(c, doc);
        // Object 0 heads the free list and is never a real object.
        for (int i = 1; i < len; ++i) {
            pdf_obj* o = pdf_load_object(c, doc, i);
            if (pdf_is_dict(c, o)) {
                const char* t = pdf_to_name(c, pdf_dict_get(c, o, PDF_NAME(Type)));
                const char* st = pdf_to_name(c, pdf_dict_get(c, o, PDF_NAME(Subtype)));
                // A missing name reads as an empty string, so strcmp gets no null. The single test
                // counts an object once even if both names match.
                if (!std::strcmp(t, type) || !std::strcmp(st, type)) ++n;
            }
            // Each load returns a reference to give back, and only after the comparison, since the
            // names may belong to the object.
            pdf_drop_obj(c, o);
        }
    });
    return n;
}

}  // namespace pw::testing
