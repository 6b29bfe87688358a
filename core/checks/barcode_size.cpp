#include "checks/barcode_size.h"

#include <algorithm>
#include <functional>

#include "base/gray_image.h"
#include "pdf/gray_render.h"
#include "reading/barcodes.h"

namespace pw {

namespace {

// The reader finds the symbols at a label printer's finer resolution; their
// bars are then measured much finer still, anti-aliased, so that a module
// of half a point spans four pixels and its edges move it by a quarter.
constexpr double FIND_DPI = 300.0;
constexpr double MEASURE_DPI = 600.0;
// Lines measured across a symbol, spread over the middle of its other side.
constexpr int LINES = 9;

// Lengths of the runs of dark and of light pixels along `n` pixels read
// through `at`, without the first and the last run (cut by the box's edge,
// or quiet zone).
template <class At>
void add_runs(int n, At&& at, std::vector<int>& runs) {
    std::vector<int> line;
    int len = 0;
    bool dark = false;
    for (int i = 0; i < n; ++i) {
        const bool d = at(i) < 128;
        if (i > 0 && d != dark) {
            line.push_back(len);
            len = 0;
        }
        dark = d;
        ++len;
    }
    line.push_back(len);
    if (line.size() > 2) runs.insert(runs.end(), line.begin() + 1, line.end() - 1);
}

int transitions(int n, const std::function<std::uint8_t(int)>& at) {
    int t = 0;
    for (int i = 1; i < n; ++i) t += (at(i) < 128) != (at(i - 1) < 128);
    return t;
}

// The narrowest module in pixels: bars and spaces are whole multiples of
// it, and the one-module runs are the commonest in Code 128 and QR alike, so
// the runs near the shortest ones are averaged (a single short run may be
// a speck or an edge's grey).
std::optional<double> module_px(const GrayImage& g) {
    if (g.width < 2 || g.height < 1) return std::nullopt;
    auto px = [&](int x, int y) { return g.pixels[std::size_t(y) * std::size_t(g.stride) + std::size_t(x)]; };
    // Along rows for upright linear codes, along columns for those on their
    // side: whichever crosses more edges through the middle.
    const int rows = transitions(g.width, [&](int x) { return px(x, g.height / 2); });
    const int cols = g.height < 2 ? 0 : transitions(g.height, [&](int y) { return px(g.width / 2, y); });
    const bool along_rows = rows >= cols;
    const int across = along_rows ? g.height : g.width;
    std::vector<int> runs;
    for (int k = 0; k < LINES; ++k) {
        const int at = std::clamp(int(across * (0.2 + 0.6 * k / (LINES - 1))), 0, across - 1);
        if (along_rows)
            add_runs(
                g.width, [&](int x) { return px(x, at); }, runs);
        else
            add_runs(
                g.height, [&](int y) { return px(at, y); }, runs);
    }
    if (runs.size() < 4) return std::nullopt;
    std::sort(runs.begin(), runs.end());
    const double low = runs[runs.size() / 10];
    double sum = 0;
    int n = 0;
    for (const int r : runs)
        if (r <= 1.5 * low) sum += r, ++n;
    return sum / n;
}

}  // namespace

std::vector<BarcodeSize> measure_barcodes(const Page& page) {
    std::vector<BarcodeSize> out;
    // The whole page is read, not only the places the checks expect
    // barcodes on an order page: a sheet of tiled labels holds each label as
    // a form of its own, and every symbol on it counts.
    std::vector<Barcode> found;
    Point origin;
    try {
        found = decode_barcodes(render_gray(page, page.rect(), FIND_DPI, false, &origin));
    } catch (const Error&) {
        return out;  // too large to draw, or broken: nothing to measure
    }
    const double k = 72.0 / FIND_DPI;
    for (const Barcode& b : found) {
        const Rect rect{origin.x + b.x0 * k, origin.y + b.y0 * k, origin.x + b.x1 * k, origin.y + b.y1 * k};
        // A linear code's box runs along its scan lines and may be a line
        // thin: grown a little so that there are lines to measure.
        const Rect region = Rect{rect.x0 - 1, rect.y0 - 1, rect.x1 + 1, rect.y1 + 1}.intersect(page.rect());
        if (region.is_empty()) continue;
        std::optional<double> m;
        try {
            m = module_px(render_gray(page, region, MEASURE_DPI, true));
        } catch (const Error&) {
            continue;  // read at the finding resolution, but too large to measure: left out
        }
        if (m) out.push_back({b.format, rect, *m * 72.0 / MEASURE_DPI});
    }
    return out;
}

std::optional<double> narrowest_module(const std::vector<BarcodeSize>& sizes) {
    std::optional<double> best;
    for (const BarcodeSize& s : sizes)
        if (!best || s.module_pt < *best) best = s.module_pt;
    return best;
}

}  // namespace pw
