#pragma once
// Boundary detection: where on a page the shipping label and the invoice
// meet, and which signal said so ("manual", "line", "anchor", "gap",
// "ratio"). Each step also has an overload over a PageContent so that one
// analysis reads the page once; the Page overloads read it afresh.
//
// Stateless; safe on several threads at once, each with its own documents.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "reading/page_content.h"
#include "settings.h"

namespace pw {

// A horizontal rule: its vertical middle and its horizontal length (points).
struct RuleCandidate {
    double y = 0.0;
    double length = 0.0;
    bool operator==(const RuleCandidate&) const = default;
};

// Boxes of what is visible: text blocks, then images, then drawings; cut to
// `clip` when one is given.
std::vector<Rect> _content_rects(const PageContent& content, const std::optional<Rect>& clip = std::nullopt);
std::vector<Rect> _content_rects(const Page& page, const std::optional<Rect>& clip = std::nullopt);

// Horizontal rules at least line_min_width of the page wide, in the order
// found: path boxes first, then line items. No band test here.
std::vector<RuleCandidate> _full_width_lines(const PageContent& content, const SplitConfig& cfg);
std::vector<RuleCandidate> _full_width_lines(const Page& page, const SplitConfig& cfg);

// Top of the highest invoice heading anywhere on the page, or none.
std::optional<double> _invoice_anchor_y(const PageContent& content);
std::optional<double> _invoice_anchor_y(const Page& page);

// (middle, length) of the best-scoring empty band, or (none, 0).
std::pair<std::optional<double>, double> _largest_gap(const PageContent& content, const SplitConfig& cfg);
std::pair<std::optional<double>, double> _largest_gap(const Page& page, const SplitConfig& cfg);

// (cut y in points, method). Manual cuts are returned as given, even
// outside the page; analysis moves the cut inside.
std::pair<double, Method> detect_cut(const PageContent& content, const SplitConfig& cfg, int page_index = 0);
std::pair<double, Method> detect_cut(const Page& page, const SplitConfig& cfg, int page_index = 0);

// analyse_page over a reading of the page already made.
PageResult analyse_page(const PageContent& content, const SplitConfig& cfg, int index = 0);

}  // namespace pw
