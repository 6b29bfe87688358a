#include "emitter.h"

#include <cstring>
#include <unordered_map>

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

}  // namespace

struct PlacementCache::Source {
    // Declared in this order so the forms go first, then the map, then our
    // reference to the source document.
    mu::PdfDocPtr doc;
    mu::GraftMapPtr map;
    struct Entry {
        mu::ObjPtr form;
        PageForm info;
    };
    std::unordered_map<int, Entry> forms;
};

PlacementCache::PlacementCache(pdf_document* out) : out_(out) {}
PlacementCache::~PlacementCache() = default;

int PlacementCache::forms_made() const { return current_ ? int(current_->forms.size()) : 0; }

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

const PlacementCache::PageForm& PlacementCache::page_form(const Document& src, int pno) {
    pdf_document* sdoc = mu::pdf(src);
    if (!sdoc) throw Error::in_file(src.path(), "not a PDF document");
    if (current_ && current_->doc.get() == sdoc) {
        auto it = current_->forms.find(pno);
        if (it != current_->forms.end()) return it->second.info;
    }
    if (pno < 0 || pno >= src.page_count())
        throw Error::in_file(src.path(), "page " + std::to_string(pno + 1) + " does not exist");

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
    const bool reference = ReferenceWriting::active();
    pdf_document* out = out_;
    pdf_graft_map* map = current_->map.get();
    pdf_obj* form = nullptr;
    fz_matrix ctm = fz_identity;
    fz_rect box = fz_empty_rect;
    mu::guard(
        [&]() noexcept {
            fz_context* c = mu::ctx();
            pdf_obj* res = nullptr;
            fz_stream* stm = nullptr;
            fz_buffer* buf = nullptr;
            pdf_obj* dict = nullptr;
            unsigned char* packed = nullptr;
            fz_var(dict);
            fz_var(packed);
            fz_var(res);
            fz_var(stm);
            fz_var(buf);
            fz_try(c) {
                pdf_obj* page = mu::page_object(c, sdoc, pno);
                // box: MediaBox cut to the CropBox, in user space; ctm maps it
                // to page space (y down, /Rotate and /UserUnit applied).
                pdf_page_obj_transform(c, page, &box, &ctm);
                pdf_obj* src_res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
                // Never the page dict itself: its /Parent would drag the
                // whole page tree along.
                res = src_res ? pdf_graft_mapped_object(c, map, src_res) : pdf_new_dict(c, out, 0);
                dict = pdf_new_dict(c, out, 8);
                pdf_dict_put_int(c, dict, PDF_NAME(Length), 0);
                pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(c, dict, PDF_NAME(BBox), box);
                pdf_dict_put_matrix(c, dict, PDF_NAME(Matrix), fz_identity);
                pdf_dict_put(c, dict, PDF_NAME(Resources), res);
                pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
                if (!reference && copyable_as_stored(c, contents)) {
                    // The stored bytes decode to what the page shows, with
                    // the same filters, in the output as in the source.
                    buf = pdf_load_raw_stream(c, contents);
                    if (pdf_obj* filter = pdf_dict_get(c, contents, PDF_NAME(Filter)))
                        pdf_dict_put_drop(c, dict, PDF_NAME(Filter), pdf_graft_mapped_object(c, map, filter));
                    if (pdf_obj* parms = pdf_dict_get(c, contents, PDF_NAME(DecodeParms)))
                        pdf_dict_put_drop(c, dict, PDF_NAME(DecodeParms), pdf_graft_mapped_object(c, map, parms));
                    form = pdf_add_stream(c, out, buf, dict, 1);
                } else {
                    // Several streams, or filters best left to MuPDF: decoded
                    // and joined as a page is read, and deflated at once, so
                    // that an output of thousands of pages is not held
                    // decoded until its save.
                    stm = pdf_open_contents_stream(c, sdoc, contents);
                    buf = fz_read_all(c, stm, 0);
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
            }
            fz_catch(c) {
                pdf_drop_obj(c, form);
                form = nullptr;
                fz_rethrow(c);
            }
        },
        src.path());

    Source::Entry entry;
    entry.form.reset(form);
    if (!reference) share_resources(form);
    entry.info.form = form;
    entry.info.ctm = ctm;
    entry.info.bounds = mu::to_rect(fz_transform_rect(box, ctm));
    auto [it, inserted] = current_->forms.emplace(pno, std::move(entry));
    return it->second.info;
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
    const PlacementCache::PageForm& pf = cache.page_form(src, pno);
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

    pdf_obj* form = pf.form;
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
    const fz_rect clip_user = fz_transform_rect(mu::to_fz(region), fz_invert_matrix(src_ctm));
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
