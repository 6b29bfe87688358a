#pragma once
// Order fields: what a label and an invoice say (courier, AWB, SKUs, order
// number, product rows), the order crops are written in and the labels per
// courier. The pick list is fields/pick_list.h.
//
// Fields are read from the text the page analysis has already extracted,
// during the analysis, on the thread that analyses the page; everything here
// that takes PageResults is plain computing on the calling thread.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_result.h"
#include "settings.h"

namespace pw {

// A courier as labels print it: the name shown and counted, and the ways
// labels spell it, matched as whole words in any letter case.
struct CourierName {
    std::string_view name;
    std::vector<std::string_view> spellings;
};

// The couriers known out of the box, alphabetically.
std::span<const CourierName> builtin_couriers();

// The courier a label's text names: the one mentioned first, the user's own
// `extra` names among them; "Other" for text naming none; none for text
// that is blank.
std::optional<std::string> find_courier(std::string_view label_text, const std::vector<std::string>& extra = {});

// Courier names from a text file the user keeps: one name a line; blank
// lines and lines starting with '#' are skipped, spaces around a name too.
// A file that cannot be read throws pw::Error naming it.
std::vector<std::string> read_courier_names(const std::string& path);

// The AWB number after "AWB" ("AWB No:", "AWB #", ...): letters and digits,
// at least six, one digit among them.
std::optional<std::string> find_awb(std::string_view label_text);

// The value of every "SKU" line ("SKU: AB-12", "SKU ID - AB-12 Qty 2"), in
// reading order.
std::vector<std::string> find_skus(std::string_view label_text);

// The order number after "Order No", "Order Number", "Order Id" or
// "Order #" (never "Order Date").
std::optional<std::string> find_order_no(std::string_view text);

// One entry of a run to be written: a page's result and where it came from.
struct OrderEntry {
    int file = 0;  // the input, from 0
    const PageResult* result = nullptr;
};

// The grouping key a page sorts under: its courier (FIELD_UNKNOWN when none
// was read) or its first SKU (the invoice's first product when the label
// names none; FIELD_UNKNOWN when neither was read).
std::string order_key(const OrderFields& fields, OutputOrder order);

// Positions into `entries` in writing order. The files' order is kept as it
// is. Any other order writes the pages with both a label and an invoice
// first, then those with a label only, then those with an invoice only, so
// that label i and invoice i are one order for every order that has both;
// within each of the three, a stable sort on order_key, read groups
// alphabetically (ignoring letter case), then "Other", then "Unknown"; the
// files' own order inside each group.
std::vector<std::size_t> writing_order(std::span<const OrderEntry> entries, OutputOrder order);

// Labels per courier, in the order "by courier" writes them: pages with a
// label crop only.
std::vector<std::pair<std::string, int>> labels_per_courier(std::span<const OrderEntry> entries);

// "Delhivery 41, Ekart 17, Other 2".
std::string courier_counts_text(const std::vector<std::pair<std::string, int>>& counts);

}  // namespace pw
