// Crops without what they hide: a crop's contents pass through MuPDF's
// sanitize filter, which leaves out the glyphs, paths and images wholly
// outside the crop, filters every form the page draws into a copy of its
// own and cuts pictures crossing its edge down to what it shows.
#include "writing/crop_filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pw {

namespace {

// Glyph boxes as MuPDF's filter reports them run from the descender to the
// ascender and across the advance; ink can reach a little past that (italic
// overhangs, accents over capitals, zero-width marks). A glyph is dropped
// only when its box widened by this much (in ems) still misses the crop.
constexpr float GLYPH_SLACK = 0.25f;

// Called for every glyph of the page, once per crop: worked out here rather
// than through fz_concat, fz_transform_rect and fz_intersect_rect, whose
// calls cost more than the sums they do. Same sums, in the same order.
int keep_text_inside(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
    const fz_rect& keep = *static_cast<const fz_rect*>(opaque);
    const float a = trm.a * ctm.a + trm.b * ctm.c, b = trm.a * ctm.b + trm.b * ctm.d;
    const float c = trm.c * ctm.a + trm.d * ctm.c, d = trm.c * ctm.b + trm.d * ctm.d;
    const float e = trm.e * ctm.a + trm.f * ctm.c + ctm.e, f = trm.e * ctm.b + trm.f * ctm.d + ctm.f;
    const float xs[2] = {bbox.x0 - GLYPH_SLACK, bbox.x1 + GLYPH_SLACK};
    const float ys[2] = {bbox.y0 - GLYPH_SLACK, bbox.y1 + GLYPH_SLACK};
    // A glyph whose box cannot be worked out (not a number) goes.
    if (std::isnan(a + b + c + d + e + f + xs[0] + xs[1] + ys[0] + ys[1])) return 1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i & 1], y = ys[i >> 1];
        const float tx = x * a + y * c + e, ty = x * b + y * d + f;
        x0 = i ? std::min(x0, tx) : tx;
        x1 = i ? std::max(x1, tx) : tx;
        y0 = i ? std::min(y0, ty) : ty;
        y1 = i ? std::max(y1, ty) : ty;
    }
    // Kept only when the boxes overlap with some area.
    const bool overlaps =
        std::max(x0, keep.x0) < std::min(x1, keep.x1) && std::max(y0, keep.y0) < std::min(y1, keep.y1);
    return overlaps ? 0 : 1;
}

// Whether a box lies wholly outside the crop: not even its edge touches it.
// Boxes of paths include their stroke width; a hairline's box may be flat.
bool wholly_outside(const fz_rect& r, const fz_rect& keep) {
    return r.x1 < keep.x0 || r.x0 > keep.x1 || r.y1 < keep.y0 || r.y0 > keep.y1;
}

// The filter's culler: paths and images wholly outside the crop go. Clips
// stay (a clip culled loses its W, and what it clipped would be drawn
// unclipped), shadings stay (MuPDF hands over the unit square under the ctm,
// not the shading's reach), and glyphs are the text filter's to judge.
int cull_outside(fz_context*, void* opaque, fz_rect box, fz_cull_type type) {
    switch (type) {
        case FZ_CULL_PATH_FILL:
        case FZ_CULL_PATH_STROKE:
        case FZ_CULL_PATH_FILL_STROKE:
        case FZ_CULL_IMAGE:
            break;
        default:
            return 0;
    }
    // A box that cannot be worked out is left to the clip.
    if (std::isnan(box.x0 + box.y0 + box.x1 + box.y1)) return 0;
    return wholly_outside(box, *static_cast<const fz_rect*>(opaque)) ? 1 : 0;
}

// The part of an image's pixels (columns x0..x1, rows y0..y1, row 0 on top)
// that can show inside `keep`, with a margin of two pixels so that the
// smoothing at the crop's edge reads the pixels it read before. Empty when
// none can; the whole image when all of it may.
fz_irect visible_pixels(const fz_image* image, fz_matrix ctm, const fz_rect& keep) {
    const fz_irect whole{0, 0, image->w, image->h};
    const float det = ctm.a * ctm.d - ctm.b * ctm.c;
    if (det == 0 || std::isnan(det)) return whole;
    // The crop in the image's unit square (v up: row 0 is at v = 1).
    const fz_rect unit = fz_transform_rect(keep, fz_invert_matrix(ctm));
    const float u0 = std::max(unit.x0, 0.0f), u1 = std::min(unit.x1, 1.0f);
    const float v0 = std::max(unit.y0, 0.0f), v1 = std::min(unit.y1, 1.0f);
    if (u0 >= u1 || v0 >= v1) return fz_irect{0, 0, 0, 0};
    const int margin = 2;
    fz_irect r;
    r.x0 = std::max(0, int(std::floor(u0 * float(image->w))) - margin);
    r.x1 = std::min(image->w, int(std::ceil(u1 * float(image->w))) + margin);
    r.y0 = std::max(0, int(std::floor((1.0f - v1) * float(image->h))) - margin);
    r.y1 = std::min(image->h, int(std::ceil((1.0f - v0) * float(image->h))) + margin);
    return r;
}

// A copy of `pix` with everything outside `shown` set to `blank` in every
// colour component.
void blank_outside(fz_pixmap* pix, const fz_irect& shown, unsigned char blank) {
    const int w = pix->w, h = pix->h, n = pix->n;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = pix->samples + std::ptrdiff_t(y) * pix->stride;
        const bool row_shown = y >= shown.y0 && y < shown.y1;
        for (int x = 0; x < w; ++x)
            if (!row_shown || x < shown.x0 || x >= shown.x1) std::memset(row + std::ptrdiff_t(x) * n, blank, n);
    }
}

// The pixels of `image` in a pixmap of the caller's own. MuPDF may hand out
// the pixmap its store keeps for the source's image: blanked in place, the
// source itself and the page's other crop would lose those pixels.
fz_pixmap* own_pixels(fz_context* c, fz_image* image) {
    fz_pixmap* decoded = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* copy = nullptr;
    fz_try(c) { copy = fz_clone_pixmap(c, decoded); }
    fz_always(c) { fz_drop_pixmap(c, decoded); }
    fz_catch(c) { fz_rethrow(c); }
    return copy;
}

// An image crossing the crop's edge (a scanned page above all) would carry
// every pixel of the other half under the clip. It is replaced by an image
// of the same size and resolution that keeps only the pixels the crop can
// show, the rest blank (white; its soft mask, transparent there). Images
// MuPDF cannot decode to plain grey, RGB or CMYK pixels, stencil masks and
// very large images are kept as they are: the clip still hides them.
fz_image* keep_images_inside(fz_context* c, void* opaque, fz_matrix ctm, const char* name, fz_image* image, fz_rect) {
    const fz_rect& keep = *static_cast<const fz_rect*>(opaque);
    const bool is_inline = strcmp(name, "<inline>") == 0;
    // MuPDF drops the image it gets back for an inline image, and not for
    // an image XObject handed back unchanged.
    auto unchanged = [&]() { return is_inline ? fz_keep_image(c, image) : image; };
    const fz_rect box = fz_transform_rect(fz_unit_rect, ctm);
    if (fz_is_empty_rect(fz_intersect_rect(box, keep))) return nullptr;
    const fz_irect shown = visible_pixels(image, ctm, keep);
    if (shown.x0 >= shown.x1 || shown.y0 >= shown.y1) return nullptr;
    if (shown.x0 == 0 && shown.y0 == 0 && shown.x1 == image->w && shown.y1 == image->h) return unchanged();
    if (image->imagemask || image->w <= 0 || image->h <= 0) return unchanged();
    if (double(image->w) * double(image->h) > MAX_CUT_PIXELS) return unchanged();

    fz_pixmap* pix = nullptr;
    fz_pixmap* mask_pix = nullptr;
    fz_image* mask = nullptr;
    fz_image* made = nullptr;
    fz_var(pix);
    fz_var(mask_pix);
    fz_var(mask);
    fz_var(made);
    fz_try(c) {
        pix = own_pixels(c, image);
        const enum fz_colorspace_type cs =
            pix->colorspace ? fz_colorspace_type(c, pix->colorspace) : FZ_COLORSPACE_NONE;
        const bool plain = !pix->alpha && pix->s == 0 && pix->w == image->w && pix->h == image->h &&
                           (cs == FZ_COLORSPACE_GRAY || cs == FZ_COLORSPACE_RGB || cs == FZ_COLORSPACE_CMYK);
        if (plain) {
            blank_outside(pix, shown, cs == FZ_COLORSPACE_CMYK ? 0 : 255);
            if (image->mask) {
                mask_pix = own_pixels(c, image->mask);
                if (mask_pix->n == 1 && !mask_pix->alpha && mask_pix->w == image->w && mask_pix->h == image->h) {
                    blank_outside(mask_pix, shown, 0);
                    mask = fz_new_image_from_pixmap(c, mask_pix, nullptr);
                } else {
                    mask = fz_keep_image(c, image->mask);
                }
            }
            made = fz_new_image_from_pixmap(c, pix, mask);
        }
    }
    fz_always(c) {
        fz_drop_pixmap(c, pix);
        fz_drop_pixmap(c, mask_pix);
        fz_drop_image(c, mask);
    }
    fz_catch(c) {
        // Left to the clip, as it always was.
        fz_report_error(c);
        made = nullptr;
    }
    return made ? made : unchanged();
}

// The sanitize filter instances and filters every form a page draws, glyph
// by glyph, also the other half's form of a page composed of two (as many
// glyphs dropped as kept). Each filter it makes (the page's, and one per
// form, through the factory list) gets its q, Q, cm and Do of forms wrapped
// here: the current transform is followed, and a form whose box lies wholly
// outside the crop is not drawn at all, rather than filtered to nothing.
struct FormSkip {
    const fz_rect* keep;
    std::vector<fz_matrix> stack;  // the transform at each q, the current last
    decltype(pdf_processor::op_q) q;
    decltype(pdf_processor::op_Q) Q;
    decltype(pdf_processor::op_cm) cm;
    decltype(pdf_processor::op_Do_form) Do_form;
    decltype(pdf_processor::drop_processor) drop;
};
thread_local std::unordered_map<pdf_processor*, FormSkip> form_skips;

void skip_q(fz_context* c, pdf_processor* p) {
    FormSkip& s = form_skips.at(p);
    s.stack.push_back(s.stack.back());
    if (s.q) s.q(c, p);
}

void skip_Q(fz_context* c, pdf_processor* p) {
    FormSkip& s = form_skips.at(p);
    if (s.stack.size() > 1) s.stack.pop_back();
    if (s.Q) s.Q(c, p);
}

void skip_cm(fz_context* c, pdf_processor* p, float a, float b, float cc, float d, float e, float f) {
    FormSkip& s = form_skips.at(p);
    s.stack.back() = fz_concat(fz_make_matrix(a, b, cc, d, e, f), s.stack.back());
    if (s.cm) s.cm(c, p, a, b, cc, d, e, f);
}

void skip_Do_form(fz_context* c, pdf_processor* p, const char* name, pdf_obj* form) {
    FormSkip& s = form_skips.at(p);
    const fz_rect bbox = pdf_dict_get_rect(c, form, PDF_NAME(BBox));
    if (!fz_is_empty_rect(bbox)) {
        const fz_matrix m = fz_concat(pdf_dict_get_matrix(c, form, PDF_NAME(Matrix)), s.stack.back());
        const fz_rect box = fz_transform_rect(bbox, m);
        if (!std::isnan(box.x0 + box.y0 + box.x1 + box.y1) && wholly_outside(box, *s.keep)) return;
    }
    if (s.Do_form) s.Do_form(c, p, name, form);
}

void skip_drop(fz_context* c, pdf_processor* p) {
    auto it = form_skips.find(p);
    if (it == form_skips.end()) return;
    auto drop = it->second.drop;
    form_skips.erase(it);
    if (drop) drop(c, p);
}

// The filter factory: MuPDF's sanitize filter, wrapped as above. The
// options are the sanitize filter's; their opaque is the crop.
pdf_processor* new_crop_filter(fz_context* c, pdf_document* doc, pdf_processor* chain, int struct_parents,
                               fz_matrix transform, pdf_filter_options* options, void* sopts) {
    pdf_processor* p = pdf_new_sanitize_filter(c, doc, chain, struct_parents, transform, options, sopts);
    FormSkip s{static_cast<const fz_rect*>(static_cast<pdf_sanitize_filter_options*>(sopts)->opaque),
               {transform},
               p->op_q,
               p->op_Q,
               p->op_cm,
               p->op_Do_form,
               p->drop_processor};
    try {
        form_skips.emplace(p, std::move(s));
    } catch (...) {
        // Out of memory: this filter just goes without skipping.
        return p;
    }
    p->op_q = skip_q;
    p->op_Q = skip_Q;
    p->op_cm = skip_cm;
    p->op_Do_form = skip_Do_form;
    p->drop_processor = skip_drop;
    return p;
}

}  // namespace

// The contents of `page` (of `sdoc`) filtered for the crop `keep` (the
// page's user space) in the output document: glyphs, paths and images
// wholly outside it left out, every form the page draws (nested too)
// filtered into a copy of its own in `out`, images crossing its edge cut
// down to what it shows. Returns the new contents and the resources they use
// (a direct dictionary of `out`). The page's resources come over through
// `map`; its contents through a map of their own, and are deleted again, as
// only the filtered copy is kept. Nothing of the source is changed. Throws
// when the contents could not be read whole.
void filter_crop(fz_context* c, pdf_document* out, pdf_graft_map* map, pdf_obj* page, const fz_rect& keep,
                 fz_buffer** out_buf, pdf_obj** out_res) {
    pdf_obj* src_res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    pdf_obj* src_contents = pdf_dict_get(c, page, PDF_NAME(Contents));

    pdf_sanitize_filter_options sopts{};
    sopts.opaque = const_cast<fz_rect*>(&keep);
    sopts.text_filter = keep_text_inside;
    sopts.image_filter = keep_images_inside;
    sopts.culler = cull_outside;
    pdf_filter_factory chain[2] = {{new_crop_filter, &sopts}, {nullptr, nullptr}};
    pdf_filter_options fopts{};
    fopts.instance_forms = 1;  // every form drawn gets a filtered copy of its own
    // Not 1: Type 3 glyphs, patterns and soft masks would be filtered in
    // their own space as if it were the page's, and culled there.
    fopts.recurse = 0;
    fopts.filters = chain;

    fz_cookie cookie{};
    fz_buffer* buf = nullptr;
    pdf_obj* res = nullptr;
    pdf_obj* contents = nullptr;
    pdf_obj* used = nullptr;
    pdf_graft_map* own = nullptr;
    pdf_processor* writer = nullptr;
    pdf_processor* filter = nullptr;
    fz_var(buf);
    fz_var(res);
    fz_var(contents);
    fz_var(used);
    fz_var(own);
    fz_var(writer);
    fz_var(filter);
    fz_try(c) {
        res = src_res ? pdf_graft_mapped_object(c, map, src_res) : pdf_new_dict(c, out, 0);
        if (src_contents) {
            own = pdf_new_graft_map(c, out);
            contents = pdf_graft_mapped_object(c, own, src_contents);
        }
        buf = fz_new_buffer(c, 4096);
        writer = pdf_new_buffer_processor(c, buf, 0, 0);
        // Structure parents -1: the filter would otherwise look the page up
        // in a structure tree the output does not have.
        filter = new_crop_filter(c, out, writer, -1, fz_identity, &fopts, &sopts);
        pdf_process_contents(c, filter, out, res, contents, &cookie, &used);
        pdf_close_processor(c, filter);
        pdf_close_processor(c, writer);
        // Errors the interpreter read past would make the copy differ from
        // what a viewer draws of the source.
        if (cookie.errors || cookie.incomplete) fz_throw(c, FZ_ERROR_FORMAT, "the contents have errors");
    }
    fz_always(c) {
        pdf_drop_processor(c, filter);
        pdf_drop_processor(c, writer);
        // The unfiltered copy of the contents goes at once rather than at
        // the save: a long run would otherwise hold every page's.
        if (contents) {
            const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
            for (int i = 0; i < n; ++i) {
                pdf_obj* part = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
                if (pdf_is_indirect(c, part) && pdf_get_indirect_document(c, part) == out)
                    pdf_delete_object(c, out, pdf_to_num(c, part));
            }
            if (pdf_is_indirect(c, contents) && pdf_is_array(c, contents))
                pdf_delete_object(c, out, pdf_to_num(c, contents));
        }
        pdf_drop_obj(c, contents);
        pdf_drop_graft_map(c, own);
        pdf_drop_obj(c, res);
    }
    fz_catch(c) {
        fz_drop_buffer(c, buf);
        pdf_drop_obj(c, used);
        fz_rethrow(c);
    }
    *out_buf = buf;
    *out_res = used;
}

// The crop `clip` (page space) of a page at `ctm` showing `bounds`, in the
// page's user space: the form's own space, and the key of its form.
fz_rect crop_in_user_space(const fz_matrix& ctm, const Rect& bounds, const Rect& clip) {
    return fz_transform_rect(mu::to_fz(clip.intersect(bounds)), fz_invert_matrix(ctm));
}

}  // namespace pw
