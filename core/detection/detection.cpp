#include "detection/detection.h"

#include <algorithm>
#include <cmath>

#include "base/text_norm.h"
#include "reading/page_content.h"
#include "reading/page_marks.h"

namespace pw {
namespace {

constexpr double EPS = COORD_SLACK;

// Phrases that head an invoice, in the order they are searched.
constexpr std::string_view ANCHOR_PHRASES[] = {"tax invoice", "bill of supply", "invoice no", "invoice number"};

bool has_nan(const Rect& r) { return std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1); }

// A box that can be shown: not empty, and made of numbers.
bool usable(const Rect& r) { return !has_nan(r) && !r.is_empty(); }

bool in_band(double y, double lo, double hi) { return y >= lo - EPS && y <= hi + EPS; }

bool mode_is(DetectionMode mode, std::initializer_list<DetectionMode> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

std::optional<double> _invoice_anchor_y(const PageContent& content) {
    std::optional<double> top;
    for (std::string_view phrase : ANCHOR_PHRASES)
        for (const Rect& hit : content.search(phrase))
            if (!top || hit.y0 < *top) top = hit.y0;
    return top;
}

std::pair<std::optional<double>, double> _largest_gap(const PageContent& content, const SplitConfig& cfg) {
    const double h = content.rect().height();
    const double ideal = cfg.ratio * h;
    // Rows are whole points; row i covers heights i to i + 1. Row numbers are
    // kept in doubles (exact for any real page) so that a hostile page size
    // cannot overflow an integer.
    const double rows = std::max(1.0, std::trunc(h));
    const double first_row = std::max(0.0, std::trunc(cfg.gap_band_top * h));
    const double last_row = std::min(rows - 1.0, std::trunc(cfg.gap_band_bottom * h));

    // Occupied rows as intervals inside the searched rows. Walking the gaps
    // between them finds exactly the free runs that a scan over one flag per
    // row finds, without memory in proportion to the page height.
    std::vector<std::pair<double, double>> taken;
    for (const Rect& r : _content_rects(content)) {
        const double a = std::max({0.0, std::trunc(r.y0), first_row});
        const double b = std::min({rows - 1.0, std::trunc(r.y1), last_row});
        if (a <= b) taken.emplace_back(a, b);
    }
    std::sort(taken.begin(), taken.end());

    double best_score = 0.0, best_mid = 0.0, best_run = 0.0;
    // A free run of rows i .. j-1. Strictly greater: the topmost of equals wins.
    auto consider = [&](double i, double j) {
        const double run = j - i, mid = (i + j) / 2.0;
        const double score = run / (1.0 + std::abs(mid - ideal) / cfg.gap_decay);
        if (score > best_score) {
            best_score = score;
            best_mid = mid;
            best_run = run;
        }
    };
    double next_free = first_row;
    for (const auto& [a, b] : taken) {
        if (a > next_free) consider(next_free, a);
        next_free = std::max(next_free, b + 1.0);
    }
    if (next_free <= last_row) consider(next_free, last_row + 1.0);

    // Only the best band is held against the minimum: a narrow band near the
    // ideal cut that wins but is too short means "no gap", not the runner-up.
    if (best_run >= 6.0) return {best_mid, best_run};
    return {std::nullopt, 0.0};
}

std::pair<double, Method> detect_cut(const PageContent& content, const SplitConfig& cfg, int page_index) {
    if (auto it = cfg.manual_cuts.find(page_index); it != cfg.manual_cuts.end()) return {it->second, Method::Manual};

    // The checked mode starts from the cascade's answer; analysis then
    // tries the other candidates against the page checks.
    if (cfg.mode == DetectionMode::Checked) {
        SplitConfig cascade = cfg;
        cascade.mode = DetectionMode::Auto;
        return detect_cut(content, cascade, page_index);
    }
    const double h = content.rect().height();
    if (cfg.mode == DetectionMode::Ratio) return {cfg.ratio * h, Method::Ratio};

    const double lo = cfg.band_top * h, hi = cfg.band_bottom * h;
    std::optional<double> anchor;
    if (mode_is(cfg.mode, {DetectionMode::Auto, DetectionMode::Line, DetectionMode::Anchor}))
        anchor = _invoice_anchor_y(content);

    if (mode_is(cfg.mode, {DetectionMode::Auto, DetectionMode::Line})) {
        std::vector<RuleCandidate> inside;
        for (const RuleCandidate& c : _full_width_lines(content, cfg))
            if (in_band(c.y, lo, hi)) inside.push_back(c);
        if (!inside.empty()) {
            const RuleCandidate* best = nullptr;
            if (anchor) {
                // Prefer rules at or above the heading: the rule that closes
                // the label, not one inside the invoice's table.
                std::vector<RuleCandidate> pool;
                for (const RuleCandidate& c : inside)
                    if (c.y <= *anchor + 2.0 + EPS) pool.push_back(c);
                if (pool.empty()) pool = inside;
                for (const RuleCandidate& c : pool) {
                    const double d = std::abs(*anchor - c.y);
                    if (!best) {
                        best = &c;
                        continue;
                    }
                    const double bd = std::abs(*anchor - best->y);
                    if (d < bd || (d == bd && c.length > best->length)) best = &c;
                }
                return {best->y, Method::Line};
            }
            const double middle = h / 2.0;
            for (const RuleCandidate& c : inside) {
                if (!best) {
                    best = &c;
                    continue;
                }
                const double d = std::abs(c.y - middle), bd = std::abs(best->y - middle);
                if (c.length > best->length || (c.length == best->length && d < bd)) best = &c;
            }
            return {best->y, Method::Line};
        }
    }

    if (mode_is(cfg.mode, {DetectionMode::Auto, DetectionMode::Anchor}) && anchor && in_band(*anchor, lo, hi))
        return {std::max(lo, *anchor - 6.0), Method::Anchor};

    if (mode_is(cfg.mode, {DetectionMode::Auto, DetectionMode::Gap})) {
        if (auto [mid, run] = _largest_gap(content, cfg); mid) return {*mid, Method::Gap};
    }
    return {cfg.ratio * h, Method::Ratio};
}

std::optional<double> _invoice_anchor_y(const Page& page) { return _invoice_anchor_y(PageContent(page)); }

std::pair<std::optional<double>, double> _largest_gap(const Page& page, const SplitConfig& cfg) {
    return _largest_gap(PageContent(page), cfg);
}

std::pair<double, Method> detect_cut(const Page& page, const SplitConfig& cfg, int page_index) {
    return detect_cut(PageContent(page), cfg, page_index);
}

}  // namespace pw
