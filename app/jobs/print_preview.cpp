#include "jobs/print_preview.h"

#include <algorithm>

#include "base/errors.h"
#include "checks/barcode_size.h"
#include "print_job.h"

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
    const double zoom = std::min(
        MAX_PREVIEW_ZOOM,
        PREVIEW_OVERSAMPLE * std::max(out.box_w / std::max(out.page_w, 1.0), out.box_h / std::max(out.page_h, 1.0)));
    out.image = render_page(page, zoom);
    return out;
}

std::vector<PageBarcodes> measure_page_barcodes(const PageList& pages, const std::atomic<bool>* stop) {
    std::vector<PageBarcodes> out;
    std::optional<Document> doc;
    for (const auto& [path, index] : pages) {
        if (stop && stop->load()) break;
        try {
            if (!doc || doc->path() != path) {
                doc.reset();
                doc.emplace(Document::open(path));
            }
            const Page page(*doc, index);
            if (const auto m = narrowest_module(measure_barcodes(page)))
                out.push_back({page.rect().width(), page.rect().height(), *m});
        } catch (const std::exception&) {
            // Not read: printing it later reports why.
        }
    }
    return out;
}

std::optional<double> module_dots(const std::vector<PageBarcodes>& pages, const PrinterInfo& printer, int dpi,
                                  bool turn, bool fit) {
    if (printer.px <= 0 || printer.py <= 0) return std::nullopt;
    const PageDrawing drawing = page_drawing(dpi, printer.dpi_x, printer.dpi_y);
    std::optional<double> least;
    for (const PageBarcodes& p : pages) {
        if (!(p.page_w > 0 && p.page_h > 0)) continue;
        const SheetPlan plan = plan_sheet(p.page_w, p.page_h, printer.px, printer.py, turn, fit);
        // Dots per point across the page and down it; a turned page's width
        // runs down the paper. A bar may stand either way, so the smaller.
        const double across = (plan.turned ? plan.height() : plan.width()) / p.page_w;
        const double down = (plan.turned ? plan.width() : plan.height()) / p.page_h;
        const double drawn = std::min(drawing.dpi_x, drawing.dpi_y) / 72.0;
        const double dots = p.module_pt * std::min({across, down, drawn});
        if (!least || dots < *least) least = dots;
    }
    return least;
}

}  // namespace pw::app
