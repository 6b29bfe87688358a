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

#include "page_result.h"
#include "pdf/document.h"
#include "reading/page_content.h"
#include "reading/page_marks.h"
#include "settings.h"

namespace pw {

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

}  // namespace pw
