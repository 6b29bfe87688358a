#pragma once
// The placement rules behind layout.h: turn, fit and the grid search.

#include <optional>

#include "base/geometry.h"
#include "settings.h"
#include "writing/layout.h"

namespace pw {

// Angle 0..270 of a rotation setting; Rotation::Auto compares the crop's
// orientation with `target` (none: 0).
int _resolve_rotation(Rotation setting, const Rect& clip, std::optional<Size> target);

// Largest rectangle of proportions src_w:src_h centred in `target`.
Rect _fit(double src_w, double src_h, const Rect& target);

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
