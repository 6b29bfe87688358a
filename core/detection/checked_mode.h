#pragma once
// The analysis with the page checks, and the "checked" mode: the cascade's
// candidates tried in its own order, the first cut that crosses no
// content, mixes no halves and keeps the label's barcode winning.

#include <vector>

#include "page_result.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "settings.h"

namespace pw {

// The analysis with the evidence read (or given) and the checks run; also
// applies hand-set holds. `evidence` null: read from `content`.
PageResult analyse_checked(const PageContent& content, const SplitConfig& cfg, int index, const PageEvidence* evidence);

// The first of the cascade's candidate cuts the checks pass.
PageResult choose_checked_cut(const PageContent& content, const std::vector<TextLine>& lines, const SplitConfig& cfg,
                              int index, const PageEvidence& evidence);

}  // namespace pw
