/*
 * Builds JSON text for strings, numbers and rectangles, each returned as a std::string. A string
 * is walked once: ASCII is copied or escaped by a switch, while a byte from 0x80 up goes through a
 * UTF-8 check that decides between copying a whole sequence and replacing one byte. Rectangles
 * pass each coordinate through the number writer, so its rounding and its null apply inside them
 * too.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace pw::cli {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned cp = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms; with them left out here, the range
    // test below needs no case for n == 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_length(text, i);
            if (n == 0) {
                out += "\\ufffd";
                // Only one byte is skipped, so a valid character right after a broken byte is
                // kept; E2 82 followed by "x" gives two U+FFFD and the "x".
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[400];  // room for the 309 digits of the largest double
    std::snprintf(buf, sizeof buf, "%.3f", value);
    // The decimal point stops the stripping, so 100 goes "100.000", "100.", "100" and keeps its
    // own zeros.
    std::string s(buf);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // -0.0001 is printed as "-0.000" and stripped to "-0".
    if (s == "-0") s = "0";
    return s;
}

std::string json_rect(const std::optional<Rect>& r) {
    if (!r) return "null";
    std::string out = "[";
    for (double v : {r->x0, r->y0, r->x1, r->y1}) {
        if (out.size() > 1) out += ", ";
        out += json_number(v);
    }
    out += ']';
    return out;
}

}  // namespace pw::cli
