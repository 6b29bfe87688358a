/*
 * Turns a cut height into a finished result: the page is split at that height, one half is taken
 * as the label, and each half is cropped to its content if tight crops are on. The plain path asks
 * the detector for the cut first, while the checked mode passes its own candidate heights straight
 * in. Nothing is kept between calls.
 */
#include "detection/crops.h"

#include <algorithm>

#include "detection/detection.h"
#include "reading/keywords.h"
#include "reading/page_content.h"
#include "reading/page_marks.h"

namespace pw {

namespace {

Rect upper_half(const Rect& r, double y) { return {r.x0, r.y0, r.x1, y}; }
Rect lower_half(const Rect& r, double y) { return {r.x0, y, r.x1, r.y1}; }

// Net score, below zero when invoice words outweigh label words; it only means something compared
// with the other half's.
int half_score(const PageContent& content, const Rect& half) {
    const std::string text = content.text_in(half);
    return _score(text, LABEL_KW) - _score(text, INVOICE_KW);
}

}  // namespace

bool label_is_on_top(const PageContent& content, double y_cut, const SplitConfig& cfg) {
    if (cfg.label_position == LabelPosition::Top) return true;
    if (cfg.label_position == LabelPosition::Bottom) return false;
    const Rect& r = content.rect();
    // Ties, no text at all included, keep the usual layout: label above.
    return half_score(content, upper_half(r, y_cut)) >= half_score(content, lower_half(r, y_cut));
}

// A probe without content gives back the whole limit, not an empty box. The margin is added before
// clipping, so it cannot push the box past the limit.
Rect content_bbox(const PageContent& content, const Rect& probe, double margin, const std::optional<Rect>& clamp) {
    const Rect limit = clamp.value_or(probe);
    const std::vector<Rect> rects = _content_rects(content, probe);
    if (rects.empty()) return limit;
    Rect box = rects.front();
    for (const Rect& r : rects) box = box.unite(r);
    if (margin != 0.0) box = {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
    return box.intersect(limit);
}

PageResult analyse_at(const PageContent& content, const SplitConfig& cfg, int index, double y, Method method) {
    const Rect r = content.rect();
    // At least one point inside the page, so that neither half is empty.
    y = std::max(r.y0 + 1.0, std::min(r.y1 - 1.0, y));

    const bool on_top = label_is_on_top(content, y, cfg);
    const Rect upper = upper_half(r, y), lower = lower_half(r, y);
    Rect label = on_top ? upper : lower;
    Rect invoice = on_top ? lower : upper;

    if (cfg.tight_crop) {
        // Probes leave out a strip next to the cut, so neither crop reaches
        // within cut_inset of it, even with the margin.
        const double d = cfg.cut_inset;
        // With a cut at 3 and an inset of 5, the upper probe would end at -2; the bound keeps it
        // one point tall.
        const Rect upper_probe{r.x0, r.y0, r.x1, std::max(r.y0 + 1.0, y - d)};
        const Rect lower_probe{r.x0, std::min(r.y1 - 1.0, y + d), r.x1, r.y1};
        const Rect& label_probe = on_top ? upper_probe : lower_probe;
        const Rect& invoice_probe = on_top ? lower_probe : upper_probe;
        label = content_bbox(content, label_probe, cfg.margin, label_probe);
        invoice = content_bbox(content, invoice_probe, cfg.margin, invoice_probe);
    }

    // Below 100 square points there is nothing worth printing.
    std::optional<Rect> label_rect = label, invoice_rect = invoice;
    std::string note;
    if (label.area() < 100.0) {
        label_rect.reset();
        // put_label in the checked mode compares this exact text when it swaps sides, so both
        // wordings must change together.
        note = "no label content found";
    }
    if (invoice.area() < 100.0) {
        invoice_rect.reset();
        note += note.empty() ? "no invoice content found" : "; no invoice content found";
    }
    // The stored cut is the one moved inside the page, not the height passed in.
    return PageResult{index, r, y, method, label_rect, invoice_rect, on_top, std::move(note)};
}

PageResult analyse_plain(const PageContent& content, const SplitConfig& cfg, int index) {
    const auto [y, method] = detect_cut(content, cfg, index);
    return analyse_at(content, cfg, index, y, method);
}

}  // namespace pw
