#include "writing/placement.h"

#include <algorithm>
#include <string>

#include "pdf/doc_handles.h"
#include "writing/crop_filter.h"
#include "writing/layout_rules.h"

namespace pw {

mu::ObjPtr append_page(pdf_document* out, Size size, pdf_obj* contents, const WriterOptions& options) {
    pdf_obj* ref = nullptr;
    const fz_rect media = fz_make_rect(0, 0, float(size.w), float(size.h));
    const bool reference = options.reference;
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
void append_to_page(PlacementCache& cache, pdf_obj* page, pdf_obj* form, const fz_matrix& m, const fz_rect& clip_user) {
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
            fz_append_printf(c, buf, "\nq %g %g %g %g %g %g cm %g %g %g %g re W n /%s Do Q\n", m.a, m.b, m.c, m.d, m.e,
                             m.f, clip_user.x0, clip_user.y0, clip_user.x1 - clip_user.x0, clip_user.y1 - clip_user.y0,
                             name);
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

void place_region(PlacementCache& cache, pdf_obj* page, const Document& src, int pno, const Rect& clip, const Rect& box,
                  int angle) {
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
    mu::ObjPtr page = append_page(out, page_size, nullptr, cache->options());
    place_region(*cache, page.get(), src, pno, clip, box, angle);
}

}  // namespace pw
