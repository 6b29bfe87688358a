#pragma once
// An open PDF and its pages, owned by the thread that opened them. The PDF
// library stays behind this header: callers see files, pages, rectangles and
// bitmaps, never its types.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry.h"
#include "rgb_image.h"

namespace pw {

class Document {
public:
    // Opens `path` as a PDF whatever its extension. Fails with a sentence
    // naming the file: missing, empty, not a PDF, or password-protected
    // (the library would open those and render them blank).
    static Document open(const std::string& path);
    // Opens a PDF held in memory; `name` stands for the file in messages.
    static Document open_memory(const std::vector<unsigned char>& bytes, const std::string& name);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    int page_count() const { return pages_; }
    const std::string& path() const { return path_; }

    // The engine's own handle on the open file (see internal/doc_handles.h).
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    Document(std::unique_ptr<Impl> impl, std::string path);
    std::unique_ptr<Impl> impl_;
    std::string path_;
    int pages_ = 0;
};

class Page {
public:
    // Loads page `index` (0-based); fails with the file named.
    Page(const Document& doc, int index);
    Page(Page&&) noexcept;
    ~Page();

    const Document& document() const { return *doc_; }
    int index() const { return index_; }
    // The visible page in page space: origin top-left, after /Rotate and the CropBox.
    const Rect& rect() const { return rect_; }

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    const Document* doc_;
    std::unique_ptr<Impl> impl_;
    int index_;
    Rect rect_;
};

// Largest bitmap any render may make (pixels); refusing beyond it keeps a
// hostile page from asking for gigabytes. 150 Mpx is an A4 page at 1200 dpi.
inline constexpr std::int64_t RENDER_PIXEL_BUDGET = 150'000'000;

// Renders a page to RGB without alpha at the given zoom (1.0 = 72 dpi).
RgbImage render_page(const Page& page, double zoom_x, double zoom_y);
inline RgbImage render_page(const Page& page, double zoom) { return render_page(page, zoom, zoom); }

}  // namespace pw
