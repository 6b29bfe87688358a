#include "reading/page_content.h"

#include <cmath>
#include <exception>
#include <new>
#include <tuple>
#include <utility>

#include "pdf/doc_handles.h"

namespace pw {
namespace {

// ---- Recording device -------------------------------------------------------
//
// MuPDF calls the device from inside its own fz_try frames and unwinds with
// longjmp, so the callbacks keep no C++ object alive across a MuPDF call and
// let no C++ exception out: the collector catches everything itself. When
// storing fails (out of memory) that kind stops collecting and keeps what it
// has, so a part of the page is still better than nothing.

struct Collector {
    Graphics* g;
    bool images_stopped = false;
    bool drawings_stopped = false;

    void add_image(fz_rect r) noexcept {
        if (images_stopped) return;
        try {
            g->images.push_back(mu::to_rect(r));
        } catch (...) {
            images_stopped = true;
        }
    }
    // Starts a path; false when drawings are no longer collected.
    bool begin_path(fz_rect r) noexcept {
        if (drawings_stopped) return false;
        try {
            g->drawings.push_back(Drawing{mu::to_rect(r), g->lines.size(), 0});
            return true;
        } catch (...) {
            drawings_stopped = true;
            return false;
        }
    }
    void add_line(fz_point a, fz_point b) noexcept {
        if (drawings_stopped) return;
        try {
            g->lines.push_back(LineItem{{a.x, a.y}, {b.x, b.y}});
            ++g->drawings.back().line_count;
        } catch (...) {
            drawings_stopped = true;
        }
    }
};

// What a shared run met that a run for the text alone would not have met,
// or not met the same way. The text device alone has no image callbacks, so
// MuPDF skips images then; in a shared run it shows them, and showing one can
// run content of its own (the soft mask in force, the pattern that fills a
// stencil) that may hold text. An image clipped by its own mask runs nothing.
struct Watch {
    int masks = 0;                   // soft masks begun
    fz_image* clip_pending = nullptr;  // an image mask clip not yet followed by its image
    bool odd = false;                // anything else between a clip and its image
};

// Plain struct: fz_new_derived_device allocates it with calloc.
struct RecDev {
    fz_device super;
    Collector* out;
    fz_device* text;  // the structured-text device fed from the same run, or null
    Watch* watch;     // null when recording alone
};

// Any call but the image a pending mask clip belongs to breaks the pair.
void note_call(fz_device* dev) {
    Watch* w = reinterpret_cast<RecDev*>(dev)->watch;
    if (w && w->clip_pending) w->odd = true;
}

// Walking state of one path, in the path's own coordinates.
struct Walk {
    Collector* out;
    fz_matrix ctm;
    fz_point current;
    fz_point start;
};

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start = fz_make_point(x, y);
}

void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<Walk*>(arg);
    const fz_point to = fz_make_point(x, y);
    w->out->add_line(fz_transform_point(w->current, w->ctm), fz_transform_point(to, w->ctm));
    w->current = to;
}

void walk_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    static_cast<Walk*>(arg)->current = fz_make_point(x3, y3);
}

// closepath gives no segment of its own: only explicit "l" items are lines.
void walk_closepath(fz_context*, void* arg) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start;
}

// A rectangle ("re") is an item of its own kind, never a line; without this
// callback MuPDF would hand it over as three lines, and a table's top edge
// would pass for a rule.
void walk_rectto(fz_context*, void* arg, float x1, float y1, float, float) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start = fz_make_point(x1, y1);
}

// quadto, curvetov and curvetoy left null: MuPDF then delivers them as curveto.
const fz_path_walker WALKER = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                               nullptr,     nullptr,     nullptr,      walk_rectto};

void record_path(fz_context* ctx, fz_device* dev, const fz_path* path, fz_matrix ctm) {
    Collector* out = reinterpret_cast<RecDev*>(dev)->out;
    // Box around the transformed points; with a stroke state MuPDF would
    // widen it by line width x miter limit, and a hairline rule must stay
    // zero high.
    const fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    if (!out->begin_path(box)) return;
    Walk w{out, ctm, fz_make_point(0, 0), fz_make_point(0, 0)};
    fz_walk_path(ctx, path, &WALKER, &w);
}

void rec_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                   const float*, float, fz_color_params) {
    note_call(dev);
    record_path(ctx, dev, path, ctm);
}

void rec_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params) {
    note_call(dev);
    record_path(ctx, dev, path, ctm);
}

void record_image(fz_device* dev, const fz_image* img, fz_matrix ctm) {
    auto* rd = reinterpret_cast<RecDev*>(dev);
    if (Watch* w = rd->watch; w && w->clip_pending) {
        if (img->mask != w->clip_pending) w->odd = true;
        w->clip_pending = nullptr;
    }
    rd->out->add_image(fz_transform_rect(fz_unit_rect, ctm));
}

void rec_fill_image(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
    record_image(dev, img, ctm);
}

void rec_fill_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, fz_colorspace*, const float*,
                         float, fz_color_params) {
    record_image(dev, img, ctm);
}

// ---- The shared run's own callbacks ------------------------------------------
//
// Text goes straight to the structured-text device's own functions, not
// through fz_fill_text and the like: those would open a try level more than
// a run of that device alone opens, and deep content runs out of MuPDF's
// levels exactly where they are counted.

fz_device* text_of(fz_device* dev) { return reinterpret_cast<RecDev*>(dev)->text; }

void tee_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, cp);
}

void tee_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                     fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, cp);
}

void tee_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void tee_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void tee_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

void tee_clip_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix, fz_rect) {
    Watch* w = reinterpret_cast<RecDev*>(dev)->watch;
    if (w->clip_pending) w->odd = true;
    w->clip_pending = img;
}

void tee_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    ++reinterpret_cast<RecDev*>(dev)->watch->masks;
}

// The structured-text device drops glyphs outside the clip its own clip
// stack holds (FZ_STEXT_CLIP: the current clip path cut to the page). Text
// is read for the whole page, as a viewer's search finds it, clipped to the
// page only: so text goes to that device through a device of our own, whose
// callbacks call the device's functions directly, and the clip calls that
// would fill its stack never reach it. The shared run above does the same.
struct TextOnly {
    fz_device super;
    fz_device* text;
};

fz_device* text_of_only(fz_device* dev) { return reinterpret_cast<TextOnly*>(dev)->text; }

void only_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                    const float* color, float alpha, fz_color_params cp) {
    fz_device* t = text_of_only(dev);
    if (t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, cp);
}

void only_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_device* t = text_of_only(dev);
    if (t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, cp);
}

void only_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_device* t = text_of_only(dev);
    if (t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void only_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                           fz_matrix ctm, fz_rect scissor) {
    fz_device* t = text_of_only(dev);
    if (t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void only_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_device* t = text_of_only(dev);
    if (t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

fz_device* new_text_only(fz_context* ctx, fz_device* text) {
    auto* dev = fz_new_derived_device(ctx, TextOnly);
    dev->text = text;
    dev->super.fill_text = only_fill_text;
    dev->super.stroke_text = only_stroke_text;
    dev->super.clip_text = only_clip_text;
    dev->super.clip_stroke_text = only_clip_stroke_text;
    dev->super.ignore_text = only_ignore_text;
    return &dev->super;
}

// Counts every error MuPDF raises during a run, also those it swallows and
// goes on after, and passes each on to whoever listened before.
struct ErrorTap {
    fz_error_cb* before;
    void* before_user;
    int errors;
};

void tap_error(void* user, const char* message) {
    auto* tap = static_cast<ErrorTap*>(user);
    ++tap->errors;
    if (tap->before) tap->before(tap->before_user, message);
}

// ---- Text -------------------------------------------------------------------

void append_utf8(std::string& out, int rune) {
    char buf[8];
    const int n = fz_runetochar(buf, rune);
    out.append(buf, std::size_t(n));
}

bool centre_in(const fz_quad& q, const Rect& r) {
    const double cx = (double(q.ul.x) + q.ur.x + q.ll.x + q.lr.x) / 4.0;
    const double cy = (double(q.ul.y) + q.ur.y + q.ll.y + q.lr.y) / 4.0;
    return cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1;
}

}  // namespace

// One run of the page contents into both devices. Its results are kept only
// when the run can vouch that each device saw what a run of its own would
// have shown it:
//   - the run finished and MuPDF raised no error on the way, swallowed or not
//     (an error can end a stream early, or fall at another try level than in
//     a run of one device);
//   - no soft mask was run and every image mask clip was an image's own mask
//     (content the text run alone would have skipped, see Watch);
//   - the file was not repaired meanwhile (a repair mid-run changes what
//     later reads find).
// Otherwise nothing is kept, and the text and the drawings are each read by a
// run of their own when asked for, exactly as before.
void PageContent::read_once() const {
    if (how_ != Runs::Shared || tried_one_run_) return;
    tried_one_run_ = true;
    if (stext_ || graphics_) return;

    Graphics g;
    Collector col{&g};
    Watch watch;
    ErrorTap tap{nullptr, nullptr, 0};
    fz_page* p = mu::handle(page_);
    pdf_document* pdoc = nullptr;
    mu::try_guard([&]() noexcept { pdoc = pdf_document_from_fz_document(mu::ctx(), mu::handle(page_.document())); });
    const int repaired_before = pdoc ? pdf_was_repaired(mu::ctx(), pdoc) : 0;
    fz_stext_page* st = nullptr;
    const bool ran = mu::try_guard([&]() noexcept {
        fz_context* ctx = mu::ctx();
        fz_device* text_dev = nullptr;
        RecDev* dev = nullptr;
        fz_var(text_dev);
        fz_var(dev);
        tap.before = fz_error_callback(ctx, &tap.before_user);
        fz_set_error_callback(ctx, tap_error, &tap);
        fz_try(ctx) {
            // As fz_new_stext_page_from_page makes it, with the options of
            // load_text below.
            st = fz_new_stext_page(ctx, fz_bound_page(ctx, p));
            fz_stext_options opts{};
            opts.flags = FZ_STEXT_CLIP;
            text_dev = fz_new_stext_device(ctx, st, &opts);
            dev = fz_new_derived_device(ctx, RecDev);
            dev->out = &col;
            dev->text = text_dev;
            dev->watch = &watch;
            dev->super.fill_path = rec_fill_path;
            dev->super.stroke_path = rec_stroke_path;
            dev->super.fill_image = rec_fill_image;
            dev->super.fill_image_mask = rec_fill_image_mask;
            dev->super.fill_text = tee_fill_text;
            dev->super.stroke_text = tee_stroke_text;
            dev->super.clip_text = tee_clip_text;
            dev->super.clip_stroke_text = tee_clip_stroke_text;
            dev->super.ignore_text = tee_ignore_text;
            dev->super.clip_image_mask = tee_clip_image_mask;
            dev->super.begin_mask = tee_begin_mask;
            fz_run_page_contents(ctx, p, &dev->super, fz_identity, nullptr);
            fz_close_device(ctx, text_dev);
            fz_close_device(ctx, &dev->super);
        }
        fz_always(ctx) {
            fz_set_error_callback(ctx, tap.before, tap.before_user);
            fz_drop_device(ctx, dev ? &dev->super : nullptr);
            fz_drop_device(ctx, text_dev);
        }
        fz_catch(ctx) {
            fz_drop_stext_page(ctx, st);
            st = nullptr;
            fz_rethrow(ctx);
        }
    });
    mu::StextPtr owned(st);
    const bool repaired = pdoc && pdf_was_repaired(mu::ctx(), pdoc) != repaired_before;
    if (!ran || tap.errors > 0 || watch.masks > 0 || watch.odd || watch.clip_pending || repaired) return;
    stext_ = std::move(owned);
    graphics_ = std::move(g);
    one_run_used_ = true;
}

void PageContent::load_text() const {
    read_once();
    if (stext_) return;
    fz_stext_page* st = nullptr;
    fz_page* p = mu::handle(page_);
    mu::guard(
        [&]() noexcept {
            // As fz_new_stext_page_from_page makes it, but with the text
            // handed to the structured-text device through a device of our
            // own (see TextOnly): clipped to the page, not to clip paths.
            fz_context* ctx = mu::ctx();
            fz_device* text_dev = nullptr;
            fz_device* dev = nullptr;
            fz_var(text_dev);
            fz_var(dev);
            fz_try(ctx) {
                st = fz_new_stext_page(ctx, fz_bound_page(ctx, p));
                fz_stext_options opts{};
                opts.flags = FZ_STEXT_CLIP;
                text_dev = fz_new_stext_device(ctx, st, &opts);
                dev = new_text_only(ctx, text_dev);
                fz_run_page(ctx, p, dev, fz_identity, nullptr);
                fz_close_device(ctx, text_dev);
                fz_close_device(ctx, dev);
            }
            fz_always(ctx) {
                fz_drop_device(ctx, dev);
                fz_drop_device(ctx, text_dev);
            }
            fz_catch(ctx) {
                fz_drop_stext_page(ctx, st);
                st = nullptr;
                fz_rethrow(ctx);
            }
        },
        page_.document().path());
    stext_.reset(st);
}

const std::vector<TextBlock>& PageContent::text_blocks() const {
    if (blocks_) return *blocks_;
    load_text();
    std::vector<TextBlock> blocks;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        TextBlock tb{mu::to_rect(b->bbox), {}};
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            if (l != b->u.t.first_line) tb.text += '\n';
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) append_utf8(tb.text, ch->c);
        }
        blocks.push_back(std::move(tb));
    }
    blocks_ = std::move(blocks);
    return *blocks_;
}

std::string PageContent::text_in(const Rect& r) const {
    load_text();
    std::string out;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            bool started = false;
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                if (!centre_in(ch->quad, r)) continue;
                if (!started && !out.empty()) out += '\n';
                started = true;
                append_utf8(out, ch->c);
            }
        }
    }
    return out;
}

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

struct PageContent::Haystack {
    Canonical text;
};

std::vector<Rect> PageContent::search(std::string_view phrase) const {
    try {
        load_text();
    } catch (const Error&) {
        return {};
    }
    const fz_stext_page* st = stext_.get();
    // MuPDF reads past the end of both strings for a phrase that ends in
    // white space; such a phrase goes to MuPDF itself, which alone knows
    // what it then finds.
    if (!phrase.empty() && phrase.find('\0') == std::string_view::npos && ends_in_a_letter(phrase)) {
        try {
            if (!haystack_) haystack_ = std::make_shared<const Haystack>(Haystack{Canonical(page_text(st))});
            const Canonical& hay = haystack_->text;
            const Canonical needle{std::string(phrase)};
            // As many quads as the retries below would end with at most.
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
        } catch (const std::bad_alloc&) {
            return {};
        }
    }

    const std::string needle(phrase);
    fz_stext_page* text = stext_.get();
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

const Graphics& PageContent::graphics() const {
    read_once();
    if (!graphics_) load_graphics_alone();
    return *graphics_;
}

void PageContent::load_graphics_alone() const {
    Graphics g;
    Collector col{&g};
    fz_page* p = mu::handle(page_);
    const bool ok = mu::try_guard([&]() noexcept {
        fz_context* ctx = mu::ctx();
        RecDev* dev = fz_new_derived_device(ctx, RecDev);
        dev->out = &col;
        dev->super.fill_path = rec_fill_path;
        dev->super.stroke_path = rec_stroke_path;
        dev->super.fill_image = rec_fill_image;
        dev->super.fill_image_mask = rec_fill_image_mask;
        fz_try(ctx) {
            fz_run_page_contents(ctx, p, &dev->super, fz_identity, nullptr);
            fz_close_device(ctx, &dev->super);
        }
        fz_always(ctx) { fz_drop_device(ctx, &dev->super); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    // The page could not be run to the end (an image too large for MuPDF,
    // nesting too deep): what was gathered before the failure stays usable
    // as content, but rule detection treats the drawings as unread.
    if (!ok) g.ok = false;
    graphics_ = std::move(g);
}

}  // namespace pw
