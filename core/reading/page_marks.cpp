#include "reading/page_marks.h"

#include <cmath>

#include "base/text_norm.h"
#include "reading/page_content.h"
#include "settings.h"

namespace pw {
namespace {

constexpr double EPS = COORD_SLACK;

bool has_nan(const Rect& r) { return std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1); }

// A box that can be shown: not empty, and made of numbers.
bool usable(const Rect& r) { return !has_nan(r) && !r.is_empty(); }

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

std::vector<Rect> _content_rects(const Page& page, const std::optional<Rect>& clip) {
    return _content_rects(PageContent(page), clip);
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

std::vector<RuleCandidate> _full_width_lines(const Page& page, const SplitConfig& cfg) {
    return _full_width_lines(PageContent(page), cfg);
}

}  // namespace pw
