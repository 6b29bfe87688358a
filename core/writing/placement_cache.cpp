#include "writing/placement_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "pdf/doc_handles.h"
#include "writing/crop_filter.h"

namespace pw {

namespace {

// How many crops are made between two emptyings of MuPDF's store.
constexpr int STORE_EMPTIED_EVERY = 200;

// Filters every reader decodes, and that need nothing from outside the
// stream; the long names and MuPDF's short ones.
bool plain_filter(fz_context* c, pdf_obj* name) {
    static const char* const NAMES[] = {"FlateDecode",   "Fl",  "LZWDecode",       "LZW", "ASCIIHexDecode", "AHx",
                                        "ASCII85Decode", "A85", "RunLengthDecode", "RL"};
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

PlacementCache::PlacementCache(pdf_document* out, const WriterOptions& options) : out_(out), options_(options) {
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
    const bool reference = options_.reference;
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
    if (options_.whole_page_crops) {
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
    const bool reference = options_.reference;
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

}  // namespace pw
