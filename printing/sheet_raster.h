#pragma once
// A printed sheet as rows of device pixels: white paper with one bitmap
// stretched into a box, the way a printer device context draws it. Backends
// that send rasters rather than drawing calls (CUPS) stream a sheet row by
// row from this, so no sheet-sized buffer is ever held.
//
// Stretching averages the source pixels each device pixel covers (a box
// filter): a shrink keeps thin rules as grey rather than dropping them, an
// enlargement repeats pixels, and a box of the bitmap's own size copies it
// exactly.

#include <cstdint>
#include <vector>

#include "print_device.h"

namespace pw {

class SheetRaster {
public:
    // A sheet of sheet_w x sheet_h pixels; `box` is relative to the printable
    // area, whose top-left corner lies at (area_x, area_y) on the sheet.
    // Whatever falls outside the sheet is clipped. The image must outlive
    // this object.
    SheetRaster(const BitmapView& image, const Box& box, int area_x, int area_y, int sheet_w, int sheet_h);
    // A blank sheet.
    SheetRaster(int sheet_w, int sheet_h);

    int width() const { return sheet_w_; }
    int height() const { return sheet_h_; }
    // Writes sheet row y (0 <= y < height) as width() RGB pixels into `out`.
    void row(int y, std::uint8_t* out) const;

private:
    struct Taps {
        std::vector<int> first;      // per output pixel: first source index
        std::vector<int> count;      // per output pixel: how many source pixels
        std::vector<float> weights;  // per output pixel, `count` weights summing to 1
        std::vector<int> offset;     // per output pixel: start in `weights`
    };
    static Taps make_taps(int src, int dst, int visible_from, int visible_to);

    BitmapView image_{};
    int sheet_w_ = 0, sheet_h_ = 0;
    int left_ = 0, top_ = 0;         // sheet position of the box's top-left corner
    int col_from_ = 0, col_to_ = 0;  // box columns that land on the sheet
    int row_from_ = 0, row_to_ = 0;  // box rows that land on the sheet
    bool identity_ = false;          // box is the image's size: plain copy
    Taps cols_, rows_;
    mutable std::vector<float> acc_;
};

}  // namespace pw
