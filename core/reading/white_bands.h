#pragma once
// The white rows of a scanned page's picture, from its ink profile
// (PageEvidence::row_ink): where the space between two documents can be.

#include <optional>
#include <vector>

#include "base/geometry.h"
#include "reading/page_evidence.h"

namespace pw {

// Which rows of the profile are white: next to no ink, or a separator
// printed across the page with white on either side.
std::vector<char> open_rows(const PageEvidence& evidence);

// How high the white band of a scanned page's picture is at `y`, in
// points: 0 when the row at `y` holds ink, none when the page has no
// profile. A separator printed across the band counts as part of it.
std::optional<double> white_band_at(const PageEvidence& evidence, const Rect& page, double y);
// A white band at least this high parts two documents; a narrower one may
// lie between the lines or rows of one.
inline constexpr double WIDE_WHITE_BAND = 14.0;

}  // namespace pw
