// Sheet tiling: a writer whose per-sheet setting is not "off" packs its crops
// into a grid of equal cells on sheets of a preset size.
#include <string>

#include "writing/emitter.h"

namespace pw {

std::string Emitter::describe() const {
    if (!tiling() || !_grid) return "one per page";
    const Grid g = *_grid;
    return std::to_string(g.rows * g.cols) + " per sheet (" + std::to_string(g.cols) + "x" + std::to_string(g.rows) +
           ")";
}

Grid Emitter::_plan(const Rect& clip) const {
    return plan_grid(clip, nup, rotate, sheet, margin, gutter).value_or(Grid{1, 1});
}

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
    _page = _append_page(doc, sheet, guides_stm);
    _slot = 0;
}

void Emitter::_add_tiled(const Document& src, int pno, const Rect& clip) {
    if (!_grid) _grid = _plan(clip);
    const auto [rows, cols] = *_grid;
    if (!_page || _slot >= rows * cols) _new_sheet(rows, cols);
    const Rect cell = _cell(rows, cols, _slot);
    const int angle = _resolve_rotation(rotate, clip, cell.size());
    const bool quarter = angle == 90 || angle == 270;
    const double tw = quarter ? clip.height() : clip.width();
    const double th = quarter ? clip.width() : clip.height();
    _place_region(forms(), _page.get(), src, pno, clip, _fit(tw, th, cell), angle);
    ++_slot;
    ++items;
}

}  // namespace pw
