#pragma once
// Reading the order fields out of a page already being analysed: the text
// comes from the analysis' own PageContent, so no page is read twice.

#include <vector>

#include "page_content.h"
#include "settings.h"

namespace pw {

// Whether analysis under `cfg` reads the order fields.
bool wants_fields(const SplitConfig& cfg);

// The fields of the page analysed as `res`: label fields from its label
// crop, invoice fields from its invoice crop.
OrderFields read_order_fields(const PageContent& content, const PageResult& res, const SplitConfig& cfg);

// The product rows of an invoice table found by its column headings (a SKU
// or product column and a quantity column); empty when there is no such
// table or no row of it could be read.
std::vector<OrderItem> read_items(const std::vector<TextRun>& runs);

}  // namespace pw
