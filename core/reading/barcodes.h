#pragma once
// Barcodes in a rendered page image, read with ZBar. Nothing here knows
// about PDF: the caller renders (render_page, zoom = dpi / 72) and converts.
//
// Threads: safe on several threads at once. Every call makes, uses and drops
// its own ZBar image scanner and image. ZBar's process-wide state was read in
// its source (Debian 0.23.92): reference counts behind one mutex that it
// initialises with pthread_once, and a verbosity level and two debug-dump
// buffers. The buffers are only written once the level is raised (nothing
// in Parcelwise raises it: never call zbar_set_verbosity here) or when one
// of ZBar's internal consistency checks fails, which also prints "WARNING:
// ... Assertion" to stderr: seen only in the DataBar decoder, on scanned
// pages, which is why DataBar is off.

#include <cstdint>
#include <string>
#include <vector>

#include "base/gray_image.h"
#include "base/rgb_image.h"

namespace pw {

// Luma (ITU-R BT.601 weights) of every pixel, rows packed (stride = width).
// An image whose sizes do not fit its pixels comes back empty.
GrayImage to_gray(const RgbImage& rgb);

// One symbol found in an image.
struct Barcode {
    // ZBar's own name for the symbology (zbar_get_symbol_name): "CODE-128",
    // "QR-Code", "EAN-13", "EAN-8", "CODE-39", "CODE-93", "I2/5", "Codabar",
    // "DataBar", "DataBar-Exp", "SQ-Code", ...
    std::string format;
    // The symbol's data bytes. A QR code's come as encoded (UTF-8 from
    // nearly every encoder) unless it names its encoding with an ECI, which
    // ZBar converts to UTF-8.
    std::string value;
    // Box around the points where ZBar located the symbol, in image pixels;
    // x1 and y1 are one past the last. For a linear code these are points on
    // the scan lines that read it, not the corners of the bars.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Barcode&) const = default;
};

// Every symbol ZBar reads in `img`, in ZBar's order, scanning every row and
// every column. ZBar's default symbologies but DataBar are on: EAN-13/EAN-8
// (UPC-A comes out as EAN-13 with a leading 0), Interleaved 2 of 5 (6
// digits or more), Codabar, Code 39, Code 93, Code 128, QR and SQ.
// Empty when nothing is found, and for malformed images (a side of zero or
// less, a stride shorter than a row, too few pixels); only running out of
// memory throws.
//
// Cost: 13 to 21 ms of CPU (as the shared build machine's load varied) for
// a 4 x 6 in label at 203 dpi (812 x 1218) holding two Code 128 and a QR
// code; bench/barcodes_bench.cpp measures it. Why not less: barcodes.cpp.
//
// ZBar merges symbols of the same symbology and value: two identical Code
// 128 barcodes on one image come back as one Barcode whose box spans both.
std::vector<Barcode> decode_barcodes(const GrayImage& img);

}  // namespace pw
