// The cut of a scanned page, found in its picture: the page has no text and
// no drawings to go by, but the white band between the label and the
// invoice is still there in the pixels.
#include "detection/scanned_gap.h"

#include <cmath>

#include "reading/page_evidence.h"
#include "reading/white_bands.h"

namespace pw {

std::optional<double> scanned_gap(const PageEvidence& ev, const Rect& page, const SplitConfig& cfg) {
    if (ev.row_ink.empty() || ev.row_height <= 0.0) return std::nullopt;
    // Lines of print are further apart on a picture than the vector steps
    // see them (a row holds ink or not, whatever the glyph's box), and the
    // blank lines inside a label or an invoice are nearly as wide as the
    // space between them; the space between them is told by its width
    // more than by its place.
    constexpr double SCAN_DECAY_FACTOR = 4.0;
    const std::vector<char> open = open_rows(ev);
    const std::size_t n = open.size();

    const double h = page.height();
    const double top = page.y0 + cfg.gap_band_top * h, bottom = page.y0 + cfg.gap_band_bottom * h;
    const double ideal = page.y0 + cfg.ratio * h;
    auto row_y = [&](std::size_t i) { return page.y0 + double(i) * ev.row_height; };

    // White running on to the page's edge is a margin, not the space
    // between two documents: a band must have ink above and below it.
    std::size_t first_ink = 0, last_ink = n;
    while (first_ink < n && open[first_ink]) ++first_ink;
    while (last_ink > first_ink && open[last_ink - 1]) --last_ink;

    double best_score = 0.0, best_mid = 0.0, best_run = 0.0;
    std::size_t i = std::max(first_ink, std::size_t(0));
    while (i < n) {
        if (row_y(i) < top || row_y(i + 1) > bottom || !open[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && row_y(j + 1) <= bottom && open[j]) ++j;
        if (j >= last_ink) break;
        const double y0 = row_y(i), y1 = row_y(j);
        const double run = y1 - y0, mid = (y0 + y1) / 2.0;
        // Scored as the whitespace step scores its bands: wide, and near
        // the expected cut.
        const double score = run / (1.0 + std::abs(mid - ideal) / (SCAN_DECAY_FACTOR * cfg.gap_decay));
        if (score > best_score) {
            best_score = score;
            best_mid = mid;
            best_run = run;
        }
        i = j;
    }
    if (best_run >= 6.0) return best_mid;
    return std::nullopt;
}

}  // namespace pw
