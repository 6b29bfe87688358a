#include "writing/layout.h"

#include <utility>

#include "writing/layout_rules.h"

namespace pw {

Size output_size(const Rect& clip, PageChoice page, Rotation rotate) {
    if (const auto size = page.size()) return *size;
    const int angle = _resolve_rotation(rotate, clip, std::nullopt);
    if (angle == 90 || angle == 270) return {clip.height(), clip.width()};
    return {clip.width(), clip.height()};
}

std::optional<Grid> plan_grid(const Rect& clip, Tiling tiling, Rotation rotate, Size sheet, double margin,
                              double gutter) {
    if (!tiling.tiles()) return std::nullopt;
    double cw = clip.width(), ch = clip.height();
    if (rotate == Rotation::R90 || rotate == Rotation::R270) std::swap(cw, ch);
    const bool allow_rotate = rotate == Rotation::Auto;
    if (!tiling.is_auto()) {
        // A fixed count takes whatever scale its best grid gives.
        const auto a = _best_grid(tiling.count(), cw, ch, sheet.w, sheet.h, margin, gutter, allow_rotate);
        if (!a) return std::nullopt;
        return Grid{a->rows, a->cols};
    }
    // Automatic: the largest count whose best grid needs no shrinking. Counts
    // that fail in between (primes, mostly) do not end the search.
    std::optional<Grid> grid;
    for (int k = 1; k <= NUP_AUTO_CAP; ++k) {
        const auto a = _best_grid(k, cw, ch, sheet.w, sheet.h, margin, gutter, allow_rotate);
        if (a && a->scale >= 1.0) grid = Grid{a->rows, a->cols};
    }
    return grid;
}

}  // namespace pw
