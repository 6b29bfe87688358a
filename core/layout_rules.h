#pragma once
// The placement rules shared by one-per-page writing, tiling and the
// settings panel's hints: turn, fit, output page size and the grid search.

#include <optional>
#include <string_view>

#include "geometry.h"

namespace pw {

// Angle 0..359 of a rotation setting; "auto" compares the crop's orientation
// with `target` (none: 0).
int _resolve_rotation(std::optional<std::string_view> setting, const Rect& clip, std::optional<Size> target);

// Largest rectangle of proportions src_w:src_h centred in `target`.
Rect _fit(double src_w, double src_h, const Rect& target);

// Page size one-per-page placement gives `clip` without a size override.
Size output_size(const Rect& clip, std::string_view preset, std::string_view rotate);

struct Arrangement {
    int rows = 0;
    int cols = 0;
    double scale = 0.0;
    bool operator==(const Arrangement&) const = default;
};

// Best exact grid for n crops of cw x ch on a sw x sh sheet; none when no
// arrangement qualifies.
std::optional<Arrangement> _best_grid(int n, double cw, double ch, double sw, double sh, double margin, double gutter,
                                      bool allow_rotate = false);

}  // namespace pw
