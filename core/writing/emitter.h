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
#include <utility>

#include "page_result.h"
#include "pdf/document.h"
#include "pdf/mu.h"
#include "settings.h"
#include "writing/layout.h"
#include "writing/placement_cache.h"
#include "writing/writer_options.h"

namespace pw {

class Emitter {
public:
    Emitter(pdf_document* doc, PageChoice preset, Rotation rotate, Tiling nup, const SplitConfig& cfg,
            const WriterOptions& options = {});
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

    // Whether a crop added since the last call went as a picture: its
    // contents could not be filtered.
    bool take_unfiltered();

    Grid _plan(const Rect& clip) const;
    Rect _cell(int rows, int cols, int slot) const;
    void _new_sheet(int rows, int cols);
    void _add_tiled(const Document& src, int pno, const Rect& clip);

    PlacementCache& forms();

private:
    WriterOptions options_;
    std::unique_ptr<PlacementCache> forms_;
};

// (label writer, invoice writer); a writer is absent when its document is.
std::pair<std::optional<Emitter>, std::optional<Emitter>> make_emitters(pdf_document* labels, pdf_document* invoices,
                                                                        const SplitConfig& cfg,
                                                                        const WriterOptions& options = {});

// Appends the page's label crop, then its invoice crop; returns (labels
// added, invoices added). Under "same as label" the invoice gets the page
// size its label would get one per page, also with the labels switched off.
std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg);

}  // namespace pw
