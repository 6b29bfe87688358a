/*
 * Turns display readings into scale factors and a window rectangle by pure arithmetic, with no
 * state and no desktop calls.
 */
#include "platform/shell_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/text_util.h"

namespace pw::app {

double dpi_scale_from(int dpi) {
    if (dpi <= 0) return 1.0;
    // 120 dpi gives 1.25; 72 dpi would give 0.75 and is raised to 1.0.
    return std::max(1.0, dpi / 96.0);
}

std::optional<double> point_scale_for(double ui) {
    if (ui > 1.01) return ui * 96.0 / 72.0;
    return std::nullopt;
}

int scaled_px(double n, double ui) { return int(round_half_even(n * ui)); }

std::pair<int, int> work_area_or(std::optional<std::pair<int, int>> reading, int fallback_w, int fallback_h) {
    if (reading && reading->first > 200 && reading->second > 200) return *reading;
    return {fallback_w, fallback_h};
}

// At scale 1 a 1366x768 area gives a 1280x704 window (768 - 64 limits the height) at x = 43, y =
// 21, with a minimum of 1000x640.
WindowGeometry window_geometry(double ui, int area_w, int area_h) {
    WindowGeometry g;
    g.w = std::min(scaled_px(1280, ui), area_w - scaled_px(24, ui));
    g.h = std::min(scaled_px(820, ui), area_h - scaled_px(64, ui));
    // Floor division, so a window larger than the area would start at 0.
    g.x = std::max(0, int(std::floor((area_w - g.w) / 2.0)));
    g.y = std::max(0, int(std::floor((area_h - g.h) / 3.0)));
    g.min_w = std::min(scaled_px(1000, ui), g.w);
    g.min_h = std::min(scaled_px(640, ui), g.h);
    return g;
}

}  // namespace pw::app
