/*
 * Produces a sheet one RGB row at a time, white except where an image scaled into a box covers it.
 * The constructor clips the box to the sheet and, unless image and box match in size, works out
 * which source pixels feed each visible column and row, and with what weight; row() then only
 * copies or sums. The image's pixels are not copied, so they must outlive the raster. Scaled rows
 * share the buffer acc_, so although row() is const, one object must not serve two threads at
 * once.
 */
#include "sheet_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pw {

SheetRaster::SheetRaster(int sheet_w, int sheet_h) : sheet_w_(std::max(0, sheet_w)), sheet_h_(std::max(0, sheet_h)) {}

SheetRaster::SheetRaster(const BitmapView& image, const Box& box, int area_x, int area_y, int sheet_w, int sheet_h)
    : SheetRaster(sheet_w, sheet_h) {
    const int bw = box.width(), bh = box.height();
    // image_.rgb stays null here, which row() takes as a blank sheet.
    if (bw <= 0 || bh <= 0 || image.width <= 0 || image.height <= 0 || !image.rgb) return;
    image_ = image;
    left_ = area_x + box.x0;
    top_ = area_y + box.y0;
    // The visible range in box coordinates: with left_ -10, a box 100 wide and a sheet 50 wide,
    // columns 10 to 60 remain. A box wholly off the sheet gives an empty range.
    col_from_ = std::clamp(-left_, 0, bw);
    col_to_ = std::clamp(sheet_w_ - left_, col_from_, bw);
    row_from_ = std::clamp(-top_, 0, bh);
    row_to_ = std::clamp(sheet_h_ - top_, row_from_, bh);
    identity_ = bw == image.width && bh == image.height;
    if (!identity_ && col_from_ < col_to_ && row_from_ < row_to_) {
        cols_ = make_taps(image.width, bw, col_from_, col_to_);
        rows_ = make_taps(image.height, bh, row_from_, row_to_);
        acc_.resize(std::size_t(col_to_ - col_from_) * 3);
    }
}

SheetRaster::Taps SheetRaster::make_taps(int src, int dst, int visible_from, int visible_to) {
    Taps t;
    const double scale = double(src) / double(dst);
    for (int j = visible_from; j < visible_to; ++j) {
        // Output pixel j covers [a, b) in source pixels.
        const double a = j * scale, b = (j + 1) * scale;
        const int i0 = std::clamp(int(std::floor(a)), 0, src - 1);
        const int i1 = std::clamp(int(std::ceil(b)), i0 + 1, src);
        t.first.push_back(i0);
        t.offset.push_back(int(t.weights.size()));
        double sum = 0.0;
        const std::size_t start = t.weights.size();
        for (int i = i0; i < i1; ++i) {
            // The weight is the overlap of source pixel i with [a, b). Shrinking 3 pixels to 2,
            // output 0 covers [0, 1.5) and gets 1 and 0.5, which become 2/3 and 1/3 once divided
            // by their sum.
            const double w = std::max(0.0, std::min(b, double(i + 1)) - std::max(a, double(i)));
            t.weights.push_back(float(w));
            sum += w;
        }
        const int n = int(t.weights.size() - start);
        if (sum <= 0.0) {  // a sliver past the last pixel: take that pixel
            std::fill(t.weights.begin() + std::ptrdiff_t(start), t.weights.end(), 0.0f);
            t.weights[start] = 1.0f;
        } else {
            for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] = float(t.weights[k] / sum);
        }
        t.count.push_back(n);
    }
    return t;
}

void SheetRaster::row(int y, std::uint8_t* out) const {
    std::memset(out, 255, std::size_t(sheet_w_) * 3);
    if (!image_.rgb || col_from_ >= col_to_) return;
    const int j = y - top_;
    if (j < row_from_ || j >= row_to_) return;
    std::uint8_t* dst = out + std::size_t(left_ + col_from_) * 3;
    const int visible = col_to_ - col_from_;

    if (identity_) {
        const std::uint8_t* src = image_.rgb + std::size_t(j) * std::size_t(image_.stride) + std::size_t(col_from_) * 3;
        std::memcpy(dst, src, std::size_t(visible) * 3);
        return;
    }

    std::fill(acc_.begin(), acc_.end(), 0.0f);
    // The taps start at the first visible row, not at the top of the box.
    const int r = j - row_from_;
    for (int k = 0; k < rows_.count[r]; ++k) {
        const float wv = rows_.weights[std::size_t(rows_.offset[r] + k)];
        if (wv == 0.0f) continue;
        const std::uint8_t* src = image_.rgb + std::size_t(rows_.first[r] + k) * std::size_t(image_.stride);
        float* a = acc_.data();
        for (int c = 0; c < visible; ++c, a += 3) {
            const std::uint8_t* p = src + std::size_t(cols_.first[c]) * 3;
            const float* w = cols_.weights.data() + cols_.offset[c];
            float s0 = 0, s1 = 0, s2 = 0;
            for (int t = 0; t < cols_.count[c]; ++t, p += 3) {
                s0 += w[t] * p[0];
                s1 += w[t] * p[1];
                s2 += w[t] * p[2];
            }
            a[0] += wv * s0;
            a[1] += wv * s1;
            a[2] += wv * s2;
        }
    }
    // The cast truncates, so adding 0.5 rounds to nearest; the clamp keeps full white, 255.5 by
    // then, at 255.
    for (std::size_t i = 0; i < acc_.size(); ++i) dst[i] = std::uint8_t(std::clamp(acc_[i] + 0.5f, 0.0f, 255.0f));
}

}  // namespace pw
