#pragma once
// Where a page lands on a sheet: whether it is turned a quarter turn, the box
// it fills in the printable area, and how much of that area it covers.
//
// One rule for both sides of printing: the print job (device_job.cpp) plans
// each sheet from the page bitmap's size and draws into `box`; the print
// dialogs plan from the page's size in points and draw the preview from the
// exact box and `used`. So what a dialog shows is what the job prints.
//
// No Qt, no MuPDF; safe on any thread.

#include "print_device.h"

namespace pw {

struct SheetPlan {
    // Turned a quarter turn counter-clockwise before it is placed.
    bool turned = false;
    // The box in device pixels of the printable area (origin top-left, y
    // down), in real numbers: the preview draws this one.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The same box in whole pixels, as the job draws it: the size truncated,
    // an odd pixel of margin to the right or below.
    Box box;
    // The exact box's area as a percentage of the printable area's.
    double used = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// Plans a page of page_w x page_h (any unit: only the proportions count) on
// a printable area of area_w x area_h device pixels. With `auto_rotate` the
// page is turned when its orientation (landscape-or-square or not) differs
// from the area's. With `fit` it gets the largest box of its (turned)
// proportions, centred; without, or when the page has no area, the whole
// printable area, stretched. `used` is 0 for an area with no size.
SheetPlan plan_sheet(double page_w, double page_h, int area_w, int area_h, bool auto_rotate, bool fit);

}  // namespace pw
