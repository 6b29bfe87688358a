#include "emitter.h"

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

#include "doc_handles.h"
#include "writing.h"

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

fz_image* keep_images_inside(fz_context* c, void* opaque, fz_matrix ctm, const char* name, fz_image* image) {
    const fz_rect& keep = *static_cast<const fz_rect*>(opaque);
    if (fz_is_empty_rect(fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), keep))) return nullptr;
    // MuPDF 1.21 drops the image it gets back for an inline image, and not
    // for an image XObject handed back unchanged.
    return strcmp(name, "<inline>") == 0 ? fz_keep_image(c, image) : image;
}

// Whether the resources name a form XObject. MuPDF 1.21 filters a form drawn
// by the page only into a new object of the source document: the graft map
// refuses numbers made after its first use, and once objects were added to
// an opened file MuPDF wrote past the end of its object index (valgrind).
// It also puts the form's /Matrix on the wrong side of the transform when it
// filters one. Pages that draw forms therefore go whole.
bool draws_forms(fz_context* c, pdf_obj* res) {
    pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(c, xobjects); i < n; ++i)
        if (pdf_name_eq(c, pdf_dict_get(c, pdf_dict_get_val(c, xobjects, i), PDF_NAME(Subtype)), PDF_NAME(Form)))
            return true;
    return false;
}

// A processor that hands every operator to two others. The label and the
// invoice of a page are filtered from one reading of its contents: lexing
// and interpreting the page cost as much as filtering it.
struct Tee {
    pdf_processor super;
    pdf_processor* to[2];
};

template <auto Op>
struct TeeOp;
template <class... A, void (*pdf_processor::*Op)(fz_context*, pdf_processor*, A...)>
struct TeeOp<Op> {
    static void call(fz_context* c, pdf_processor* p, A... a) {
        for (pdf_processor* q : reinterpret_cast<Tee*>(p)->to) {
            // Optional content the interpreter found hidden, as it would
            // have marked it on either processor driven alone.
            q->hidden = p->hidden;
            if (q->*Op) (q->*Op)(c, q, a...);
        }
    }
};

#define PW_TEE_OPS(X)                                                                                              \
    X(op_w) X(op_j) X(op_J) X(op_M) X(op_d) X(op_ri) X(op_i) X(op_gs_begin) X(op_gs_BM) X(op_gs_ca) X(op_gs_CA)   \
    X(op_gs_SMask) X(op_gs_end) X(op_q) X(op_Q) X(op_cm) X(op_m) X(op_l) X(op_c) X(op_v) X(op_y) X(op_h) X(op_re) \
    X(op_S) X(op_s) X(op_F) X(op_f) X(op_fstar) X(op_B) X(op_Bstar) X(op_b) X(op_bstar) X(op_n) X(op_W)           \
    X(op_Wstar) X(op_BT) X(op_ET) X(op_Tc) X(op_Tw) X(op_Tz) X(op_TL) X(op_Tf) X(op_Tr) X(op_Ts) X(op_Td)         \
    X(op_TD) X(op_Tm) X(op_Tstar) X(op_TJ) X(op_Tj) X(op_squote) X(op_dquote) X(op_d0) X(op_d1) X(op_CS) X(op_cs) \
    X(op_SC_pattern) X(op_sc_pattern) X(op_SC_shade) X(op_sc_shade) X(op_SC_color) X(op_sc_color) X(op_G)        \
    X(op_g) X(op_RG) X(op_rg) X(op_K) X(op_k) X(op_BI) X(op_sh) X(op_Do_image) X(op_Do_form) X(op_MP) X(op_DP)    \
    X(op_BMC) X(op_BDC) X(op_EMC) X(op_BX) X(op_EX) X(op_gs_OP) X(op_gs_op) X(op_gs_OPM)                          \
    X(op_gs_UseBlackPtComp) X(op_END)

#define PW_TEE_COUNT(op) +1
// Every operator between the first and op_END is listed: a MuPDF that adds
// one must not have it silently dropped from the crops.
static_assert(offsetof(pdf_processor, op_END) - offsetof(pdf_processor, op_w) ==
              (0 PW_TEE_OPS(PW_TEE_COUNT) - 1) * sizeof(void (*)()));
#undef PW_TEE_COUNT

pdf_processor* new_tee(fz_context* c, pdf_processor* a, pdf_processor* b) {
    auto* t = static_cast<Tee*>(pdf_new_processor(c, sizeof(Tee)));
#define PW_TEE_SET(op) t->super.op = TeeOp<&pdf_processor::op>::call;
    PW_TEE_OPS(PW_TEE_SET)
#undef PW_TEE_SET
    t->super.usage = a->usage;
    t->to[0] = a;
    t->to[1] = b;
    return &t->super;
}

// The contents of `page` once for each of `n` (1 or 2) crops, with what lies
// wholly outside `keeps[i]` (user space) left out: glyphs and images.
// Returns each crop's content and the resources it uses (a direct
// dictionary of `sdoc` whose fonts and images are the source's own
// objects); the source itself is left as it was. Throws when the contents
// could not be read whole, or draw forms.
void filter_to_crops(fz_context* c, pdf_document* sdoc, pdf_obj* page, const fz_rect* keeps, int n,
                     fz_buffer** out_bufs, pdf_obj** out_res) {
    pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    if (draws_forms(c, res)) fz_throw(c, FZ_ERROR_GENERIC, "the page draws forms");

    pdf_filter_options opts[2]{};
    for (int i = 0; i < n; ++i) {
        opts[i].opaque = const_cast<fz_rect*>(&keeps[i]);
        opts[i].text_filter = keep_text_inside;
        opts[i].image_filter = keep_images_inside;
        opts[i].sanitize = 1;        // the filter does nothing without it
        opts[i].instance_forms = 0;  // would add objects to the source (see draws_forms)
        opts[i].recurse = 0;         // would rewrite patterns and soft masks of the source in place
    }

    fz_cookie cookie{};
    fz_buffer* bufs[2]{};
    pdf_obj* new_res[2]{};
    pdf_processor* writers[2]{};
    pdf_processor* filters[2]{};
    pdf_processor* tee = nullptr;
    fz_var(tee);
    fz_try(c) {
        for (int i = 0; i < n; ++i) {
            bufs[i] = fz_new_buffer(c, 4096);
            new_res[i] = pdf_new_dict(c, sdoc, 4);
            writers[i] = pdf_new_buffer_processor(c, bufs[i], 0);
            // Structure parents -1: the filter would otherwise edit the
            // source's structure tree.
            filters[i] = pdf_new_filter_processor(c, sdoc, writers[i], res, new_res[i], -1, fz_identity, &opts[i]);
        }
        if (n == 2) tee = new_tee(c, filters[0], filters[1]);
        pdf_process_contents(c, n == 2 ? tee : filters[0], sdoc, res, pdf_dict_get(c, page, PDF_NAME(Contents)),
                             &cookie);
        for (int i = 0; i < n; ++i) {
            pdf_close_processor(c, filters[i]);
            pdf_close_processor(c, writers[i]);
        }
        // Errors the interpreter read past would make the copy differ from
        // what a viewer draws of the source.
        if (cookie.errors || cookie.incomplete) fz_throw(c, FZ_ERROR_GENERIC, "the contents have errors");
    }
    fz_always(c) {
        pdf_drop_processor(c, tee);
        for (int i = 0; i < n; ++i) {
            pdf_drop_processor(c, filters[i]);
            pdf_drop_processor(c, writers[i]);
        }
    }
    fz_catch(c) {
        for (int i = 0; i < n; ++i) {
            fz_drop_buffer(c, bufs[i]);
            pdf_drop_obj(c, new_res[i]);
        }
        fz_rethrow(c);
    }
    for (int i = 0; i < n; ++i) {
        out_bufs[i] = bufs[i];
        out_res[i] = new_res[i];
    }
}

// A crop filtered ahead of its form, by CropsTogether.
struct Share {
    pdf_document* sdoc;
    int pno;
    std::array<float, 4> key;
    fz_buffer* buf;
    pdf_obj* res;
};
thread_local std::vector<Share> shares;

std::array<float, 4> key_of(const fz_rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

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

CropsTogether::CropsTogether(const Document& src, int pno, const Rect& a, const Rect& b) {
    pdf_document* sdoc = mu::pdf(src);
    if (!sdoc || WholePageCrops::active() || pno < 0 || pno >= src.page_count()) return;
    mu::drop_stale_page_map(src);
    fz_buffer* bufs[2]{};
    pdf_obj* res[2]{};
    // A page that cannot be filtered so leaves each crop to try alone, and
    // to go whole as it would have.
    mu::try_guard([&]() noexcept {
        fz_context* c = mu::ctx();
        pdf_obj* page = mu::page_object(c, sdoc, pno);
        fz_matrix ctm = fz_identity;
        fz_rect box = fz_empty_rect;
        pdf_page_obj_transform(c, page, &box, &ctm);
        const Rect bounds = mu::to_rect(fz_transform_rect(box, ctm));
        if (a.intersect(bounds).is_empty() || b.intersect(bounds).is_empty()) return;
        const fz_rect keeps[2] = {crop_in_user_space(ctm, bounds, a), crop_in_user_space(ctm, bounds, b)};
        if (key_of(keeps[0]) == key_of(keeps[1])) return;
        filter_to_crops(c, sdoc, page, keeps, 2, bufs, res);
        for (int i = 0; i < 2; ++i) shares.push_back({sdoc, pno, key_of(keeps[i]), bufs[i], res[i]});
    });
}

CropsTogether::~CropsTogether() {
    // What no form took (a crop met before, or not placed after all).
    fz_context* c = mu::ctx();
    for (const Share& s : shares) {
        fz_drop_buffer(c, s.buf);
        pdf_drop_obj(c, s.res);
    }
    shares.clear();
}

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
        current_ = std::move(fresh);
    }

    mu::drop_stale_page_map(src);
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
    if (pdf_obj* form = make_form(src, pno, e.info, &keep))
        return e.crops.emplace(key, mu::ObjPtr(form)).first->second.get();
    // What MuPDF cannot filter goes as it is, and the run says so.
    unfiltered_ = true;
    if (!e.whole) e.whole.reset(make_form(src, pno, e.info, nullptr));
    return e.whole.get();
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
    if (filtered) {
        const auto key = key_of(*keep);
        for (auto it = shares.begin(); it != shares.end(); ++it) {
            if (it->sdoc != sdoc || it->pno != pno || it->key != key) continue;
            filtered_buf = it->buf;
            kept_res = it->res;
            shares.erase(it);
            break;
        }
    }
    if (filtered && !filtered_buf && !mu::try_guard([&]() noexcept {
            fz_context* c = mu::ctx();
            filter_to_crops(c, sdoc, mu::page_object(c, sdoc, pno), keep, 1, &filtered_buf, &kept_res);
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
                    pdf_obj* direct = pdf_graft_mapped_object(c, map, src_res);
                    fz_try(c) { res = pdf_add_object(c, out, direct); }
                    fz_always(c) { pdf_drop_obj(c, direct); }
                    fz_catch(c) { fz_rethrow(c); }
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
