#pragma once
// Page analysis: where the cut lies, which half is the label, and the crops.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document.h"
#include "settings.h"

namespace pw {

struct Keyword {
    std::string_view phrase;  // lower case
    int weight;
};
extern const std::vector<Keyword> INVOICE_KW;
extern const std::vector<Keyword> LABEL_KW;

std::string _norm(std::string_view text);
int _score(std::string_view text, const std::vector<Keyword>& table);

bool label_is_on_top(const Page& page, double y_cut, const SplitConfig& cfg);
Rect content_bbox(const Page& page, const Rect& probe, double margin = 0.0, std::optional<Rect> clamp = std::nullopt);

// The only maker of PageResult. Reads the page afresh on every call.
PageResult analyse_page(const Page& page, const SplitConfig& cfg, int index = 0);

}  // namespace pw
