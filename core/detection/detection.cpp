#include "detection/detection.h"

#include <algorithm>
#include <cmath>

#include "base/text_norm.h"

namespace pw {
namespace {

// MuPDF hands every coordinate over as a 32-bit float, so a position written
// as 740.96 in the file arrives as 740.96002 and one meant to sit exactly on a
// limit can land a few hundred-thousandths of a point on the wrong side.
// Limits on positions and lengths are therefore tested with this much slack:
// far below anything a seller could see, far above float rounding on a page.
constexpr double EPS = 1e-3;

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

std::vector<Rect> _content_rects(const PageContent& content, const std::optional<Rect>& clip) {
    double page_area = content.rect().area();
    if (page_area == 0.0) page_area = 1.0;

    std::vector<Rect> rects;
    // Text first; reading it is not guarded, a failure reaches the caller.
    for (const TextBlock& b : content.text_blocks())
        if (usable(b.bbox) && !is_blank(b.text)) rects.push_back(b.bbox);

    // A failed drawing pass keeps the boxes it gathered before failing.
    const Graphics& g = content.graphics();
    for (const Rect& r : g.images)
        if (usable(r)) rects.push_back(r);
    for (const Drawing& d : g.drawings) {
        const Rect& r = d.bbox;
        if (!usable(r)) continue;
        // A page-sized background or frame says nothing about where content
        // is. The slack scales with the sides, whose float error it absorbs.
        if (r.area() > 0.85 * page_area + EPS * (r.width() + r.height())) continue;
        // Specks: bullets, dots of dotted lines.
        if (r.width() <= 3.0 + EPS && r.height() <= 3.0 + EPS) continue;
        rects.push_back(r);
    }
    if (!clip) return rects;

    std::vector<Rect> clipped;
    clipped.reserve(rects.size());
    for (const Rect& r : rects) {
        const Rect x = r.intersect(*clip);
        if (!x.is_empty() && x.area() > 0.0) clipped.push_back(x);
    }
    return clipped;
}

std::vector<RuleCandidate> _full_width_lines(const PageContent& content, const SplitConfig& cfg) {
    const Graphics& g = content.graphics();
    if (!g.ok) return {};
    const double min_len = cfg.line_min_width * content.rect().width();

    std::vector<RuleCandidate> rules;
    // A rule drawn as a thin filled rectangle, or any thin path.
    for (const Drawing& d : g.drawings) {
        const Rect& r = d.bbox;
        if (r.height() <= 4.0 + EPS && r.width() >= min_len - EPS) rules.push_back({(r.y0 + r.y1) / 2.0, r.width()});
    }
    // A rule drawn as a line segment, perhaps inside a larger path.
    for (const Drawing& d : g.drawings) {
        for (std::size_t k = d.first_line; k < d.first_line + d.line_count; ++k) {
            const LineItem& l = g.lines[k];
            const double dx = std::abs(l.p1.x - l.p2.x);
            if (std::abs(l.p1.y - l.p2.y) <= 1.0 + EPS && dx >= min_len - EPS)
                rules.push_back({(l.p1.y + l.p2.y) / 2.0, dx});
        }
    }
    return rules;
}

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
    if (mode_is(cfg.mode, {DetectionMode::Auto, DetectionMode::Line, DetectionMode::Anchor})) anchor = _invoice_anchor_y(content);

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

std::vector<Rect> _content_rects(const Page& page, const std::optional<Rect>& clip) {
    return _content_rects(PageContent(page), clip);
}

std::vector<RuleCandidate> _full_width_lines(const Page& page, const SplitConfig& cfg) {
    return _full_width_lines(PageContent(page), cfg);
}

std::optional<double> _invoice_anchor_y(const Page& page) { return _invoice_anchor_y(PageContent(page)); }

std::pair<std::optional<double>, double> _largest_gap(const Page& page, const SplitConfig& cfg) {
    return _largest_gap(PageContent(page), cfg);
}

std::pair<double, Method> detect_cut(const Page& page, const SplitConfig& cfg, int page_index) {
    return detect_cut(PageContent(page), cfg, page_index);
}

}  // namespace pw
