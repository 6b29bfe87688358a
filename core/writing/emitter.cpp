#include "writing/emitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "pdf/doc_handles.h"
#include "writing/writing.h"

namespace pw {

// --- Page forms -----------------------------------------------------------

namespace {

// Filters every reader decodes, and that need nothing from outside the
// stream; the long names and MuPDF's short ones.
bool plain_filter(fz_context* c, pdf_obj* name) {
    static const char* const NAMES[] = {"FlateDecode",   "Fl",  "LZWDecode",       "LZW", "ASCIIHexDecode",
                                        "AHx",           "ASCII85Decode",        "A85", "RunLengthDecode", "RL"};
    if (!pdf_is_name(c, name)) return false;
    for (const char* n : NAMES)
        if (!strcmp(pdf_to_name(c, name), n)) return true;
    return false;
}

// Whether the page's contents are one stream whose stored bytes can go into
// the form as they are, with its /Filter and /DecodeParms: then nothing is
// inflated now and deflated again at the save. Encrypted files are fine
// (MuPDF's raw bytes are decrypted) unless the stream names a crypt filter
// of its own.
bool copyable_as_stored(fz_context* c, pdf_obj* contents) {
    if (!pdf_is_indirect(c, contents) || !pdf_is_stream(c, contents)) return false;
    if (pdf_dict_get(c, contents, PDF_NAME(F))) return false;  // data in another file
    pdf_obj* filter = pdf_dict_get(c, contents, PDF_NAME(Filter));
    if (!filter) return false;  // stored plain: deflated now, not held plain until the save
    if (pdf_is_name(c, filter)) return plain_filter(c, filter);
    if (!pdf_is_array(c, filter)) return false;
    for (int i = 0, n = pdf_array_len(c, filter); i < n; ++i)
        if (!plain_filter(c, pdf_array_get(c, filter, i))) return false;
    return true;
}

// --- Crops without what they hide -------------------------------------------

// A crop whose contents cannot be filtered is drawn as a picture at this
// resolution: barcodes stay readable at any label printer's. Crops larger
// than an A4 page are drawn in as many pixels as A4 takes at it.
constexpr float PICTURE_DPI = 600.0f;

// How many crops are made between two emptyings of MuPDF's store.
constexpr int STORE_EMPTIED_EVERY = 200;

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

// Images up to this size (an A4 page scanned at 600 dpi) are cut to what a
// crop shows; larger ones would cost their decoded size in memory, and are
// left whole under the clip.
constexpr double MAX_CUT_PIXELS = 36e6;

// An image crossing the crop's edge (a scanned page above all) would carry
// every pixel of the other half under the clip. It is replaced by an image
// of the same size and resolution that keeps only the pixels the crop can
// show, the rest blank (white; its soft mask, transparent there). Images
// MuPDF cannot decode to plain grey, RGB or CMYK pixels, stencil masks and
// very large images are kept as they are: the clip still hides them.
fz_image* keep_images_inside(fz_context* c, void* opaque, fz_matrix ctm, const char* name, fz_image* image,
                             fz_rect) {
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
        const enum fz_colorspace_type cs = pix->colorspace ? fz_colorspace_type(c, pix->colorspace) : FZ_COLORSPACE_NONE;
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
               {transform}, p->op_q, p->op_Q, p->op_cm, p->op_Do_form, p->drop_processor};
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

}  // namespace

namespace {
thread_local bool whole_page_crops = false;
}  // namespace

WholePageCrops::WholePageCrops() : was_(std::exchange(whole_page_crops, true)) {}
WholePageCrops::~WholePageCrops() { whole_page_crops = was_; }
bool WholePageCrops::active() { return whole_page_crops; }

struct PlacementCache::Entry {
    PageForm info;
    mu::ObjPtr whole;  // the unfiltered page, made only when a crop needs it
    // One form per crop: the label and the invoice of a page hide different
    // things. Keyed by the crop in the form's space.
    std::map<std::array<float, 4>, mu::ObjPtr> crops;
};

struct PlacementCache::Source {
    // Declared in this order so the forms go first, then the map, then our
    // reference to the source document.
    mu::PdfDocPtr doc;
    mu::GraftMapPtr map;
    std::unordered_map<int, Entry> pages;
};

PlacementCache::PlacementCache(pdf_document* out) : out_(out) {
#if defined(__GLIBC__)
    // Every crop's contents are deflated as they are made, and each deflate
    // takes and frees about 270 KB of state. glibc hands that back to the
    // system every time (its trim threshold is 128 KB) and takes it again
    // for the next crop; over a long split the page faults and TLB flushes
    // cost more than the deflating. Keep freed memory up to 32 MB instead.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 32 << 20); });
#endif
}
PlacementCache::~PlacementCache() {
    // The forms before the sources they came from, as in Source itself.
    current_.reset();
    parked_.clear();
}

int PlacementCache::forms_made() const {
    if (!current_) return 0;
    int n = 0;
    for (const auto& [pno, e] : current_->pages) n += int(e.crops.size()) + (e.whole ? 1 : 0);
    return n;
}

bool PlacementCache::take_unfiltered() { return std::exchange(unfiltered_, false); }

void PlacementCache::share_resources(pdf_obj* form) {
    // Many files give every page a resource dictionary of its own with the
    // same entries; one of them serves every form (what MuPDF's search for
    // equal objects at the save would have merged). Compared as written,
    // references by number: equal text, equal dictionary.
    char text[512];
    std::size_t len = 0;
    pdf_obj* res = nullptr;
    bool small = false;
    mu::try_guard([&]() noexcept {
        fz_context* c = mu::ctx();
        res = pdf_dict_get(c, form, PDF_NAME(Resources));
        if (!pdf_is_indirect(c, res) || !pdf_is_dict(c, res)) return;
        char* printed = pdf_sprint_obj(c, text, sizeof text, &len, pdf_resolve_indirect(c, res), 1, 0);
        small = printed == text;
        if (!small) fz_free(c, printed);
    });
    if (!small) return;
    const std::string key(text, len);
    if (auto it = resources_.find(key); it != resources_.end()) {
        pdf_obj* same = it->second.get();
        if (same == res) return;
        mu::guard([&]() noexcept { pdf_dict_put(mu::ctx(), form, PDF_NAME(Resources), same); });
        return;
    }
    pdf_obj* kept = nullptr;
    mu::guard([&]() noexcept { kept = pdf_keep_obj(mu::ctx(), res); });
    resources_.emplace(key, mu::ObjPtr(kept));
}

pdf_obj* PlacementCache::content_stream(const std::string& bytes) {
    const bool reference = ReferenceWriting::active();
    if (auto it = streams_.find(bytes); it != streams_.end() && !reference) return it->second.get();
    pdf_obj* stm = nullptr;
    pdf_document* out = out_;
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_buffer* buf = nullptr;
        fz_var(buf);
        fz_try(c) {
            buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
            stm = pdf_add_stream(c, out, buf, nullptr, 0);
        }
        fz_always(c) { fz_drop_buffer(c, buf); }
        fz_catch(c) { fz_rethrow(c); }
    });
    mu::ObjPtr owned(stm);
    if (reference) return (unshared_.push_back(std::move(owned)), unshared_.back().get());
    return streams_.emplace(bytes, std::move(owned)).first->second.get();
}

PlacementCache::Entry& PlacementCache::entry(const Document& src, int pno) {
    pdf_document* sdoc = mu::pdf(src);
    if (!sdoc) throw Error::in_file(src.path(), "not a PDF document");
    if (current_ && current_->doc.get() == sdoc) {
        auto it = current_->pages.find(pno);
        if (it != current_->pages.end()) return it->second;
    }
    if (pno < 0 || pno >= src.page_count())
        throw Error::in_file(src.path(), "page " + std::to_string(pno + 1) + " does not exist");

    if (current_ && current_->doc.get() != sdoc && keep_sources_) {
        pdf_document* was = current_->doc.get();
        parked_[was] = std::move(current_);
        if (auto it = parked_.find(sdoc); it != parked_.end()) {
            current_ = std::move(it->second);
            parked_.erase(it);
            if (auto f = current_->pages.find(pno); f != current_->pages.end()) return f->second;
        }
    }
    if (!current_ || current_->doc.get() != sdoc) {
        // The previous source is finished with: drop its state (and with it
        // the references that keep it open) before taking on the next.
        current_.reset();
        auto fresh = std::make_unique<Source>();
        pdf_document* out = out_;
        pdf_graft_map* map = nullptr;
        mu::guard([&]() noexcept { map = pdf_new_graft_map(mu::ctx(), out); });
        fresh->map.reset(map);
        fresh->doc.reset(pdf_keep_document(mu::ctx(), sdoc));
        // Optional content the source hides (a "DRAFT" stamp switched off)
        // is filtered in the output document, which decides what is hidden
        // by its own configuration: the source's groups and the ones it
        // turns off come over with it, or the output would show them.
        mu::try_guard([&]() noexcept {
            fz_context* c = mu::ctx();
            pdf_obj* ocp = pdf_dict_getp(c, pdf_trailer(c, sdoc), "Root/OCProperties");
            pdf_obj* groups = pdf_dict_get(c, ocp, PDF_NAME(OCGs));
            pdf_obj* off = pdf_dict_getp(c, ocp, "D/OFF");
            if (!pdf_array_len(c, groups)) return;
            pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, out), PDF_NAME(Root));
            pdf_obj* mine = pdf_dict_get(c, root, PDF_NAME(OCProperties));
            if (!mine) mine = pdf_dict_put_dict(c, root, PDF_NAME(OCProperties), 2);
            pdf_obj* my_groups = pdf_dict_get(c, mine, PDF_NAME(OCGs));
            if (!my_groups) my_groups = pdf_dict_put_array(c, mine, PDF_NAME(OCGs), 4);
            pdf_obj* d = pdf_dict_get(c, mine, PDF_NAME(D));
            if (!d) d = pdf_dict_put_dict(c, mine, PDF_NAME(D), 1);
            pdf_obj* my_off = pdf_dict_get(c, d, PDF_NAME(OFF));
            if (!my_off) my_off = pdf_dict_put_array(c, d, PDF_NAME(OFF), 4);
            for (int i = 0, n = pdf_array_len(c, groups); i < n; ++i)
                pdf_array_push_drop(c, my_groups, pdf_graft_mapped_object(c, map, pdf_array_get(c, groups, i)));
            for (int i = 0, n = pdf_array_len(c, off); i < n; ++i)
                pdf_array_push_drop(c, my_off, pdf_graft_mapped_object(c, map, pdf_array_get(c, off, i)));
            // MuPDF reads the configuration once, when first asked.
            pdf_drop_ocg(c, out);
            out->ocg = nullptr;
        });
        current_ = std::move(fresh);
    }

    fz_matrix ctm = fz_identity;
    fz_rect box = fz_empty_rect;
    mu::guard(
        [&]() noexcept {
            // box: MediaBox cut to the CropBox, in user space; ctm maps it to
            // page space (y down, /Rotate and /UserUnit applied).
            pdf_page_obj_transform(mu::ctx(), mu::page_object(mu::ctx(), sdoc, pno), &box, &ctm);
        },
        src.path());
    Entry entry;
    entry.info.ctm = ctm;
    entry.info.box = box;
    entry.info.bounds = mu::to_rect(fz_transform_rect(box, ctm));
    return current_->pages.emplace(pno, std::move(entry)).first->second;
}

const PlacementCache::PageForm& PlacementCache::page(const Document& src, int pno) { return entry(src, pno).info; }

pdf_obj* PlacementCache::crop_form(const Document& src, int pno, const fz_rect& keep) {
    Entry& e = entry(src, pno);
    const std::array<float, 4> key{keep.x0, keep.y0, keep.x1, keep.y1};
    if (auto it = e.crops.find(key); it != e.crops.end()) return it->second.get();
    if (WholePageCrops::active()) {
        if (!e.whole) e.whole.reset(make_form(src, pno, e.info, nullptr));
        return e.whole.get();
    }
    // Every object the writer adds or changes makes MuPDF walk its whole
    // store to purge what it held of that object; the grafted pages and
    // forms fill the store, so a long run would spend its time walking it.
    // Emptied now and then, it stays short (a small store would thrash).
    if (++crops_made_ % STORE_EMPTIED_EVERY == 0) mu::try_guard([]() noexcept { fz_empty_store(mu::ctx()); });
    if (pdf_obj* form = make_form(src, pno, e.info, &keep))
        return e.crops.emplace(key, mu::ObjPtr(form)).first->second.get();
    // What MuPDF cannot filter goes as a picture of what the crop shows,
    // never whole, and the run says so.
    unfiltered_ = true;
    return e.crops.emplace(key, mu::ObjPtr(make_picture_form(src, pno, e.info, keep))).first->second.get();
}

pdf_obj* PlacementCache::make_picture_form(const Document& src, int pno, const PageForm& where, const fz_rect& keep) {
    const Page page(src, pno);
    fz_page* fp = mu::handle(page);
    pdf_document* out = out_;
    pdf_obj* form = nullptr;
    mu::guard(
        [&]() noexcept {
            fz_context* c = mu::ctx();
            fz_pixmap* pix = nullptr;
            fz_device* dev = nullptr;
            fz_image* img = nullptr;
            pdf_obj* im = nullptr;
            pdf_obj* res = nullptr;
            pdf_obj* dict = nullptr;
            fz_buffer* buf = nullptr;
            fz_var(pix);
            fz_var(dev);
            fz_var(img);
            fz_var(im);
            fz_var(res);
            fz_var(dict);
            fz_var(buf);
            fz_try(c) {
                const fz_rect region = fz_transform_rect(keep, where.ctm);  // page space
                // 600 dpi up to the pixels of an A4 page at 600 dpi; a larger
                // crop (a poster-sized page) is drawn coarser to fit them.
                const double points = double(region.x1 - region.x0) * double(region.y1 - region.y0);
                const double fits = points > 0 ? 72.0 * std::sqrt(MAX_CUT_PIXELS / points) : PICTURE_DPI;
                const float dpi = float(std::min(double(PICTURE_DPI), fits));
                const fz_matrix scale = fz_scale(dpi / 72.0f, dpi / 72.0f);
                const fz_irect px = fz_round_rect(fz_transform_rect(region, scale));
                if (fz_is_empty_irect(px)) fz_throw(c, FZ_ERROR_ARGUMENT, "the crop is empty");
                pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), px, nullptr, 0);
                fz_clear_pixmap_with_value(c, pix, 255);
                dev = fz_new_draw_device(c, fz_identity, pix);
                fz_run_page_contents(c, fp, dev, scale, nullptr);
                fz_close_device(c, dev);
                img = fz_new_image_from_pixmap(c, pix, nullptr);
                im = pdf_add_image(c, out, img);

                // The picture's pixels where they were drawn from: page
                // space (row 0 on top), then the page's user space.
                const fz_rect at = fz_transform_rect(fz_rect_from_irect(px), fz_invert_matrix(scale));
                fz_matrix m = fz_make_matrix(at.x1 - at.x0, 0, 0, -(at.y1 - at.y0), at.x0, at.y1);
                m = fz_concat(m, fz_invert_matrix(where.ctm));
                buf = fz_new_buffer(c, 128);
                fz_append_printf(c, buf, "q %g %g %g %g %g %g cm /Im0 Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f);

                res = pdf_new_dict(c, out, 1);
                pdf_dict_puts(c, pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1), "Im0", im);
                dict = pdf_new_dict(c, out, 8);
                pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(c, dict, PDF_NAME(BBox), where.box);
                pdf_dict_put_matrix(c, dict, PDF_NAME(Matrix), fz_identity);
                pdf_dict_put(c, dict, PDF_NAME(Resources), res);
                form = pdf_add_stream(c, out, buf, dict, 0);
            }
            fz_always(c) {
                fz_drop_device(c, dev);
                fz_drop_pixmap(c, pix);
                fz_drop_image(c, img);
                pdf_drop_obj(c, im);
                pdf_drop_obj(c, res);
                pdf_drop_obj(c, dict);
                fz_drop_buffer(c, buf);
            }
            fz_catch(c) { fz_rethrow(c); }
        },
        src.path());
    return form;
}

pdf_obj* PlacementCache::make_form(const Document& src, int pno, const PageForm& where, const fz_rect* keep) {
    pdf_document* sdoc = current_->doc.get();
    const bool reference = ReferenceWriting::active();
    pdf_document* out = out_;
    pdf_graft_map* map = current_->map.get();
    pdf_obj* form = nullptr;
    const fz_rect box = where.box;
    const bool filtered = keep != nullptr;
    fz_buffer* filtered_buf = nullptr;
    pdf_obj* kept_res = nullptr;
    if (filtered && !mu::try_guard([&]() noexcept {
            fz_context* c = mu::ctx();
            filter_crop(c, out, map, mu::page_object(c, sdoc, pno), *keep, &filtered_buf, &kept_res);
        }))
        return nullptr;
    mu::guard(
        [&]() noexcept {
            fz_context* c = mu::ctx();
            pdf_obj* res = nullptr;
            fz_stream* stm = nullptr;
            fz_buffer* buf = filtered_buf;  // dropped below, like any other
            pdf_obj* dict = nullptr;
            unsigned char* packed = nullptr;
            fz_var(dict);
            fz_var(packed);
            fz_var(res);
            fz_var(stm);
            fz_var(buf);
            fz_try(c) {
                pdf_obj* page = mu::page_object(c, sdoc, pno);
                pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
                pdf_obj* src_res = filtered ? kept_res : pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
                // Never the page dict itself: its /Parent would drag the
                // whole page tree along. A crop's own resources become an
                // object of their own, so that crops using the same ones
                // share them.
                if (!src_res) {
                    res = pdf_new_dict(c, out, 0);
                } else if (filtered) {
                    res = pdf_add_object(c, out, src_res);
                } else {
                    res = pdf_graft_mapped_object(c, map, src_res);
                }
                dict = pdf_new_dict(c, out, 8);
                pdf_dict_put_int(c, dict, PDF_NAME(Length), 0);
                pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(c, dict, PDF_NAME(BBox), box);
                pdf_dict_put_matrix(c, dict, PDF_NAME(Matrix), fz_identity);
                pdf_dict_put(c, dict, PDF_NAME(Resources), res);
                if (!filtered && !reference && copyable_as_stored(c, contents)) {
                    // The stored bytes decode to what the page shows, with
                    // the same filters, in the output as in the source.
                    buf = pdf_load_raw_stream(c, contents);
                    if (pdf_obj* filter = pdf_dict_get(c, contents, PDF_NAME(Filter)))
                        pdf_dict_put_drop(c, dict, PDF_NAME(Filter), pdf_graft_mapped_object(c, map, filter));
                    if (pdf_obj* parms = pdf_dict_get(c, contents, PDF_NAME(DecodeParms)))
                        pdf_dict_put_drop(c, dict, PDF_NAME(DecodeParms), pdf_graft_mapped_object(c, map, parms));
                    form = pdf_add_stream(c, out, buf, dict, 1);
                } else {
                    // Filtered, several streams, or filters best left to
                    // MuPDF: decoded, and deflated at once, so that an output
                    // of thousands of pages is not held decoded until its
                    // save.
                    if (!buf) {
                        stm = pdf_open_contents_stream(c, sdoc, contents);
                        buf = fz_read_all(c, stm, 0);
                    }
                    if (reference) {
                        form = pdf_add_stream(c, out, buf, dict, 0);
                    } else {
                        size_t packed_len = 0;
                        packed = fz_new_deflated_data_from_buffer(c, &packed_len, buf, FZ_DEFLATE_DEFAULT);
                        fz_drop_buffer(c, buf);
                        buf = nullptr;
                        buf = fz_new_buffer_from_data(c, packed, packed_len);
                        packed = nullptr;  // the buffer owns it now
                        pdf_dict_put(c, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
                        form = pdf_add_stream(c, out, buf, dict, 1);
                    }
                }
                if (pdf_obj* group = pdf_dict_get(c, page, PDF_NAME(Group)))
                    pdf_dict_put_drop(c, form, PDF_NAME(Group), pdf_graft_mapped_object(c, map, group));
            }
            fz_always(c) {
                fz_free(c, packed);
                pdf_drop_obj(c, dict);
                fz_drop_buffer(c, buf);
                fz_drop_stream(c, stm);
                pdf_drop_obj(c, res);
                pdf_drop_obj(c, kept_res);
            }
            fz_catch(c) {
                pdf_drop_obj(c, form);
                form = nullptr;
                fz_rethrow(c);
            }
        },
        src.path());
    if (!reference) share_resources(form);
    return form;
}

// --- Placement ------------------------------------------------------------

mu::ObjPtr _append_page(pdf_document* out, Size size, pdf_obj* contents) {
    pdf_obj* ref = nullptr;
    const fz_rect media = fz_make_rect(0, 0, float(size.w), float(size.h));
    const bool reference = ReferenceWriting::active();
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_var(ref);
        fz_try(c) {
            ref = pdf_add_page(c, out, media, 0, nullptr, nullptr);
            if (contents) pdf_dict_put(c, ref, PDF_NAME(Contents), contents);
            // pdf_insert_page finds the last page by walking the tree from
            // its root, which over a whole split is quadratic. Outputs are
            // only ever made here, as one /Pages node holding every page, so
            // the page goes to the end of its /Kids as pdf_insert_page would
            // put it there; any other tree is left to MuPDF.
            pdf_obj* pages = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, out), PDF_NAME(Root)), PDF_NAME(Pages));
            pdf_obj* kids = pdf_dict_get(c, pages, PDF_NAME(Kids));
            pdf_obj* count = pdf_dict_get(c, pages, PDF_NAME(Count));
            const int n = pdf_array_len(c, kids);
            if (!reference && pdf_is_array(c, kids) && pdf_is_int(c, count) && pdf_to_int(c, count) == n &&
                !pdf_dict_get(c, pages, PDF_NAME(Parent))) {
                pdf_array_push(c, kids, ref);
                pdf_dict_put(c, ref, PDF_NAME(Parent), pages);
                pdf_dict_put_int(c, pages, PDF_NAME(Count), n + 1);
            } else {
                pdf_insert_page(c, out, -1, ref);
            }
        }
        fz_catch(c) {
            pdf_drop_obj(c, ref);
            ref = nullptr;
            fz_rethrow(c);
        }
    });
    return mu::ObjPtr(ref);
}

namespace {

// Names `form` in the resources of `page` and appends a content stream that
// draws it through `m`, clipped to `clip_user` (the form's own space). Pages
// that place their crops alike share one such stream.
void append_to_page(PlacementCache& cache, pdf_obj* page, pdf_obj* form, const fz_matrix& m,
                    const fz_rect& clip_user) {
    fz_buffer* buf = nullptr;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_var(buf);
        fz_try(c) {
            pdf_obj* res = pdf_dict_get(c, page, PDF_NAME(Resources));
            if (!res) res = pdf_dict_put_dict(c, page, PDF_NAME(Resources), 1);
            pdf_obj* xo = pdf_dict_get(c, res, PDF_NAME(XObject));
            if (!xo) xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
            char name[32];
            for (int k = pdf_dict_len(c, xo);; ++k) {
                fz_snprintf(name, sizeof name, "Crop%d", k);
                if (!pdf_dict_gets(c, xo, name)) break;
            }
            pdf_dict_puts(c, xo, name, form);

            // Wrapped in q/Q: the form must start from the default graphics
            // state, and whatever follows must not inherit the clip.
            buf = fz_new_buffer(c, 160);
            fz_append_printf(c, buf, "\nq %g %g %g %g %g %g cm %g %g %g %g re W n /%s Do Q\n", m.a, m.b, m.c, m.d,
                             m.e, m.f, clip_user.x0, clip_user.y0, clip_user.x1 - clip_user.x0,
                             clip_user.y1 - clip_user.y0, name);
        }
        fz_catch(c) {
            fz_drop_buffer(c, buf);
            buf = nullptr;
            fz_rethrow(c);
        }
    });
    const mu::BufferPtr owned(buf);
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(mu::ctx(), buf, &data);
    pdf_obj* stm = cache.content_stream(std::string(reinterpret_cast<const char*>(data), size));
    pdf_document* out = cache.out();
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        pdf_obj* arr = nullptr;
        fz_var(arr);
        fz_try(c) {
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            if (!contents) {
                pdf_dict_put(c, page, PDF_NAME(Contents), stm);
            } else if (pdf_is_array(c, contents)) {
                pdf_array_push(c, contents, stm);
            } else {
                // Push the old stream before replacing the entry that holds it.
                arr = pdf_new_array(c, out, 2);
                pdf_array_push(c, arr, contents);
                pdf_array_push(c, arr, stm);
                pdf_dict_put(c, page, PDF_NAME(Contents), arr);
            }
        }
        fz_always(c) { pdf_drop_obj(c, arr); }
        fz_catch(c) { fz_rethrow(c); }
    });
}

}  // namespace

void _place_region(PlacementCache& cache, pdf_obj* page, const Document& src, int pno, const Rect& clip,
                   const Rect& box, int angle) {
    const PlacementCache::PageForm& pf = cache.page(src, pno);
    const Rect region = clip.intersect(pf.bounds);
    if (region.is_empty() || box.is_empty())
        throw Error::in_file(src.path(), "page " + std::to_string(pno + 1) + ": the crop lies outside the page");

    const bool quarter = angle % 180 == 90;
    const double tw = quarter ? region.height() : region.width();
    const double th = quarter ? region.width() : region.height();
    const double s = std::min(box.width() / tw, box.height() / th);

    // Page space has y down, where fz_rotate(+a) turns clockwise on screen;
    // the minus makes the turn counter-clockwise, as MuPDF places pages.
    fz_matrix t = fz_translate(float(-(region.x0 + region.x1) / 2), float(-(region.y0 + region.y1) / 2));
    t = fz_concat(t, fz_rotate(float(-angle)));
    t = fz_concat(t, fz_scale(float(s), float(s)));
    t = fz_concat(t, fz_translate(float((box.x0 + box.x1) / 2), float((box.y0 + box.y1) / 2)));

    const fz_matrix src_ctm = pf.ctm;
    fz_matrix tgt_ctm = fz_identity;
    mu::guard([&]() noexcept {
        fz_rect tbox;
        pdf_page_obj_transform(mu::ctx(), page, &tbox, &tgt_ctm);
    });
    // Source user space -> source page space -> target page space -> target
    // user space. Going through the source page's own ctm covers /Rotate,
    // an offset MediaBox, the CropBox and /UserUnit.
    const fz_matrix m = fz_concat(fz_concat(src_ctm, t), fz_invert_matrix(tgt_ctm));
    const fz_rect clip_user = crop_in_user_space(src_ctm, pf.bounds, clip);
    pdf_obj* form = cache.crop_form(src, pno, clip_user);
    append_to_page(cache, page, form, m, clip_user);
}

// --- The writer -------------------------------------------------------------

Emitter::Emitter(pdf_document* doc_, PageChoice preset_, Rotation rotate_, Tiling nup_, const SplitConfig& cfg)
    : doc(doc_),
      preset(preset_),
      rotate(rotate_),
      nup(nup_),
      sheet(cfg.nup_sheet.size().value_or(Size{595.0, 842.0})),
      margin(cfg.nup_margin),
      gutter(cfg.nup_gutter),
      guides(cfg.nup_guides) {}

Emitter::Emitter(Emitter&&) noexcept = default;
Emitter& Emitter::operator=(Emitter&&) noexcept = default;
Emitter::~Emitter() = default;

PlacementCache& Emitter::forms() {
    // Made on first use: a writer that never receives a crop touches nothing.
    if (!forms_ || forms_->out() != doc) forms_ = std::make_unique<PlacementCache>(doc);
    return *forms_;
}

void Emitter::add(const Document& src, int pno, const Rect& clip, std::optional<Size> size_override) {
    if (tiling()) {
        _add_tiled(src, pno, clip);
        return;
    }
    _place(doc, src, pno, clip, preset, rotate, size_override, &forms());
    ++items;
}

bool Emitter::take_unfiltered() { return forms_ && forms_->take_unfiltered(); }

std::pair<std::optional<Emitter>, std::optional<Emitter>> make_emitters(pdf_document* labels, pdf_document* invoices,
                                                                        const SplitConfig& cfg) {
    std::pair<std::optional<Emitter>, std::optional<Emitter>> out;
    if (labels) out.first.emplace(labels, cfg.label_page, cfg.label_rotate, cfg.label_nup, cfg);
    if (invoices) out.second.emplace(invoices, cfg.invoice_page, cfg.invoice_rotate, cfg.invoice_nup, cfg);
    return out;
}

void _place(pdf_document* out, const Document& src, int pno, const Rect& clip, PageChoice preset, Rotation rotate,
            std::optional<Size> size_override, PlacementCache* cache) {
    const std::optional<Size> target = size_override ? size_override : preset.size();
    const int angle = _resolve_rotation(rotate, clip, target);
    const bool quarter = angle == 90 || angle == 270;
    const double tw = quarter ? clip.height() : clip.width();
    const double th = quarter ? clip.width() : clip.height();

    const Size page_size = target ? *target : Size{tw, th};
    const Rect page_rect{0, 0, page_size.w, page_size.h};
    const Rect box = target ? _fit(tw, th, page_rect) : page_rect;

    std::optional<PlacementCache> own;
    if (!cache) cache = &own.emplace(out);
    mu::ObjPtr page = _append_page(out, page_size);
    _place_region(*cache, page.get(), src, pno, clip, box, angle);
}

}  // namespace pw
