/*
 * Works out the geometry of placing crops: a turn, a centred fit and a sheet grid. The functions
 * share no state and do not call one another. One-per-page placement resolves the angle first,
 * because the fit takes the crop's width and height as already turned.
 */
#include "writing/layout_rules.h"

#include <algorithm>

namespace pw {

int _resolve_rotation(Rotation setting, const Rect& clip, std::optional<Size> target) {
    if (const auto fixed = fixed_degrees(setting)) return *fixed;
    if (!target) return 0;
    // A square counts as landscape on both sides.
    const bool crop_landscape = clip.width() >= clip.height();
    const bool target_landscape = target->w >= target->h;
    return crop_landscape == target_landscape ? 0 : 90;
}

Rect _fit(double src_w, double src_h, const Rect& target) {
    // Keeps the divisions below from dividing by zero.
    if (src_w <= 0 || src_h <= 0) return target;
    const double scale = std::min(target.width() / src_w, target.height() / src_h);
    const double w = src_w * scale, h = src_h * scale;
    const double cx = (target.x0 + target.x1) / 2, cy = (target.y0 + target.y1) / 2;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

std::optional<Arrangement> _best_grid(int n, double cw, double ch, double sw, double sh, double margin, double gutter,
                                      bool allow_rotate) {
    std::optional<Arrangement> best;
    if (n < 1) return best;
    for (int cols = 1; cols <= n; ++cols) {
        // Only divisors of n, so no cell stays empty: 6 tries 6x1, 3x2, 2x3 and 1x6 (rows x cols).
        if (n % cols != 0) continue;
        const int rows = n / cols;
        const double cell_w = (sw - 2 * margin - (cols - 1) * gutter) / cols;
        const double cell_h = (sh - 2 * margin - (rows - 1) * gutter) / rows;
        if (cell_w <= 1.0 || cell_h <= 1.0) continue;
        double scale = std::min(cell_w / cw, cell_h / ch);
        // The result does not record whether the turned crop gave this scale.
        if (allow_rotate) scale = std::max(scale, std::min(cell_w / ch, cell_h / cw));
        // Strictly better only: on a tie the grid with fewer columns stays.
        if (!best || scale > best->scale) best = Arrangement{rows, cols, scale};
    }
    return best;
}

}  // namespace pw
