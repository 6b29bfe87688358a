#pragma once
// Phrases found in a page's text, as MuPDF's fz_search_stext_page finds
// them, over text laid out once per page rather than once per phrase.

#include <memory>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "pdf/mu.h"

namespace pw {

// The page's text, laid out and compared as MuPDF's search does.
class TextHaystack {
public:
    explicit TextHaystack(const fz_stext_page* st);
    ~TextHaystack();
    TextHaystack(const TextHaystack&) = delete;
    TextHaystack& operator=(const TextHaystack&) = delete;

    // Whether `phrase` can be searched here: MuPDF reads past the end of
    // both strings for a phrase ending in white space, and only MuPDF knows
    // what it then finds.
    static bool searchable(std::string_view phrase);

    // The boxes of every hit of `phrase` on `st`, the page this was made of,
    // neighbouring letters merged as MuPDF merges them. May throw
    // std::bad_alloc.
    std::vector<Rect> find(const fz_stext_page* st, std::string_view phrase) const;

private:
    struct Text;
    std::unique_ptr<const Text> text_;
};

// MuPDF's own search, retried with room for more hits while it fills its
// buffer; none when it fails.
std::vector<Rect> mupdf_search(fz_stext_page* text, std::string_view phrase);

}  // namespace pw
