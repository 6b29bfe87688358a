#pragma once
// The forms a writer makes of its source pages, kept per output document:
// each crop of a page becomes one filtered form, made the first time that
// crop arrives and reused after; resources come through one graft map per
// source, so fonts and images are stored once.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"
#include "pdf/document.h"
#include "pdf/mu.h"
#include "writing/writer_options.h"

namespace pw {

// The forms and graft maps made for one output document. Sources are
// expected one after the other: when crops of another source document start
// to arrive, the state kept for the previous one is dropped (so a merged run
// over many files neither keeps them all open nor holds a file handle each).
class PlacementCache {
public:
    explicit PlacementCache(pdf_document* out, const WriterOptions& options = {});
    ~PlacementCache();
    PlacementCache(const PlacementCache&) = delete;
    PlacementCache& operator=(const PlacementCache&) = delete;

    struct PageForm {
        fz_matrix ctm{};  // source user space -> source page space
        fz_rect box{};    // the visible page in user space
        Rect bounds;      // the visible page in page space
    };
    // Where page `pno` of `src` lies.
    const PageForm& page(const Document& src, int pno);
    // The form (indirect, owned by the cache) that draws what page `pno` of
    // `src` shows within `keep` (its user space), and that holds nothing
    // lying wholly outside it; a 600 dpi picture of what it shows when
    // MuPDF cannot filter it.
    pdf_obj* crop_form(const Document& src, int pno, const fz_rect& keep);
    // Whether a crop went as a picture since the last call.
    bool take_unfiltered();

    // Keep the forms and graft map of every source met, for runs whose
    // crops come from several open sources in turn (written in an order of
    // their own): without it, each return to a source would graft its
    // fonts and images into the output again.
    void keep_sources() { keep_sources_ = true; }

    // Forms made so far for the current source (for tests).
    int forms_made() const;
    pdf_document* out() const { return out_; }
    const WriterOptions& options() const { return options_; }

    // A content stream of the output holding `bytes`, made once and shared
    // by every page that draws the same: crops placed alike, the guides of
    // like sheets.
    pdf_obj* content_stream(const std::string& bytes);

private:
    struct Source;
    pdf_document* out_;
    WriterOptions options_;
    std::unique_ptr<Source> current_;
    bool keep_sources_ = false;
    std::unordered_map<pdf_document*, std::unique_ptr<Source>> parked_;
    std::unordered_map<std::string, mu::ObjPtr> streams_;
    std::unordered_map<std::string, mu::ObjPtr> resources_;
    std::vector<mu::ObjPtr> unshared_;  // streams made while writing the reference way
    bool unfiltered_ = false;
    int crops_made_ = 0;
    void share_resources(pdf_obj* form);
    // Null, and nothing made, when `keep` is given and filtering failed.
    pdf_obj* make_form(const Document& src, int pno, const PageForm& where, const fz_rect* keep);
    pdf_obj* make_picture_form(const Document& src, int pno, const PageForm& where, const fz_rect& keep);
    struct Entry;
    Entry& entry(const Document& src, int pno);
};

}  // namespace pw
