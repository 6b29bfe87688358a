#pragma once
// The arithmetic of the window's size, place and display scale, kept apart
// from the desktop readings so that every case can be checked on any system.

#include <optional>
#include <utility>

namespace pw::app {

// Display scale from a dots-per-inch reading: never below 1.0; a reading of
// 0 (unknown) gives 1.0.
double dpi_scale_from(int dpi);

// Fonts are given in points; above a scale of 1.01 they are laid out at
// ui x 96/72 pixels a point, below it the toolkit's own point scale stays.
std::optional<double> point_scale_for(double ui);

// n x ui rounded halves to even: every scaled pixel size goes through it.
int scaled_px(double n, double ui);

// The work area if the desktop's reading is plausible (more than 200 px in
// both directions), else the fallback size (the screen's).
std::pair<int, int> work_area_or(std::optional<std::pair<int, int>> reading, int fallback_w, int fallback_h);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int min_w = 0;
    int min_h = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// Size within the work area, centred across it and a third of the spare
// height from its top, with a minimum size no larger than the window.
WindowGeometry window_geometry(double ui, int area_w, int area_h);

}  // namespace pw::app
