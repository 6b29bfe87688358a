/*
 * Parses, rounds and trims short pieces of text without keeping state. The ASCII tests in
 * ascii_lower and trim_spaces are spelled out, so the locale has no effect on them.
 */
#include "base/text_util.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace pw {

std::optional<long long> parse_whole_number(std::string_view text) {
    auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Only digits may follow the one sign taken off above, so "--5" and "+-5" give none.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for long long gives none. The value parsed is never negative, so negating
    // it cannot overflow.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
long long round_half_even(double value) { return std::llrint(std::nearbyint(value)); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view trim_spaces(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace pw
