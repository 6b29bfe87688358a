#pragma once
// How fine a page's barcodes are: each symbol the engine's reader finds,
// with the width of its narrowest bar or module in points. A print shrinks
// a page by a factor; a module that ends up under two printer dots is
// rounded away by the printer and the symbol no longer scans.
//
// Stateless; safe on several threads at once, each with its own documents.

#include <optional>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace pw {

struct BarcodeSize {
    std::string format;    // the reader's name: "CODE-128", "QR-Code", ...
    Rect rect;             // page space, as the reader located it
    double module_pt = 0;  // narrowest bar, space or module
};

// Every barcode read on `page`, each with its narrowest module. Throws only
// when the page's text cannot be read or memory runs out; a page that
// cannot be drawn has none.
std::vector<BarcodeSize> measure_barcodes(const Page& page);

// The narrowest module of `sizes`; none when there is no barcode.
std::optional<double> narrowest_module(const std::vector<BarcodeSize>& sizes);

}  // namespace pw
