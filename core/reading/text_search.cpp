#include "reading/text_search.h"

#include <cmath>
#include <string>
#include <tuple>

namespace pw {

// ---- Search -----------------------------------------------------------------
//
// fz_search_stext_page, redone over text laid out once per page: MuPDF lays
// the page's text out again and upper-cases it at every byte for every
// phrase, which cost a fifth of a page's analysis for the four headings.
// Everything below follows stext-search.c of MuPDF 1.21 step by step, with
// the same text, the same comparison, the same merging of neighbouring
// letters into one quad, in the same float arithmetic; the tests hold it
// against MuPDF's own search.

namespace {

// canon() of stext-search.c.
int canon_char(int c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;  // full-width ASCII forms
    if (c == 0xA0 || c == 0x2028 || c == 0x2029) return ' ';
    if (c == '\r' || c == '\n' || c == '\t') return ' ';
    return fz_toupper(c);
}

// A string with, at every byte, the canonical character that starts there
// and how many bytes fz_chartorune reads for it (1 at the closing NUL).
struct Canonical {
    std::string bytes;
    std::vector<int> canon;
    std::vector<unsigned char> len;

    explicit Canonical(std::string s) : bytes(std::move(s)) {
        canon.resize(bytes.size() + 1);
        len.resize(bytes.size() + 1);
        const char* p = bytes.c_str();  // NUL-terminated, as MuPDF reads its buffers
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            int c = 0;
            len[i] = static_cast<unsigned char>(fz_chartorune(&c, p + i));
            canon[i] = canon_char(c);
        }
    }
};

constexpr std::size_t NO_MATCH = std::string::npos;

// match_string(): where a match of `n` starting at byte `h` ends, or NO_MATCH.
std::size_t match_at(const Canonical& hay, const Canonical& n, std::size_t h) {
    std::size_t k = 0, e = h;
    int hc = hay.canon[h];
    h += hay.len[h];
    int nc = n.canon[k];
    k += n.len[k];
    while (hc == nc) {
        e = h;
        if (hc == ' ') {
            do {
                hc = hay.canon[h];
                h += hay.len[h];
            } while (hc == ' ');
        } else {
            hc = hay.canon[h];
            h += hay.len[h];
        }
        if (nc == ' ') {
            do {
                nc = n.canon[k];
                k += n.len[k];
            } while (nc == ' ');
        } else {
            nc = n.canon[k];
            k += n.len[k];
        }
    }
    return nc == 0 ? e : NO_MATCH;
}

// find_string(): the first match at or after byte `from`, up to the first NUL.
std::pair<std::size_t, std::size_t> find_from(const Canonical& hay, const Canonical& n, std::size_t from) {
    const int first = n.canon[0];
    for (std::size_t s = from; hay.bytes[s] != '\0'; ++s) {
        if (hay.canon[s] != first) continue;  // match_at would stop at once
        if (const std::size_t end = match_at(hay, n, s); end != NO_MATCH) return {s, end};
    }
    return {NO_MATCH, NO_MATCH};
}

float hdist(const fz_point& dir, const fz_point& a, const fz_point& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::fabs(dx * dir.x + dy * dir.y);
}

float vdist(const fz_point& dir, const fz_point& a, const fz_point& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::fabs(dx * dir.y + dy * dir.x);
}

// add_hit_char(), with the fuzz fz_search_stext_page sets.
void add_hit_char(std::vector<fz_quad>& hits, std::size_t cap, const fz_stext_line* line, const fz_stext_char* ch,
                  bool at_start) {
    const float vfuzz = ch->size * 0.1f;
    const float hfuzz = ch->size * 0.2f;
    if (!hits.empty() && !at_start) {
        fz_quad& end = hits.back();
        if (hdist(line->dir, end.lr, ch->quad.ll) < hfuzz && vdist(line->dir, end.lr, ch->quad.ll) < vfuzz &&
            hdist(line->dir, end.ur, ch->quad.ul) < hfuzz && vdist(line->dir, end.ur, ch->quad.ul) < vfuzz) {
            end.ur = ch->quad.ur;
            end.lr = ch->quad.lr;
            return;
        }
    }
    if (hits.size() < cap) hits.push_back(ch->quad);
}

// fz_new_buffer_from_stext_page(): each line's characters and a newline, and
// a newline after each block.
std::string page_text(const fz_stext_page* st) {
    std::string out;
    char buf[8];
    for (const fz_stext_block* b = st->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next)
                out.append(buf, std::size_t(fz_runetochar(buf, ch->c)));
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

// Whether the last character of `phrase`, as the search compares it, is not
// white space.
bool ends_in_a_letter(std::string_view phrase) {
    const Canonical n{std::string(phrase)};
    int last = ' ';
    for (std::size_t k = 0; n.bytes[k] != '\0'; k += n.len[k]) last = n.canon[k];
    return last != ' ';
}

}  // namespace

struct TextHaystack::Text {
    Canonical canonical;
};

TextHaystack::TextHaystack(const fz_stext_page* st)
    : text_(std::make_unique<const Text>(Text{Canonical(page_text(st))})) {}
TextHaystack::~TextHaystack() = default;

bool TextHaystack::searchable(std::string_view phrase) {
    return !phrase.empty() && phrase.find('\0') == std::string_view::npos && ends_in_a_letter(phrase);
}

std::vector<Rect> TextHaystack::find(const fz_stext_page* st, std::string_view phrase) const {
    const Canonical& hay = text_->canonical;
    const Canonical needle{std::string(phrase)};
    // As many quads as mupdf_search ends with at most.
    constexpr std::size_t CAP = 65536;
    std::vector<fz_quad> quads;
    auto [begin, end] = find_from(hay, needle, 0);
    std::size_t at = 0;
    bool inside = false;
    for (const fz_stext_block* b = st->first_block; b && begin != NO_MATCH; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l && begin != NO_MATCH; l = l->next) {
            for (const fz_stext_char* ch = l->first_char; ch && begin != NO_MATCH; ch = ch->next) {
                for (;;) {
                    if (!inside && at >= begin) inside = true;
                    if (!inside) break;
                    if (at < end) {
                        add_hit_char(quads, CAP, l, ch, at == begin);
                        break;
                    }
                    inside = false;
                    std::tie(begin, end) = find_from(hay, needle, at);
                    if (begin == NO_MATCH) break;
                }
                at += hay.len[at];
            }
            ++at;  // the line's newline
        }
        ++at;  // the block's newline
    }
    std::vector<Rect> hits;
    hits.reserve(quads.size());
    for (const fz_quad& q : quads) hits.push_back(mu::to_rect(fz_rect_from_quad(q)));
    return hits;
}

std::vector<Rect> mupdf_search(fz_stext_page* text, std::string_view phrase) {
    const std::string needle(phrase);
    // MuPDF drops hits beyond the buffer without a word, so a full buffer is
    // retried with a bigger one.
    for (int max = 512; max <= 65536; max *= 8) {
        std::vector<fz_quad> quads(static_cast<std::size_t>(max));
        std::vector<int> marks(static_cast<std::size_t>(max));
        int n = 0;
        const bool ok = mu::try_guard([&]() noexcept {
            n = fz_search_stext_page(mu::ctx(), text, needle.c_str(), marks.data(), quads.data(), max);
        });
        if (!ok) return {};
        if (n < max || max == 65536) {
            std::vector<Rect> hits;
            hits.reserve(std::size_t(n));
            // Quads on turned pages are turned too; their box is what counts.
            for (int i = 0; i < n; ++i) hits.push_back(mu::to_rect(fz_rect_from_quad(quads[std::size_t(i)])));
            return hits;
        }
    }
    return {};
}

}  // namespace pw
