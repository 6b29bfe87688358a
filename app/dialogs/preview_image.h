#pragma once
// Image steps of the print previews: a rendered page as a QImage, the print
// job's quarter turn, and a resize to an exact size with a Lanczos filter.

#include <QImage>

#include "pdf/document.h"

namespace pw::app {

// A copy of a rendered page in the format the canvas paints fastest (RGB32).
QImage to_qimage(const RgbImage& rgb);

// A quarter turn counter-clockwise, as the print job turns a page: the top
// edge ends on the left, width and height swap, pixels move unchanged.
QImage turn_quarter_ccw(const QImage& image);

// `image` resized to exactly w x h pixels (both at least 1) with pixman's
// separable convolution and a Lanczos3 kernel: a windowed sinc over three
// source pixels each side when enlarging, over three destination pixels'
// worth of source when shrinking, so thin rules stay visible as grey instead
// of dropping out. Edges repeat the border pixels. Any aspect change is
// allowed (a page stretched over the whole paper). Throws pw::Error when
// pixman cannot take the image.
QImage resize_lanczos(const QImage& image, int w, int h);

}  // namespace pw::app
