// What a page shows whatever the cut: its barcodes, read where the drawings
// (or, on a scanned page, its picture drawn small) say a barcode can be,
// and for a scanned page its ink row by row.
//
// Why regions rather than the whole page: ZBar's time grows with the
// pixels it scans. An A4 page at 203 dpi is 4 million pixels, about four
// labels' worth (bench/checks_bench.cpp); the few regions where bars or QR
// modules are painted are a tenth of that.
#include "reading/page_evidence.h"

#include <algorithm>
#include <cmath>

#include "base/gray_image.h"
#include "pdf/gray_render.h"
#include "reading/barcodes.h"
#include "reading/page_content.h"
#include "reading/scan_picture.h"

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

namespace {

constexpr double PROFILE_DPI = 50.0;

// Rows of `img` (`pt_per_px` points each, the first `blank_rows` rows down
// the page) as the profile; rows above it are white paper.
void fill_row_ink(const GrayImage& img, double pt_per_px, PageEvidence& ev, std::size_t blank_rows = 0) {
    ev.row_height = pt_per_px;
    ev.row_ink.assign(blank_rows + std::size_t(img.height), 0.0f);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = img.pixels.data() + std::size_t(y) * std::size_t(img.stride);
        int dark = 0;
        for (int x = 0; x < img.width; ++x) dark += row[x] < 200;
        ev.row_ink[blank_rows + std::size_t(y)] = img.width > 0 ? float(dark) / float(img.width) : 0.0f;
    }
}

// Where a scanned page's barcodes can be, found in its 50 dpi picture.
// Drawn that small, a barcode's bars blur into one grey block and a QR
// code's modules into another, each inked from top to bottom over 17
// points and more, while a line of print is inked over 12 at most and
// white between lines. Columns of ink that tall mark a cell; touching
// cells form a region. Drawing those regions at 203 dpi costs a fraction
// of the whole page.
std::vector<Rect> scanned_regions(const GrayImage& img, double pt_per_px, const Rect& placed, const Rect& page) {
    constexpr int TALL = 12;  // pixels at 50 dpi: 17 points
    constexpr int CELL = 8;   // pixels: 11.5 points
    const int w = img.width, h = img.height;
    if (w <= 0 || h <= 0) return {};
    const int cw = (w + CELL - 1) / CELL, ch = (h + CELL - 1) / CELL;
    std::vector<char> hot(std::size_t(cw) * std::size_t(ch), 0);
    for (int x = 0; x < w; ++x) {
        int run = 0;
        for (int y = 0; y <= h; ++y) {
            const bool ink = y < h && img.pixels[std::size_t(y) * std::size_t(img.stride) + std::size_t(x)] < 200;
            if (ink) {
                ++run;
                continue;
            }
            if (run >= TALL)
                for (int yy = y - run; yy < y; yy += CELL / 2)
                    hot[std::size_t(yy / CELL) * std::size_t(cw) + std::size_t(x / CELL)] = 1;
            run = 0;
        }
    }
    // Cells that touch (corners too) form one region.
    std::vector<Rect> regions;
    std::vector<int> stack;
    const double k = pt_per_px;
    for (int start = 0; start < cw * ch; ++start) {
        if (!hot[std::size_t(start)]) continue;
        int x0 = cw, y0 = ch, x1 = -1, y1 = -1;
        hot[std::size_t(start)] = 0;
        stack.push_back(start);
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int cx = c % cw, cy = c / cw;
            x0 = std::min(x0, cx);
            y0 = std::min(y0, cy);
            x1 = std::max(x1, cx);
            y1 = std::max(y1, cy);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
                    const std::size_t n = std::size_t(ny) * std::size_t(cw) + std::size_t(nx);
                    if (hot[n]) {
                        hot[n] = 0;
                        stack.push_back(int(n));
                    }
                }
        }
        const Rect r{placed.x0 + x0 * CELL * k, placed.y0 + y0 * CELL * k, placed.x0 + (x1 + 1) * CELL * k,
                     placed.y0 + (y1 + 1) * CELL * k};
        regions.push_back(grown(r, QUIET_ZONE).intersect(page));
    }
    return merged(std::move(regions));
}

// The image `f` times smaller each way, each pixel the mean of its f x f
// block: what drawing it that small with anti-aliasing gives.
GrayImage shrunk(const GrayImage& big, int f) {
    GrayImage out;
    out.width = big.width / f;
    out.height = big.height / f;
    out.stride = out.width;
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 255);
    std::vector<unsigned> sums(std::size_t(out.width));
    for (int y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < f; ++dy) {
            const std::uint8_t* row = big.pixels.data() + std::size_t(y * f + dy) * std::size_t(big.stride);
            for (int x = 0; x < out.width; ++x)
                for (int dx = 0; dx < f; ++dx) sums[std::size_t(x)] += row[x * f + dx];
        }
        for (int x = 0; x < out.width; ++x)
            out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(x)] =
                std::uint8_t(sums[std::size_t(x)] / unsigned(f * f));
    }
    return out;
}

// The pixels of `big`, placed on the page at `placed`, that lie in `r`;
// `at` receives the page position of the result's top-left pixel.
GrayImage cropped(const GrayImage& big, const Rect& placed, const Rect& r, Point& at) {
    const double zx = big.width / placed.width(), zy = big.height / placed.height();
    const int x0 = std::clamp(int(std::floor((r.x0 - placed.x0) * zx)), 0, big.width);
    const int y0 = std::clamp(int(std::floor((r.y0 - placed.y0) * zy)), 0, big.height);
    const int x1 = std::clamp(int(std::ceil((r.x1 - placed.x0) * zx)), x0, big.width);
    const int y1 = std::clamp(int(std::ceil((r.y1 - placed.y0) * zy)), y0, big.height);
    at = {placed.x0 + x0 / zx, placed.y0 + y0 / zy};
    GrayImage out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.stride = out.width;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::copy_n(big.pixels.data() + std::size_t(y0 + y) * std::size_t(big.stride) + std::size_t(x0),
                    std::size_t(out.width), out.pixels.data() + std::size_t(y) * std::size_t(out.width));
    return out;
}

// Adds what ZBar reads in `img`, whose top-left pixel lies at `origin` and
// whose pixels are kx by ky points, once per symbol and place.
void add_found(PageEvidence& ev, const GrayImage& img, Point origin, double kx, double ky) {
    for (const Barcode& b : decode_barcodes(img)) {
        const Rect box{origin.x + b.x0 * kx, origin.y + b.y0 * ky, origin.x + b.x1 * kx, origin.y + b.y1 * ky};
        const bool seen = std::any_of(ev.barcodes.begin(), ev.barcodes.end(), [&](const PageBarcode& o) {
            return o.format == b.format && o.value == b.value && meet(o.rect, box);
        });
        if (!seen) ev.barcodes.push_back({b.format, b.value, box, BarcodePlace::Label});
    }
}

// A scan read from its own picture: true when it could be (the picture
// upright, over the page's height, at no more than one and a half times
// the reading resolution, which a label printer would not print finer).
bool read_scan_picture(const Page& page, double dpi, PageEvidence& ev) {
    const std::optional<ScanPicture> pic = scan_picture(page);
    if (!pic) return false;
    const Rect& placed = pic->placed;
    const Rect& r = page.rect();
    const double zx = pic->gray.width / placed.width(), zy = pic->gray.height / placed.height();
    const double native = 72.0 * std::max(zx, zy);
    if (native > 1.5 * dpi || placed.y0 < r.y0 - 1.0 || placed.height() < 0.9 * r.height()) return false;
    const int f = std::max(1, int(std::lround(native / PROFILE_DPI)));
    const GrayImage small = shrunk(pic->gray, f);
    const double row = f / zy;
    fill_row_ink(small, row, ev, std::size_t(std::max(0.0, std::round((placed.y0 - r.y0) / row))));
    for (const Rect& region : scanned_regions(small, f / zx, placed, r)) {
        Point at;
        add_found(ev, cropped(pic->gray, placed, region, at), at, 1.0 / zx, 1.0 / zy);
    }
    return true;
}

}  // namespace

void read_row_ink(const Page& page, PageEvidence& ev) {
    fill_row_ink(render_gray(page, page.rect(), PROFILE_DPI, true), 72.0 / PROFILE_DPI, ev);
}

PageEvidence read_evidence(const PageContent& content, double dpi) {
    PageEvidence ev;
    ev.dpi = dpi;
    ev.scanned = looks_scanned(content);
    const Page& page = content.page();
    const double k = 72.0 / dpi;
    auto unread = [&](const Error& e) {
        ev.rendered = false;
        ev.barcodes.clear();
        std::string why = e.what();
        if (const std::string& f = page.document().path(); !f.empty() && why.starts_with(f + ": "))
            why.erase(0, f.size() + 2);
        ev.unread_reason = why;
    };

    std::vector<Rect> regions;
    if (ev.scanned) {
        try {
            if (read_scan_picture(page, dpi, ev)) return ev;
        } catch (const Error&) {
            ev = PageEvidence{dpi, true, {}, {}, true, {}, 0.0};  // drawn below instead
        }
        // Otherwise (a scan shown on its side, mirrored, very fine) drawn
        // small for the profile, and read whole: on its side a barcode's
        // bars run across the page, which the small picture's tall runs of
        // ink would not find. Rare, and dearer (bench: whole-page decode).
        try {
            read_row_ink(page, ev);
        } catch (const Error&) {
            ev.row_ink.clear();  // the scanned step falls back to the ratio
        }
        regions = {content.rect()};
    } else if (!content.graphics().ok) {
        // The drawings could not be read to the end, so they cannot say
        // where the barcodes are: the whole page is read, or found unreadable.
        regions = {content.rect()};
    } else {
        regions = barcode_regions(content);
    }
    try {
        for (const Rect& region : regions) {
            Point origin;
            add_found(ev, render_gray(page, region, dpi, false, &origin), origin, k, k);
        }
    } catch (const Error& e) {
        unread(e);
    }
    return ev;
}

PageEvidence read_page_evidence(const Page& page, double dpi) { return read_evidence(PageContent(page), dpi); }

}  // namespace pw
