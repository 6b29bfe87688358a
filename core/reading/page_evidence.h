#pragma once
// What a page shows whatever the cut: its barcodes, read at the label
// printer's resolution, and for a scanned page its ink row by row.
//
// The costly part of checking a page does not depend on the settings of
// the cut: drawing the barcode regions and reading them (about 5 to 20 ms
// on a vector order page), and for a scanned page its picture at 50 dpi.
// That part is PageEvidence, read once per page and resolution. Everything
// else (the cut, the crops, the checks) is geometry and text over it, a
// few milliseconds, and can be redone at every redraw.
//
// For the window: read the evidence of each page on a background thread
// (read_page_evidence, on that thread's own open Document), keep it by
// (file, page index, barcode_dpi), and hand it to analyse_page on the UI
// thread for each redraw. It stays right for the file as long as the file
// does not change; no other setting invalidates it.
//
// Stateless; safe on several threads at once, each with its own documents.

#include <string>
#include <vector>

#include "base/geometry.h"
#include "page_result.h"
#include "pdf/document.h"

namespace pw {

class PageContent;

// What a page shows whatever the cut.
struct PageEvidence {
    double dpi = 203.0;  // resolution the barcodes were read at
    // False when the page could not be drawn to read its barcodes; then
    // `barcodes` is empty and `unread_reason` says why.
    bool rendered = true;
    std::string unread_reason;
    // Every barcode read, with its box in page space; `in` is not set here
    // (it depends on the cut).
    std::vector<PageBarcode> barcodes;
    // No text and essentially one picture.
    bool scanned = false;
    // For a scanned page: how much ink each row of its 50 dpi picture holds
    // (fraction of dark pixels), top row first, and the points per row.
    std::vector<float> row_ink;
    double row_height = 0.0;

    bool operator==(const PageEvidence&) const = default;
};

// Draws the parts of the page that can hold a barcode (grey, without
// anti-aliasing, as a 1-bit thermal printer would) at `dpi` and reads them.
// A page that cannot be drawn gives evidence with rendered = false, never a
// failure; only reading the page's text or running out of memory throws.
PageEvidence read_page_evidence(const Page& page, double dpi = 203.0);

// The same from a page already read.
PageEvidence read_evidence(const PageContent& content, double dpi);

// Where barcodes may be: clusters of small marks (bars, QR modules),
// single barcode-shaped drawings and small pictures, each grown by a quiet
// zone and merged where they meet. Page space.
std::vector<Rect> barcode_regions(const PageContent& content);

// No text and a picture over at least half of the page.
bool looks_scanned(const PageContent& content);

// The 50 dpi ink profile of a page (rows of PageEvidence::row_ink).
void read_row_ink(const Page& page, PageEvidence& evidence);

}  // namespace pw
