#include "jobs/print_preview.h"

#include <algorithm>

#include "errors.h"

namespace pw::app {

namespace {

constexpr double MAX_PREVIEW_ZOOM = 4.0;
// Rendered a little larger than shown, so the Lanczos shrink has detail to
// work with.
constexpr double PREVIEW_OVERSAMPLE = 1.4;

}  // namespace

PageList index_pages(const std::vector<std::string>& files, const std::atomic<bool>* stop) {
    PageList pages;
    for (const auto& path : files) {
        if (stop && stop->load()) break;
        try {
            const Document doc = Document::open(path);
            for (int i = 0; i < doc.page_count(); ++i) pages.emplace_back(path, i);
        } catch (const std::exception&) {
            // Counted as no pages; printing it later reports the reason.
        }
    }
    return pages;
}

StreamMeasure measure_stream(const std::vector<std::string>& files) {
    StreamMeasure out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            const Document doc = Document::open(files[i]);
            out.pages += doc.page_count();
            if (i == 0) {
                const Page page(doc, 0);
                const double w = page.rect().width(), h = page.rect().height();
                if (w > 0 && h > 0) out.first_page.emplace(w, h);
            }
        } catch (const std::exception&) {
            // Counts 0 (and no first page); printing it later reports why.
        }
    }
    return out;
}

SheetPicture render_sheet(const SheetRequest& r) {
    const Document doc = Document::open(r.path);
    const Page page(doc, r.page);
    SheetPicture out;
    out.page_w = page.rect().width();
    out.page_h = page.rect().height();
    if (!(out.page_w > 0 && out.page_h > 0)) throw Error("The page has no size.");
    if (!(r.paper_w > 0 && r.paper_h > 0)) throw Error("The paper has no size.");
    out.plan = plan_sheet(out.page_w, out.page_h, r.paper_w, r.paper_h, r.turn, r.fit);
    out.box_w = std::max(1, int(out.plan.width() * r.scale));
    out.box_h = std::max(1, int(out.plan.height() * r.scale));
    // The page's own, unturned size: the zoom only has to give enough
    // pixels, whichever way the page ends up.
    const double zoom = std::min(MAX_PREVIEW_ZOOM, PREVIEW_OVERSAMPLE * std::max(out.box_w / std::max(out.page_w, 1.0),
                                                                                 out.box_h / std::max(out.page_h, 1.0)));
    out.image = render_page(page, zoom);
    return out;
}

}  // namespace pw::app
