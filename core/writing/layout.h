#pragma once
// How written crops are laid out, for the writers and for anyone who wants
// to tell the user beforehand: the page size of a crop written one per page,
// and the grid of a tiled sheet. The writers call these very functions, so a
// hint built on them says what the outputs will hold.

#include <optional>

#include "base/geometry.h"
#include "settings.h"

namespace pw {

// Page size one-per-page placement gives `clip` under a page setting and a
// turn (a preset's own size, else the crop's, swapped for a quarter turn).
// "same as label" has no size of its own: the crop's size is given.
Size output_size(const Rect& clip, PageChoice page, Rotation rotate);

struct Grid {
    int rows = 1;
    int cols = 1;
    int cells() const { return rows * cols; }
    bool operator==(const Grid&) const = default;
};

// The grid a tiled stream lays its crops out in, planned from its first crop
// `clip`: for a fixed count, its best exact grid on the sheet; for "auto",
// the largest count up to NUP_AUTO_CAP whose best grid needs no shrinking.
// A fixed quarter turn plans with the crop turned; "auto" may turn a crop
// inside its cell. None when tiling is off or no grid qualifies (the writer
// then puts one crop on each sheet).
std::optional<Grid> plan_grid(const Rect& clip, Tiling tiling, Rotation rotate, Size sheet, double margin,
                              double gutter);

}  // namespace pw
