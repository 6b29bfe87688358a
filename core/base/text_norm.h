#pragma once
// White space and letter case of extracted page text (UTF-8), for keyword
// matching and for telling blank text blocks from real ones.

#include <string>
#include <string_view>

namespace pw {

// True when `c` is white space: ASCII blanks and controls 9-13 and 28-31,
// NEL, no-break spaces and the Unicode space separators.
bool is_unicode_space(char32_t c);

// True when `text` holds nothing but white space.
bool is_blank(std::string_view text);

// Every run of white space becomes one space, the ends are trimmed and
// letters are lower-cased (ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic). Bytes that are not valid UTF-8 pass through unchanged.
std::string collapse_and_lower(std::string_view text);

}  // namespace pw
