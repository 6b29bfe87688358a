#pragma once
// What analysis finds on a page: the cut, the two crops, the checks, the
// barcodes and the order fields read from it. The engine hands these to the
// writers, the window and the command line alike.

#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "settings.h"

namespace pw {

// One finding of the page checks: its stable code and a sentence for people.
struct PageCheck {
    CheckCode code = CheckCode::CutCrossesContent;
    std::string text;
    CheckSeverity severity = CheckSeverity::ToCheck;
    bool to_check() const { return severity == CheckSeverity::ToCheck; }
    bool operator==(const PageCheck&) const = default;
};

// A barcode read on a page.
struct PageBarcode {
    std::string format;  // ZBar's name: "CODE-128", "QR-Code", ...
    std::string value;
    Rect rect;  // page space
    BarcodePlace in = BarcodePlace::Label;
    bool operator==(const PageBarcode&) const = default;
};

// One product row of an invoice: its SKU where the table has one, else the
// product's name, and the quantity ordered.
struct OrderItem {
    std::string product;
    int quantity = 0;
    bool operator==(const OrderItem&) const = default;
};

// What a page's label and invoice say, as far as it could be read. An empty
// field was not read (no such text, or none that could be trusted): it is
// counted under "Unknown", never guessed.
struct OrderFields {
    // A known courier's name, "Other" when the label has text but names no
    // known courier; none when the label has no text to read.
    std::optional<std::string> courier;
    std::optional<std::string> awb;
    std::vector<std::string> skus;  // SKU lines of the label, in reading order
    std::optional<std::string> order_no;
    std::vector<OrderItem> items;  // rows of the invoice's product table
    bool operator==(const OrderFields&) const = default;
};

// The courier group of labels that name none of the known couriers, and of
// fields that could not be read at all.
inline const std::string COURIER_OTHER = "Other";
inline const std::string FIELD_UNKNOWN = "Unknown";

struct PageResult {
    int index = 0;
    Rect page_rect;
    double y_cut = 0.0;
    Method method = Method::Ratio;
    std::optional<Rect> label_rect;
    std::optional<Rect> invoice_rect;
    bool label_on_top = true;
    std::string note{};
    // Filled when the checks ran (SplitConfig::checks, or the "checked"
    // mode); otherwise `checked` is false and the lists are empty.
    bool checked = false;
    PageHolds holds = PageHolds::Both;
    std::vector<PageCheck> checks{};
    std::vector<PageBarcode> barcodes{};
    // Filled when the run asks for them (see SplitConfig::order).
    OrderFields fields{};

    bool operator==(const PageResult&) const = default;
};

}  // namespace pw
