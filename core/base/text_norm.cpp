/*
 * Normalises UTF-8 text one code point at a time. Both public text functions walk the string with
 * decode, which reports how far to advance and whether the bytes formed a sequence, then classify
 * the code point with is_unicode_space. collapse_and_lower also maps it through lower and writes
 * it back with encode. No state is kept between calls.
 */
#include "base/text_norm.h"

namespace pw {
namespace {

// Decodes one UTF-8 sequence at `i`; an invalid byte decodes as itself with
// length 1 and `valid` false, so it can be copied through untouched.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len, bool& valid) {
    // The cast keeps bytes of 0x80 and above from turning negative where char is signed. `i` must
    // be below s.size().
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    valid = true;
    len = 1;
    if (c < 0x80) return c;
    std::size_t n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07u;
    } else {
        valid = false;
        return c;
    }
    // A sequence cut off by the end of the text is invalid; len is still 1, so the caller retries
    // at the next byte.
    if (i + n > s.size()) {
        valid = false;
        return c;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            valid = false;
            return c;
        }
        // Each continuation byte adds six bits: C3 89 gives 0x03, then 0x03 << 6 | 0x09 = 0xC9.
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Set only once every continuation byte has passed, so a failure never skips more than one
    // byte.
    len = n;
    return cp;
}

void encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1, except the multiplication sign
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower, even/odd, except in the
        // ranges that pair odd/even.
        if (c == 0x130) return 'i';
        // Here the odd code is the capital: 0x139 becomes 0x13A, while 0x13A stays.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2) ? c + 1 : c;
        if (c == 0x178) return 0xFF;
        // 0x138 is even and has no capital pair here; the rule below would turn it into 0x139.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c == 0x212A) return 'k';  // Kelvin sign
    return c;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 9 && c <= 13) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        bool valid = true;
        const char32_t cp = decode(text, i, len, valid);
        // An invalid byte comes back as its own value, so without the valid test a stray 0xA0
        // would pass for a no-break space. Empty text counts as blank.
        if (!valid || !is_unicode_space(cp)) return false;
        i += len;
    }
    return true;
}

std::string collapse_and_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        bool valid = true;
        const char32_t cp = decode(text, i, len, valid);
        if (valid && is_unicode_space(cp)) {
            // The space is only noted here and written before the next visible character, so
            // leading and trailing runs vanish: "  A \t B " becomes "a b".
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            if (valid)
                encode(out, lower(cp));
            else
                out += text[i];
        }
        i += len;
    }
    return out;
}

}  // namespace pw
