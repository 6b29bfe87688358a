#include "analysis.h"

#include "checks/checks.h"
#include "detection/checked_mode.h"
#include "detection/crops.h"
#include "detection/page_holds.h"
#include "fields/order_reading.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"

namespace pw {

bool label_is_on_top(const Page& page, double y_cut, const SplitConfig& cfg) {
    return label_is_on_top(PageContent(page), y_cut, cfg);
}

Rect content_bbox(const Page& page, const Rect& probe, double margin, std::optional<Rect> clamp) {
    return content_bbox(PageContent(page), probe, margin, clamp);
}

namespace {

PageResult analyse_crops(const PageContent& content, const SplitConfig& cfg, int index) {
    if (runs_checks(cfg)) return analyse_checked(content, cfg, index, nullptr);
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

PageResult analyse_page(const Page& page, const SplitConfig& cfg, int index, const PageEvidence& evidence) {
    const PageContent content(page);
    return analyse_checked(content, cfg, index, &evidence);
}

}  // namespace pw
