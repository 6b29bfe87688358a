#include "analysis.h"

#include <algorithm>

#include "detection/detection.h"
#include "reading/keywords.h"
#include "fields/order_reading.h"
#include "checks/page_checks.h"
#include "reading/page_content.h"
#include "page_feed.h"
#include "base/text_norm.h"

namespace pw {

// Phrases printed on Indian marketplace tax invoices and shipping labels.
// Substrings without word boundaries: "cod" also counts inside "code".
const std::vector<Keyword> INVOICE_KW = {
    {"tax invoice", 3},
    {"bill of supply", 3},
    {"authorized signature", 3},
    {"taxable value", 3},
    {"hsn", 3},
    {"igst", 2},
    {"cgst", 2},
    {"sgst", 2},
    {"invoice no", 2},
    {"invoice date", 2},
    {"total qty", 2},
    {"total price", 2},
    {"grand total", 2},
    {"e. & o.e", 2},
    {"declaration", 1},
    {"billing address", 1},
    {"gross amount", 2},
    {"all values are in", 2},
    {"seller registered address", 2},
};

const std::vector<Keyword> LABEL_KW = {
    {"awb", 3},
    {"e-kart", 3},
    {"ekart", 3},
    {"delhivery", 3},
    {"xpressbees", 3},
    {"bluedart", 3},
    {"blue dart", 3},
    {"ecom express", 3},
    {"shadowfax", 3},
    {"valmo", 3},
    {"ship to", 3},
    {"return address", 3},
    {"prepaid", 2},
    {"cod", 2},
    {"courier", 2},
    {"logistics", 2},
    {"shipping/customer address", 3},
    {"hbd:", 2},
    {"cpd:", 2},
    {"not for resale", 2},
    {"dimensions", 1},
    {"weight", 1},
    {"pickup", 1},
    {"dispatch", 1},
    {"routing code", 2},
    {"sort code", 2},
};

std::string _norm(std::string_view text) { return collapse_and_lower(text); }

int _score(std::string_view text, const std::vector<Keyword>& table) {
    const std::string norm = _norm(text);
    int score = 0;
    for (const Keyword& k : table)
        if (norm.find(k.phrase) != std::string::npos) score += k.weight;
    return score;
}

namespace {

Rect upper_half(const Rect& r, double y) { return {r.x0, r.y0, r.x1, y}; }
Rect lower_half(const Rect& r, double y) { return {r.x0, y, r.x1, r.y1}; }

int half_score(const PageContent& content, const Rect& half) {
    const std::string text = content.text_in(half);
    return _score(text, LABEL_KW) - _score(text, INVOICE_KW);
}

bool label_is_on_top(const PageContent& content, double y_cut, const SplitConfig& cfg) {
    if (cfg.label_position == LabelPosition::Top) return true;
    if (cfg.label_position == LabelPosition::Bottom) return false;
    const Rect& r = content.rect();
    // Ties, no text at all included, keep the usual layout: label above.
    return half_score(content, upper_half(r, y_cut)) >= half_score(content, lower_half(r, y_cut));
}

Rect content_bbox(const PageContent& content, const Rect& probe, double margin, const std::optional<Rect>& clamp) {
    const Rect limit = clamp.value_or(probe);
    const std::vector<Rect> rects = _content_rects(content, probe);
    if (rects.empty()) return limit;
    Rect box = rects.front();
    for (const Rect& r : rects) box = box.unite(r);
    if (margin != 0.0) box = {box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
    return box.intersect(limit);
}

}  // namespace

bool label_is_on_top(const Page& page, double y_cut, const SplitConfig& cfg) {
    return label_is_on_top(PageContent(page), y_cut, cfg);
}

Rect content_bbox(const Page& page, const Rect& probe, double margin, std::optional<Rect> clamp) {
    return content_bbox(PageContent(page), probe, margin, clamp);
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
        note = "no label content found";
    }
    if (invoice.area() < 100.0) {
        invoice_rect.reset();
        note += note.empty() ? "no invoice content found" : "; no invoice content found";
    }
    return PageResult{index, r, y, method, label_rect, invoice_rect, on_top, std::move(note)};
}

PageResult analyse_plain(const PageContent& content, const SplitConfig& cfg, int index) {
    const auto [y, method] = detect_cut(content, cfg, index);
    return analyse_at(content, cfg, index, y, method);
}

namespace {

PageResult analyse_crops(const PageContent& content, const SplitConfig& cfg, int index) {
    if (wants_checks(cfg)) return analyse_checked(content, cfg, index, nullptr);
    if (const auto it = cfg.page_holds.find(index); it != cfg.page_holds.end() && it->second != PageHolds::Both)
        return whole_page(content, cfg, index, it->second);
    return analyse_plain(content, cfg, index);
}

}  // namespace

PageResult analyse_page(const PageContent& content, const SplitConfig& cfg, int index) {
    PageResult r = analyse_crops(content, cfg, index);
    // Here, while the page's text is still at hand: read later, the page
    // would have to be opened and read again.
    if (wants_fields(cfg)) r.fields = read_order_fields(content, r, cfg);
    return r;
}

PageResult analyse_page(const Page& page, const SplitConfig& cfg, int index) {
    // One snapshot for the whole call: the text and the drawings are read at
    // most once here, and afresh on the next call.
    return analyse_page(PageContent(page), cfg, index);
}

void analyse_pages(const std::string& path, const Document& doc, const SplitConfig& cfg, int threads,
                   const std::function<void(int index)>& before, const std::function<void(PageResult&&)>& each) {
    PageFeed feed(path, doc, cfg, threads);
    for (std::size_t k = 0; k < feed.pages().size(); ++k) {
        if (before) before(feed.pages()[k]);
        PageResult r = feed.take(k);
        if (each) each(std::move(r));
    }
}

}  // namespace pw
