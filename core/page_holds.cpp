// Pages that hold one document: a 4x6 in label page, a label printed alone
// on A4, an invoice whose table runs onto a page of its own. Cutting such a
// page sends half a label to the courier, so it is kept whole.
#include <algorithm>

#include "detection.h"
#include "page_checks.h"

namespace pw {
namespace {

// 4 x 6 in, either way up, give or take what printers' drivers add.
bool label_sized(const Rect& r) {
    const double s = std::min(r.width(), r.height()), l = std::max(r.width(), r.height());
    return s >= 270.0 && s <= 306.0 && l >= 410.0 && l <= 455.0;
}

}  // namespace

PageHolds guess_holds(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence) {
    std::string text;
    for (const TextLine& l : lines) {
        text += l.text;
        text += '\n';
    }
    const int label = _score(text, LABEL_OWN_KW);
    const int invoice = _score(text, INVOICE_OWN_KW);
    const bool barcodes = !evidence.barcodes.empty();

    if (label_sized(content.rect())) {
        // An invoice printed on a label roll says so plainly and names no
        // courier.
        if (invoice >= 6) return label >= 3 ? PageHolds::Both : PageHolds::Invoice;
        return label > 0 || barcodes ? PageHolds::Label : PageHolds::Both;
    }
    // A heading or a tax table is 3 or more; a label alone names its
    // courier and its AWB (5 or more), or one of them beside a barcode.
    if (invoice < 3 && (label >= 5 || (label >= 3 && barcodes))) return PageHolds::Label;
    // An invoice's own words and at most a stray label word ("Ship to").
    if (label < 3 && invoice >= 5) return PageHolds::Invoice;
    return PageHolds::Both;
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
