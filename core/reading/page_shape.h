#pragma once
// How a page is laid out, read before anything is cut: the size of its
// paper, whether its content falls into two blocks with white space or a
// rule between them, and what each block is made of.

#include <optional>
#include <vector>

#include "base/geometry.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"

namespace pw {

// How much of a label and of an invoice a band of the page (y0 to y1, by
// the middle of each line and barcode) shows, and how many lines of text
// it holds.
struct KindScore {
    int label = 0;
    int invoice = 0;
    int lines = 0;
    // A barcode, a routing code, a table of amounts or a tax id: what
    // labels and invoices are built of, and letters are not.
    bool marks = false;
};
KindScore score_region(const std::vector<TextLine>& lines, const PageEvidence& evidence, double y0, double y1);

// How the page is laid out: its paper, what it shows as a whole, and the
// white band between two documents when its content falls into two blocks
// of opposite kinds.
struct PageShape {
    bool stock = false;  // label stock size
    bool scanned = false;
    KindScore page;
    std::optional<Rect> boundary;  // across the page, from the band's top to its bottom
    bool label_above = true;
    // White bands with a rule across them and blocks of a document's size
    // on either side, whatever the blocks show: a clear separator.
    std::vector<Rect> separators;
};
PageShape read_shape(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);

}  // namespace pw
