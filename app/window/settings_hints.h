#pragma once
// The wording of the settings panel's two hints, from the crop on show and
// the chosen sizes. The numbers come from the engine's own planners, so a
// hint says what the writers will do; any failure gives an empty text.

#include <optional>
#include <string>

#include "base/geometry.h"
#include "settings.h"

namespace pw::app {

// Tiling hint of one stream: "4 (2x2)" (cells, then columns x rows) for a
// crop under a per-sheet choice, a rotation setting and a sheet; empty with
// no crop, with tiling off, when no grid fits, or on any failure.
std::string nup_plan(const std::optional<Rect>& crop, Tiling per_sheet, Rotation rotation, PageChoice sheet);

// What a detection mode tries, in its order: "auto = rule → invoice
// heading → whitespace → ratio" and the like.
std::string mode_hint(DetectionMode mode);

// " (4.0 x 6.0 in)": the page size a label crop is written at; empty with no
// crop or on any failure.
std::string label_size_text(const std::optional<Rect>& label_crop, PageChoice label_page, Rotation label_rotate);

}  // namespace pw::app
