#pragma once
// An open PDF and its pages, owned by the thread that opened them. The PDF
// library stays behind this header: callers see files, pages, rectangles and
// bitmaps, never its types.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/geometry.h"
#include "base/rgb_image.h"

namespace pw {

// Opening a password-protected file without its password, or with a wrong
// one (the library would open those and render them blank).
class PasswordRequired : public Error {
public:
    PasswordRequired(const std::string& path, bool wrong)
        : Error(path + (wrong ? ": the password given for it is wrong" : " is password-protected"), path,
                ErrorCode::Open),
          wrong_(wrong) {}
    // A password was given and did not open it.
    bool wrong() const { return wrong_; }

private:
    bool wrong_;
};

// Passwords of protected files. A password is needed by every opening of
// the file, on whichever thread (the preview, the checks, the split, the
// print jobs), so it is kept for the process by the file's path as given,
// rather than carried through each of them; it is never written anywhere.
// Safe on several threads at once.
void set_password(const std::string& path, const std::string& password);
void forget_password(const std::string& path);
// Whether `path` opens as a PDF that asks for a password before it shows
// its pages; false for any other file, also one that does not open.
bool needs_password(const std::string& path);
// Whether `password` opens `path`; false too when the file does not open.
bool password_opens(const std::string& path, const std::string& password);

class Document {
public:
    // Opens `path` as a PDF whatever its extension. Fails with a sentence
    // naming the file: missing, empty, not a PDF, or password-protected
    // without the right password set for it (PasswordRequired).
    static Document open(const std::string& path);
    // Opens a PDF held in memory; `name` stands for the file in messages.
    static Document open_memory(const std::vector<unsigned char>& bytes, const std::string& name);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    int page_count() const { return pages_; }
    const std::string& path() const { return path_; }

    // The engine's own handle on the open file (see pdf/doc_handles.h).
    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    friend bool needs_password(const std::string&);
    friend bool password_opens(const std::string&, const std::string&);
    // Authenticates with `password` when the file asks for one.
    static Document open_with(const std::string& path, const std::optional<std::string>& password);
    Document(std::unique_ptr<Impl> impl, std::string path, const std::optional<std::string>& password = {});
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
