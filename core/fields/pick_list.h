#pragma once
// The pick list: the products of a run's invoices added up, and written as
// a PDF table of its own.

#include <span>
#include <string>
#include <vector>

#include "fields/order_fields.h"

namespace pw {

struct PickRow {
    std::string product;  // SKU or product name, as the invoice gives it
    int quantity = 0;     // over every order
    int orders = 0;       // orders holding it
    bool operator==(const PickRow&) const = default;
};

struct PickList {
    std::vector<PickRow> rows;  // most quantity first, then by name
    int orders = 0;             // orders with an invoice crop
    int unread = 0;             // of them, those whose product rows could not be read
};

// The products of every page with an invoice crop, added up.
PickList make_pick_list(std::span<const OrderEntry> entries);

// Writes `list` as an A4 PDF table to `path` (temporary file, then renamed
// over the target: a failed save leaves an older file as it was).
void write_pick_list(const PickList& list, const std::string& path);

}  // namespace pw
