#pragma once
// Part of a page drawn in grey, for the barcode reader and the scanned-page
// profile.

#include "base/geometry.h"
#include "base/gray_image.h"
#include "pdf/document.h"

namespace pw {

// Draws `region` of the page in grey at `dpi` (anti-aliasing off when
// `antialias` is false); `origin`, when given, receives the page position of
// the image's top-left pixel. Throws pw::Error when it cannot be drawn.
GrayImage render_gray(const Page& page, const Rect& region, double dpi, bool antialias, Point* origin = nullptr);

}  // namespace pw
