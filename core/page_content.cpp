#include "page_content.h"

#include <exception>

#include "doc_handles.h"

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

// Plain struct: fz_new_derived_device allocates it with calloc.
struct RecDev {
    fz_device super;
    Collector* out;
};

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
    record_path(ctx, dev, path, ctm);
}

void rec_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params) {
    record_path(ctx, dev, path, ctm);
}

void rec_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
    reinterpret_cast<RecDev*>(dev)->out->add_image(fz_transform_rect(fz_unit_rect, ctm));
}

void rec_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                         fz_color_params) {
    reinterpret_cast<RecDev*>(dev)->out->add_image(fz_transform_rect(fz_unit_rect, ctm));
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

void PageContent::load_text() const {
    if (stext_) return;
    fz_stext_page* st = nullptr;
    fz_page* p = mu::handle(page_);
    mu::guard(
        [&]() noexcept {
            // Zero options keep text outside the visible page; the clip flag
            // drops what lies beyond the CropBox.
            fz_stext_options opts{};
            opts.flags = FZ_STEXT_MEDIABOX_CLIP;
            st = fz_new_stext_page_from_page(mu::ctx(), p, &opts);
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

std::vector<Rect> PageContent::search(std::string_view phrase) const {
    try {
        load_text();
    } catch (const Error&) {
        return {};
    }
    const std::string needle(phrase);
    fz_stext_page* st = stext_.get();
    // MuPDF drops hits beyond the buffer without a word, so a full buffer is
    // retried with a bigger one.
    for (int max = 512; max <= 65536; max *= 8) {
        std::vector<fz_quad> quads(static_cast<std::size_t>(max));
        std::vector<int> marks(static_cast<std::size_t>(max));
        int n = 0;
        const bool ok = mu::try_guard([&]() noexcept {
            n = fz_search_stext_page(mu::ctx(), st, needle.c_str(), marks.data(), quads.data(), max);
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
    if (graphics_) return *graphics_;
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
    return *graphics_;
}

}  // namespace pw
