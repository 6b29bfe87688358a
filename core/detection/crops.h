#pragma once
// The crops at a cut already found: moved inside the page, the label's side
// from the keywords, each half cropped to its content, and the note.

#include <optional>

#include "base/geometry.h"
#include "page_result.h"
#include "reading/page_content.h"
#include "settings.h"

namespace pw {

// True when the half above `y_cut` holds the label (see analysis.h).
bool label_is_on_top(const PageContent& content, double y_cut, const SplitConfig& cfg);
// Box around the content inside `probe` (see analysis.h).
Rect content_bbox(const PageContent& content, const Rect& probe, double margin, const std::optional<Rect>& clamp);

// Steps 2 to 8 of the analysis with the cut already found: moved inside
// the page, the label side from the keywords, the crops and the note.
PageResult analyse_at(const PageContent& content, const SplitConfig& cfg, int index, double y, Method method);

// The analysis without checks: the cascade's cut (detection.h) and its crops.
PageResult analyse_plain(const PageContent& content, const SplitConfig& cfg, int index);

}  // namespace pw
