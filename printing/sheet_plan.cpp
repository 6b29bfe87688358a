#include "sheet_plan.h"

#include <algorithm>

namespace pw {
namespace {

// Halves rounded down, also for a negative margin (a box wider than the area
// cannot come out of the fit, but the rule stays whole).
long long floor_half(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

SheetPlan plan_sheet(double page_w, double page_h, int area_w, int area_h, bool auto_rotate, bool fit) {
    SheetPlan p;
    p.turned = auto_rotate && (page_w >= page_h) != (area_w >= area_h);
    const double sw = p.turned ? page_h : page_w;
    const double sh = p.turned ? page_w : page_h;
    const double aw = area_w, ah = area_h;

    if (fit && sw > 0 && sh > 0) {
        const double scale = std::min(aw / sw, ah / sh);
        const double bw = sw * scale, bh = sh * scale;
        p.x0 = (aw - bw) / 2;
        p.y0 = (ah - bh) / 2;
        p.x1 = p.x0 + bw;
        p.y1 = p.y0 + bh;
        // Truncated, not rounded: the box never spills past the area, and
        // the bitmap the job hands over keeps whole-pixel edges.
        const long long w = static_cast<long long>(bw), h = static_cast<long long>(bh);
        const long long x = floor_half(area_w - w), y = floor_half(area_h - h);
        p.box = {int(x), int(y), int(x + w), int(y + h)};
    } else {
        p.x1 = aw;
        p.y1 = ah;
        p.box = {0, 0, area_w, area_h};
    }
    const double area = aw * ah;
    p.used = area > 0 ? p.width() * p.height() / area * 100.0 : 0.0;
    return p;
}

}  // namespace pw
