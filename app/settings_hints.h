#pragma once
// The wording of the settings panel's two hints, from the crop on show and
// the chosen sizes. Display only: the writers choose their own grids and
// sizes, and any failure here gives an empty text rather than an error.

#include <optional>
#include <string>
#include <string_view>

#include "geometry.h"

namespace pw::app {

// Tiling hint of one stream: "4 (2x2)" (cells, then columns x rows) for a
// crop under a per-sheet choice, a rotation setting and a sheet name; empty
// with no crop, with tiling off, when no grid fits, or on any failure.
std::string nup_plan(const std::optional<Rect>& crop, std::string_view per_sheet, std::string_view rotation,
                     std::string_view sheet);

// " (4.0 x 6.0 in)": the page size a label crop is written at; empty with no
// crop or on any failure.
std::string label_size_text(const std::optional<Rect>& label_crop, std::string_view label_page,
                            std::string_view label_rotate);

}  // namespace pw::app
