#pragma once
// The cut of a scanned page, found in its picture's white rows.

#include <optional>

#include "base/geometry.h"
#include "reading/page_evidence.h"
#include "reading/white_bands.h"
#include "settings.h"

namespace pw {

// Middle of the widest near-white band of a scanned page's picture nearest
// the expected cut, within the whitespace band; none when there is none.
std::optional<double> scanned_gap(const PageEvidence& evidence, const Rect& page, const SplitConfig& cfg);
}  // namespace pw
