#include "reading/white_bands.h"

#include "reading/page_evidence.h"

namespace pw {

// Which rows of the profile are white: next to no ink, or a separator
// printed across the page with white on either side.
std::vector<char> open_rows(const PageEvidence& ev) {
    // A row is white when at most one pixel in three hundred holds ink:
    // scanner dust, not a line of print.
    constexpr float WHITE = 0.003f;
    // A separator printed across the page is one to three rows of heavy
    // ink between white rows; it belongs to the gap it divides, as a rule
    // does for the vector steps.
    constexpr float RULE = 0.35f;
    constexpr std::size_t RULE_ROWS = 3;
    const std::size_t n = ev.row_ink.size();
    std::vector<char> open(n, 0);
    for (std::size_t i = 0; i < n; ++i) open[i] = ev.row_ink[i] <= WHITE;
    for (std::size_t i = 0; i < n;) {
        if (open[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        bool heavy = true;
        for (; j < n && !open[j]; ++j)
            if (ev.row_ink[j] < RULE) heavy = false;
        if (heavy && j - i <= RULE_ROWS && i > 0 && j < n)
            for (std::size_t k = i; k < j; ++k) open[k] = 1;
        i = j;
    }
    return open;
}

std::optional<double> white_band_at(const PageEvidence& ev, const Rect& page, double y) {
    if (ev.row_ink.empty() || ev.row_height <= 0.0) return std::nullopt;
    const std::vector<char> open = open_rows(ev);
    const double at = (y - page.y0) / ev.row_height;
    if (at < 0.0 || at >= double(open.size())) return 0.0;
    std::size_t lo = std::size_t(at), hi = lo;
    if (!open[lo]) return 0.0;
    while (lo > 0 && open[lo - 1]) --lo;
    while (hi + 1 < open.size() && open[hi + 1]) ++hi;
    return double(hi - lo + 1) * ev.row_height;
}

}  // namespace pw
