// What a page shows whatever the cut: its barcodes, read where the drawings
// say a barcode can be, and for a scanned page its ink row by row.
//
// Why regions rather than the whole page: ZBar's time grows with the
// pixels it scans. An A4 page at 203 dpi is 4 million pixels, about four
// labels' worth (bench/checks_bench.cpp); the few regions where bars or QR
// modules are painted are a tenth of that.
#include <algorithm>
#include <cmath>

#include "detection.h"
#include "page_checks.h"

namespace pw {
namespace {

bool usable(const Rect& r) {
    return !(std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) && !r.is_empty();
}

Rect grown(const Rect& r, double d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }
bool meet(const Rect& a, const Rect& b) { return !a.intersect(b).is_empty(); }

// White space a reader needs around a symbol: ten modules of the widest
// bars labels use, or four of a large QR code.
constexpr double QUIET_ZONE = 10.0;

// Merges boxes that overlap until none do.
std::vector<Rect> merged(std::vector<Rect> boxes) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < boxes.size() && !changed; ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (meet(boxes[i], boxes[j])) {
                    boxes[i] = boxes[i].unite(boxes[j]);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    changed = true;
                    break;
                }
    }
    return boxes;
}

struct Cluster {
    Rect box;
    int members = 0;
};

}  // namespace

bool looks_scanned(const PageContent& content) {
    for (const TextBlock& b : content.text_blocks())
        if (!b.bbox.is_empty() && b.text.find_first_not_of(" \t\r\n\xc2\xa0") != std::string::npos) return false;
    const double area = content.rect().area();
    for (const Rect& r : content.graphics().images)
        if (usable(r) && r.intersect(content.rect()).area() >= 0.5 * area) return true;
    return false;
}

std::vector<Rect> barcode_regions(const PageContent& content) {
    const Rect page = content.rect();
    const double area = std::max(1.0, page.area());
    const Graphics& g = content.graphics();

    std::vector<Rect> regions;
    std::vector<Rect> marks;
    for (const Drawing& d : g.drawings) {
        const Rect& r = d.bbox;
        if (!usable(r) || r.area() > 0.85 * area) continue;
        const double w = r.width(), h = r.height();
        // A bar, a QR module, a run of modules.
        if (w <= 30.0 && h <= 200.0) {
            marks.push_back(r);
            continue;
        }
        // Bars painted as one path. A full-width table or a frame is wider
        // than any barcode a label carries.
        if (w >= 20.0 && w <= 0.75 * page.width() && h >= 8.0 && h <= 150.0) regions.push_back(r);
    }
    // Pictures: a barcode made by the marketplace as an image. Pictures over
    // half the page are scans, read whole elsewhere.
    for (const Rect& r : g.images)
        if (usable(r) && r.area() <= 0.5 * area && r.width() >= 8.0 && r.height() >= 8.0) regions.push_back(r);

    // Marks that nearly touch form a cluster; a symbol
    // has dozens of them, text decorations a few.
    std::sort(marks.begin(), marks.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
    std::vector<Cluster> clusters;
    for (const Rect& m : marks) {
        // A space of a linear code is up to four modules, 6 points at the
        // widest modules labels print.
        const Rect reach = grown(m, 6.0);
        std::ptrdiff_t into = -1;
        for (std::size_t k = 0; k < clusters.size(); ++k) {
            if (!meet(reach, clusters[k].box)) continue;
            if (into < 0) {
                into = std::ptrdiff_t(k);
                clusters[k].box = clusters[k].box.unite(m);
                ++clusters[k].members;
            } else {
                Cluster& c = clusters[std::size_t(into)];
                c.box = c.box.unite(clusters[k].box);
                c.members += clusters[k].members;
                clusters[k].members = -1;  // absorbed
            }
        }
        if (into < 0) clusters.push_back({m, 1});
        std::erase_if(clusters, [](const Cluster& c) { return c.members < 0; });
    }
    for (const Cluster& c : clusters)
        if (c.members >= 12 && c.box.width() >= 12.0 && c.box.height() >= 8.0) regions.push_back(c.box);

    for (Rect& r : regions) r = grown(r, QUIET_ZONE).intersect(page);
    std::erase_if(regions, [](const Rect& r) { return r.is_empty(); });
    return merged(std::move(regions));
}

void read_row_ink(const Page& page, PageEvidence& ev) {
    constexpr double DPI = 50.0;
    const GrayImage img = render_gray(page, page.rect(), DPI, true);
    ev.row_height = 72.0 / DPI;
    ev.row_ink.assign(std::size_t(img.height), 0.0f);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = img.pixels.data() + std::size_t(y) * std::size_t(img.stride);
        int dark = 0;
        for (int x = 0; x < img.width; ++x) dark += row[x] < 200;
        ev.row_ink[std::size_t(y)] = img.width > 0 ? float(dark) / float(img.width) : 0.0f;
    }
}

PageEvidence read_evidence(const PageContent& content, double dpi) {
    PageEvidence ev;
    ev.dpi = dpi;
    ev.scanned = looks_scanned(content);
    const Page& page = content.page();
    const std::vector<Rect> regions = ev.scanned ? std::vector<Rect>{content.rect()} : barcode_regions(content);
    const double k = 72.0 / dpi;
    try {
        for (const Rect& region : regions) {
            Point origin;
            const GrayImage img = render_gray(page, region, dpi, false, &origin);
            for (const Barcode& b : decode_barcodes(img)) {
                const Rect box{origin.x + b.x0 * k, origin.y + b.y0 * k, origin.x + b.x1 * k, origin.y + b.y1 * k};
                const bool seen = std::any_of(ev.barcodes.begin(), ev.barcodes.end(), [&](const PageBarcode& o) {
                    return o.format == b.format && o.value == b.value && meet(o.rect, box);
                });
                if (!seen) ev.barcodes.push_back({b.format, b.value, box, BarcodePlace::Label});
            }
        }
    } catch (const Error& e) {
        ev.rendered = false;
        ev.barcodes.clear();
        std::string why = e.what();
        if (const std::string& f = page.document().path(); !f.empty() && why.starts_with(f + ": "))
            why.erase(0, f.size() + 2);
        ev.unread_reason = why;
    }
    if (ev.scanned) {
        try {
            read_row_ink(page, ev);
        } catch (const Error&) {
            ev.row_ink.clear();  // the scanned step falls back to the ratio
        }
    }
    return ev;
}

PageEvidence read_page_evidence(const Page& page, double dpi) { return read_evidence(PageContent(page), dpi); }

}  // namespace pw
