#pragma once
// Page analysis: where the cut lies, which half is the label, and the crops.
// Stateless; safe on several threads at once, each with its own documents.

#include <optional>
#include <string>

#include "document.h"
#include "settings.h"

namespace pw {

// True when the half above `y_cut` holds the label: fixed by label_position
// "top" or "bottom", otherwise decided by keyword scores (ties: on top).
bool label_is_on_top(const Page& page, double y_cut, const SplitConfig& cfg);
// Box around the content inside `probe`, grown by `margin` and cut to
// `clamp` (by default the probe); the clamp itself when nothing is inside.
Rect content_bbox(const Page& page, const Rect& probe, double margin = 0.0, std::optional<Rect> clamp = std::nullopt);

// The only maker of PageResult. Reads the page afresh on every call, once:
// detection, the keyword scores and both crops share that one reading.
// Text that cannot be read throws pw::Error naming the file.
PageResult analyse_page(const Page& page, const SplitConfig& cfg, int index = 0);

}  // namespace pw
