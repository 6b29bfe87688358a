#pragma once
// Page analysis: where the cut lies, which half is the label, and the crops.
// Stateless; safe on several threads at once, each with its own documents.

#include <optional>
#include <string>

#include "page_result.h"
#include "pdf/document.h"
#include "reading/page_evidence.h"
#include "settings.h"

namespace pw {

class PageContent;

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

// The same over a reading of the page already made (reading/page_content.h,
// the engine's own): the text and the drawings are read through it.
PageResult analyse_page(const PageContent& content, const SplitConfig& cfg, int index = 0);

// analyse_page with the page's evidence at hand: the checks run (and the
// "checked" mode chooses its cut) without drawing anything. The evidence
// must be of this page; its resolution wins over cfg.barcode_dpi.
PageResult analyse_page(const Page& page, const SplitConfig& cfg, int index, const PageEvidence& evidence);

}  // namespace pw
