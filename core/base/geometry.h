#pragma once
// Plain geometry in PDF points. Page rectangles have their origin at the
// top-left corner with y growing downwards, as MuPDF reports them after
// /Rotate and the CropBox are applied.

#include <algorithm>

namespace pw {

struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double w = 0.0;
    double h = 0.0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double area() const { return is_empty() ? 0.0 : width() * height(); }
    bool is_empty() const { return x0 >= x1 || y0 >= y1; }
    Size size() const { return {width(), height()}; }

    Rect intersect(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // Union of two boxes; an empty box contributes nothing.
    Rect unite(const Rect& o) const {
        if (is_empty()) return o;
        if (o.is_empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace pw
