/*
 * Appends crops of source pages to an output document, either one to a page or packed into a grid
 * of cells on sheets. A crop enters through add, which hands it to _place for a page of its own or
 * to _add_tiled for the next cell. Both routes draw through the one cache that forms() returns.
 * When tiling, the grid, current sheet and next slot carry over from crop to crop, so the order of
 * the calls decides where each one lands.
 */
#include "writing/emitter.h"

#include <string>

#include "writing/layout_rules.h"
#include "writing/placement.h"

namespace pw {

// The sheet falls back to 595 x 842 points (A4 upright) when the setting names no size.
Emitter::Emitter(pdf_document* doc_, PageChoice preset_, Rotation rotate_, Tiling nup_, const SplitConfig& cfg,
                 const WriterOptions& options)
    : doc(doc_),
      preset(preset_),
      rotate(rotate_),
      nup(nup_),
      sheet(cfg.nup_sheet.size().value_or(Size{595.0, 842.0})),
      margin(cfg.nup_margin),
      gutter(cfg.nup_gutter),
      guides(cfg.nup_guides),
      options_(options) {}

Emitter::Emitter(Emitter&&) noexcept = default;
Emitter& Emitter::operator=(Emitter&&) noexcept = default;
Emitter::~Emitter() = default;

// The cache is bound to one output document, so a changed doc gets a new cache in place of the old
// one.
PlacementCache& Emitter::forms() {
    // Made on first use: a writer that never receives a crop touches nothing.
    if (!forms_ || forms_->out() != doc) forms_ = std::make_unique<PlacementCache>(doc, options_);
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

// Asks forms_ directly, since going through forms() would create a cache just to answer false.
bool Emitter::take_unfiltered() { return forms_ && forms_->take_unfiltered(); }

std::pair<std::optional<Emitter>, std::optional<Emitter>> make_emitters(pdf_document* labels, pdf_document* invoices,
                                                                        const SplitConfig& cfg,
                                                                        const WriterOptions& options) {
    std::pair<std::optional<Emitter>, std::optional<Emitter>> out;
    if (labels) out.first.emplace(labels, cfg.label_page, cfg.label_rotate, cfg.label_nup, cfg, options);
    if (invoices) out.second.emplace(invoices, cfg.invoice_page, cfg.invoice_rotate, cfg.invoice_nup, cfg, options);
    return out;
}

std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg) {
    int labels = 0, invoices = 0;
    std::optional<Size> label_size;
    // Worked out even when lab_em is null, because the invoice may need it; on a page without a
    // label it stays empty and the invoice gets no override.
    if (res.label_rect) label_size = output_size(*res.label_rect, cfg.label_page, cfg.label_rotate);
    if (lab_em && res.label_rect) {
        lab_em->add(src, pno, *res.label_rect);
        labels = 1;
    }
    if (inv_em && res.invoice_rect) {
        inv_em->add(src, pno, *res.invoice_rect, cfg.invoice_page.is_match_label() ? label_size : std::nullopt);
        invoices = 1;
    }
    return {labels, invoices};
}

// ---- Sheet tiling: a writer whose per-sheet setting is not "off" packs its
// crops into a grid of equal cells on sheets of a preset size.

Grid Emitter::_plan(const Rect& clip) const {
    // One cell filling the sheet inside its margins is the fallback when no grid can be planned.
    return plan_grid(clip, nup, rotate, sheet, margin, gutter).value_or(Grid{1, 1});
}

// Slots run row by row from the top left, with y growing downwards. With a 595 x 842 sheet, margin
// 20, gutter 10 and a 2 x 2 grid, cells are 272.5 x 396 and slot 3 starts at (302.5, 426).
Rect Emitter::_cell(int rows, int cols, int slot) const {
    const double cell_w = (sheet.w - 2 * margin - (cols - 1) * gutter) / cols;
    const double cell_h = (sheet.h - 2 * margin - (rows - 1) * gutter) / rows;
    const int row = slot / cols, col = slot % cols;
    const double x = margin + col * (cell_w + gutter);
    const double y = margin + row * (cell_h + gutter);
    return {x, y, x + cell_w, y + cell_h};
}

void Emitter::_new_sheet(int rows, int cols) {
    mu::BufferPtr guides_buf;
    if (guides && rows * cols > 1) {
        // Every cell gets its outline, also those that will stay empty.
        // Drawn first and inside q/Q so the crops lie on top and start from
        // the default graphics state.
        const double h = sheet.h;
        fz_buffer* buf = nullptr;
        mu::guard([&]() noexcept { buf = fz_new_buffer(mu::ctx(), 64 + 40 * rows * cols); });
        guides_buf.reset(buf);
        for (int s = 0; s < rows * cols; ++s) {
            const Rect c = _cell(rows, cols, s);
            const bool first = s == 0, last = s == rows * cols - 1;
            mu::guard([&]() noexcept {
                fz_context* ctx = mu::ctx();
                if (first) fz_append_string(ctx, buf, "q 0.75 0.75 0.75 RG 0.4 w [3 3] 0 d\n");
                // PDF's y axis points up, so the cell's bottom edge becomes the rectangle's
                // origin: a cell ending at y 822 on an 842 sheet starts at 20.
                fz_append_printf(ctx, buf, "%g %g %g %g re S\n", c.x0, h - c.y1, c.width(), c.height());
                if (last) fz_append_string(ctx, buf, "Q\n");
            });
        }
    }
    pdf_obj* guides_stm = nullptr;
    if (guides_buf) {
        unsigned char* data = nullptr;
        const std::size_t size = fz_buffer_storage(mu::ctx(), guides_buf.get(), &data);
        guides_stm = forms().content_stream(std::string(reinterpret_cast<const char*>(data), size));
    }
    _page = append_page(doc, sheet, guides_stm, options_);
    _slot = 0;
}

void Emitter::_add_tiled(const Document& src, int pno, const Rect& clip) {
    // The first crop fixes the grid for the writer; later crops of other shapes are fitted into
    // the same cells.
    if (!_grid) _grid = _plan(clip);
    const auto [rows, cols] = *_grid;
    if (!_page || _slot >= rows * cols) _new_sheet(rows, cols);
    const Rect cell = _cell(rows, cols, _slot);
    const int angle = _resolve_rotation(rotate, clip, cell.size());
    const bool quarter = angle == 90 || angle == 270;
    // A quarter turn swaps the sides before fitting: a 200 x 100 crop is fitted as 100 x 200.
    const double tw = quarter ? clip.height() : clip.width();
    const double th = quarter ? clip.width() : clip.height();
    place_region(forms(), _page.get(), src, pno, clip, _fit(tw, th, cell), angle);
    // Advanced only after the crop is placed, so an exception above leaves the slot for the next
    // crop.
    ++_slot;
    ++items;
}

}  // namespace pw
