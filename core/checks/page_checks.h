#pragma once
// The checks themselves: each looks at a finished cut (or a candidate one)
// with the page's text, drawings and barcodes.

#include <optional>
#include <vector>

#include "page_result.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"

namespace pw {

struct PageShape;

// Which checks a candidate cut must pass in the "checked" mode.
struct CutVerdict {
    std::optional<PageCheck> crosses;
    std::optional<PageCheck> mixed;
    std::optional<PageCheck> lost;
    bool passes() const { return !crosses && !mixed && !lost; }
};

// `shape`, when given, is the page's layout: a cut inside the white band
// between its two documents mixes nothing, whatever words either side
// prints.
CutVerdict judge_cut(const PageContent& content, const std::vector<TextLine>& lines, const PageResult& res,
                     const PageEvidence& evidence, const PageShape* shape = nullptr);

// Every check of a finished result; fills res.barcodes' places too.
// `not_an_order`: the page reads as neither a label nor an invoice.
// `automatic`: for a cut placed by hand, the result without it; barcodes
// that cut kept in the label and the hand's does not are flagged.
void run_checks(const PageContent& content, const std::vector<TextLine>& lines, PageResult& res,
                const PageEvidence& evidence, bool holds_by_hand, const PageShape* shape = nullptr,
                bool not_an_order = false, const PageResult* automatic = nullptr);

// Where a barcode lies against the result's cut and crops.
BarcodePlace place_of(const Rect& box, const PageResult& res);

}  // namespace pw
