// What a page holds, from its layout (reading/page_shape.cpp) and its own
// words. Cutting a page that holds one document sends half a label to the
// courier, so such a page is kept whole; a page whose two documents are
// plain to see is never made one.
#include "detection/page_holds.h"

#include <algorithm>

#include "detection/detection.h"
#include "reading/keywords.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/page_marks.h"
#include "reading/page_shape.h"

namespace pw {

PageVerdict guess_page(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence) {
    PageVerdict v;
    v.shape = read_shape(content, lines, evidence);
    const PageShape& sh = v.shape;
    const KindScore& k = sh.page;
    std::string text;
    for (const TextLine& l : lines) {
        text += l.text;
        text += '\n';
    }
    const int label_kw = _score(text, LABEL_OWN_KW), invoice_kw = _score(text, INVOICE_OWN_KW);

    if (sh.boundary) return v;  // two documents, plain to see
    if (sh.stock) {
        // Label stock holds a label, unless the page is an invoice printed
        // on the roll: a table of amounts and nothing of a label.
        if (k.invoice >= 5 && k.label < 3)
            v.holds = PageHolds::Invoice;
        else if (k.invoice >= 6 && invoice_kw >= 6 && label_kw >= 3)
            v.holds = PageHolds::Both;
        else
            v.holds = PageHolds::Label;
        return v;
    }
    // A picture says too little: its barcodes show where a label is, not
    // that nothing else is on the page.
    if (sh.scanned) return v;
    // Both documents' own words: both are there, though no band parts them.
    if (label_kw >= 3 && invoice_kw >= 3) return v;
    // Neither: nothing a label or an invoice is built of, and no more than
    // a letter's passing mention of a parcel or a price.
    if (!k.marks && k.label <= 2 && k.invoice <= 2 && label_kw < 3 && invoice_kw < 3) {
        v.not_an_order = k.lines >= 3;
        return v;
    }
    if (k.label >= 3 && k.invoice <= 2)
        v.holds = PageHolds::Label;
    else if (k.invoice >= 3 && k.label <= 2)
        v.holds = PageHolds::Invoice;
    else if (k.label >= k.invoice + 4)
        v.holds = PageHolds::Label;
    else if (k.invoice >= k.label + 4)
        v.holds = PageHolds::Invoice;
    return v;
}

PageHolds settle_holds(const PageVerdict& verdict, const PageResult& plain, const std::vector<TextLine>& lines,
                       const PageEvidence& evidence) {
    const PageHolds holds = verdict.holds;
    if (holds == PageHolds::Both || verdict.shape.stock || plain.method == Method::WholePage) return holds;
    const Rect& r = plain.page_rect;
    const double y = plain.y_cut;
    const bool label_top = plain.label_on_top;
    const double l0 = label_top ? r.y0 : y, l1 = label_top ? y : r.y1;
    const double i0 = label_top ? y : r.y0, i1 = label_top ? r.y1 : y;
    if (holds == PageHolds::Invoice) {
        // What would be written as the label: text or a barcode that is no
        // part of an invoice may be a label whose words nobody listed.
        const KindScore side = score_region(lines, evidence, l0, l1);
        const bool barcode = std::any_of(evidence.barcodes.begin(), evidence.barcodes.end(), [&](const PageBarcode& b) {
            const double mid = (b.rect.y0 + b.rect.y1) / 2.0;
            return mid >= l0 && mid <= l1;
        });
        if ((side.lines >= 3 || barcode) && side.invoice < 3) return PageHolds::Both;
    } else {
        const KindScore side = score_region(lines, evidence, i0, i1);
        if (side.invoice >= 3 && side.invoice > side.label) return PageHolds::Both;
    }
    return holds;
}

PageHolds guess_holds(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence) {
    return guess_page(content, lines, evidence).holds;
}

PageResult whole_page(const PageContent& content, const SplitConfig& cfg, int index, PageHolds holds) {
    const Rect r = content.rect();
    Rect crop = r;
    if (cfg.tight_crop) {
        const std::vector<Rect> rects = _content_rects(content, r);
        if (!rects.empty()) {
            Rect box = rects.front();
            for (const Rect& x : rects) box = box.unite(x);
            const double m = cfg.margin;
            crop = Rect{box.x0 - m, box.y0 - m, box.x1 + m, box.y1 + m}.intersect(r);
        }
    }
    std::optional<Rect> kept = crop;
    std::string note = holds == PageHolds::Label ? "no invoice on this page" : "no label on this page";
    if (crop.area() < 100.0) {
        kept.reset();
        note = holds == PageHolds::Label ? "no label content found" : "no invoice content found";
    }
    PageResult res;
    res.index = index;
    res.page_rect = r;
    // The cut sits at the far edge from the kept side, a point inside the
    // page like every cut; the label is "on top" either way.
    res.y_cut = holds == PageHolds::Label ? r.y1 - 1.0 : r.y0 + 1.0;
    res.method = Method::WholePage;
    res.label_on_top = true;
    if (holds == PageHolds::Label)
        res.label_rect = kept;
    else
        res.invoice_rect = kept;
    res.note = std::move(note);
    res.holds = holds;
    return res;
}

}  // namespace pw
