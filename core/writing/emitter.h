#pragma once
// The crop writer: one per output stream (labels, invoices), appending crops
// of source pages to one output document, one crop per page or tiled onto
// sheets.
//
// Crops are copied as vector content. Each crop of a source page becomes one
// form XObject in the output document holding only what can show inside the
// crop: glyphs and images wholly outside it are left out, so a labels file
// does not carry the buyer's invoice (nor an invoices file the label), even
// as text nobody sees. The form is made the first time that crop of that
// page arrives and reused for every later one; its resources come through
// one graft map per source document, so fonts and images are stored once.
// Filtering happens in the output document (MuPDF's sanitize filter with a
// culler): paths wholly outside go too, every form the page draws gets a
// filtered copy of its own, and an image crossing the crop's edge keeps only
// the pixels the crop shows. A page whose contents cannot be filtered never
// goes whole: its crop is drawn as a 600 dpi picture of what it shows.
// The writer holds references to objects of the output document, and a save
// with garbage collection renumbers them: save the output once, after the
// last crop, and drop the writer before its document.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>

#include "pdf/document.h"
#include "writing/layout.h"
#include "writing/layout_rules.h"
#include "pdf/mu.h"
#include "settings.h"

namespace pw {

// The forms and graft maps made for one output document. Sources are
// expected one after the other: when crops of another source document start
// to arrive, the state kept for the previous one is dropped (so a merged run
// over many files neither keeps them all open nor holds a file handle each).
class PlacementCache {
public:
    explicit PlacementCache(pdf_document* out);
    ~PlacementCache();
    PlacementCache(const PlacementCache&) = delete;
    PlacementCache& operator=(const PlacementCache&) = delete;

    struct PageForm {
        fz_matrix ctm{};          // source user space -> source page space
        fz_rect box{};            // the visible page in user space
        Rect bounds;              // the visible page in page space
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

    // A content stream of the output holding `bytes`, made once and shared
    // by every page that draws the same: crops placed alike, the guides of
    // like sheets.
    pdf_obj* content_stream(const std::string& bytes);

private:
    struct Source;
    pdf_document* out_;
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

class Emitter {
public:
    Emitter(pdf_document* doc, PageChoice preset, Rotation rotate, Tiling nup, const SplitConfig& cfg);
    Emitter(Emitter&&) noexcept;
    Emitter& operator=(Emitter&&) noexcept;
    ~Emitter();
    // Two writers over one cache would append to one document twice over.
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    pdf_document* doc;  // not owned: the caller creates, saves and closes it
    PageChoice preset;
    Rotation rotate;
    Tiling nup;
    Size sheet;
    double margin;
    double gutter;
    bool guides;
    std::optional<Grid> _grid;
    mu::ObjPtr _page;  // the sheet being filled
    int _slot = 0;
    int items = 0;

    bool tiling() const { return nup.tiles(); }

    // Appends one crop of page `pno` of `src`: a page of its own, or the next
    // cell of a sheet when tiling (the size override then has no effect).
    void add(const Document& src, int pno, const Rect& clip, std::optional<Size> size_override = std::nullopt);

    // "one per page", or "{count} per sheet ({cols}x{rows})" once tiled.
    std::string describe() const;

    // Whether a crop added since the last call went as a picture: its
    // contents could not be filtered.
    bool take_unfiltered();

    Grid _plan(const Rect& clip) const;
    Rect _cell(int rows, int cols, int slot) const;
    void _new_sheet(int rows, int cols);
    void _add_tiled(const Document& src, int pno, const Rect& clip);

    PlacementCache& forms();

private:
    std::unique_ptr<PlacementCache> forms_;
};

// While one is alive on its thread, crops are placed the way they were before
// they were filtered: the whole source page behind a clip. For tests that
// hold the filtered outputs against that.
class WholePageCrops {
public:
    WholePageCrops();
    ~WholePageCrops();
    WholePageCrops(const WholePageCrops&) = delete;
    WholePageCrops& operator=(const WholePageCrops&) = delete;
    static bool active();

private:
    bool was_;
};

// (label writer, invoice writer); a writer is absent when its document is.
std::pair<std::optional<Emitter>, std::optional<Emitter>> make_emitters(pdf_document* labels, pdf_document* invoices,
                                                                        const SplitConfig& cfg);

// Appends one page holding the crop to `out`. Without `cache` the page form
// is made for this call alone.
void _place(pdf_document* out, const Document& src, int pno, const Rect& clip, PageChoice preset, Rotation rotate,
            std::optional<Size> size_override, PlacementCache* cache = nullptr);

// Shows the region `clip` of page `pno` of `src` in `box` of the output page
// `page`, turned by `angle` degrees (counter-clockwise on screen), scaled
// uniformly to fit and centred; drawn on top of what the page shows.
void _place_region(PlacementCache& cache, pdf_obj* page, const Document& src, int pno, const Rect& clip,
                   const Rect& box, int angle);

// Appends a page of `size` to `out` whose /Contents is the stream `contents`
// (none when null) and returns a reference to its page dictionary.
mu::ObjPtr _append_page(pdf_document* out, Size size, pdf_obj* contents = nullptr);

}  // namespace pw
