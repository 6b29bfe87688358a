#pragma once
// What is drawn where on a page: the boxes of its text blocks, pictures and
// drawings (without page-sized backgrounds and specks), and the rules drawn
// across it. Detection looks for the white space and the rules between
// them; the crops are drawn around the boxes.

#include <optional>
#include <vector>

#include "base/geometry.h"
#include "pdf/document.h"
#include "reading/page_content.h"
#include "settings.h"

namespace pw {

// MuPDF hands every coordinate over as a 32-bit float, so a position written
// as 740.96 in the file arrives as 740.96002 and one meant to sit exactly on a
// limit can land a few hundred-thousandths of a point on the wrong side.
// Limits on positions and lengths are therefore tested with this much slack:
// far below anything a seller could see, far above float rounding on a page.
inline constexpr double COORD_SLACK = 1e-3;

// Boxes of what is visible: text blocks, then images, then drawings; cut to
// `clip` when one is given.
std::vector<Rect> _content_rects(const PageContent& content, const std::optional<Rect>& clip = std::nullopt);
std::vector<Rect> _content_rects(const Page& page, const std::optional<Rect>& clip = std::nullopt);

// A horizontal rule: its vertical middle and its horizontal length (points).
struct RuleCandidate {
    double y = 0.0;
    double length = 0.0;
    bool operator==(const RuleCandidate&) const = default;
};

// Horizontal rules at least line_min_width of the page wide, in the order
// found: path boxes first, then line items. No band test here.
std::vector<RuleCandidate> _full_width_lines(const PageContent& content, const SplitConfig& cfg);
std::vector<RuleCandidate> _full_width_lines(const Page& page, const SplitConfig& cfg);

}  // namespace pw
