#pragma once
// What a page holds: a label and an invoice, or only one of them, called
// from its layout (reading/page_shape.h) and its own words. A page that
// holds one document is kept whole on its side.

#include <vector>

#include "page_result.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/page_shape.h"
#include "settings.h"

namespace pw {

struct PageVerdict {
    PageHolds holds = PageHolds::Both;
    // Text that is neither a label nor an invoice (a letter queued by
    // mistake); holds stays Both.
    bool not_an_order = false;
    PageShape shape;
};
PageVerdict guess_page(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);
PageHolds guess_holds(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);

// The verdict held against the default mode's cut `plain`: a page called
// one document keeps that call only when the other side of the cut shows
// nothing of the other kind (an unread label above an invoice stays a
// label); otherwise it is called Both.
PageHolds settle_holds(const PageVerdict& verdict, const PageResult& plain, const std::vector<TextLine>& lines,
                       const PageEvidence& evidence);

// The page kept whole on the side it holds (Label or Invoice).
PageResult whole_page(const PageContent& content, const SplitConfig& cfg, int index, PageHolds holds);

}  // namespace pw
