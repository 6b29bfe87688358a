#pragma once
// Reading the order fields out of a page already being analysed: the text
// comes from the analysis' own PageContent, so no page is read twice.

#include <optional>
#include <string>
#include <vector>

#include "page_result.h"
#include "reading/page_content.h"
#include "settings.h"

namespace pw {

// Whether analysis under `cfg` reads the order fields.
bool wants_fields(const SplitConfig& cfg);

// The fields of the page analysed as `res`: label fields from its label
// crop, invoice fields from its invoice crop.
OrderFields read_order_fields(const PageContent& content, const PageResult& res, const SplitConfig& cfg);

// The AWB of a label without text (a scan): the largest Code 128 (the
// longer value among equals) whose middle lies in the label crop, from the
// barcodes the checks read; none when they did not run or found none.
std::optional<std::string> awb_from_barcodes(const PageResult& res);

// The product rows of an invoice table found by its column headings (a SKU
// or product column and a quantity column); empty when there is no such
// table or no row of it could be read.
std::vector<OrderItem> read_items(const std::vector<TextRun>& runs);

}  // namespace pw
