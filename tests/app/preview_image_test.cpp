// The image steps of the print previews: the quarter turn matches the
// print job's, and the resize is a true Lanczos filter (exact size, flat
// areas kept, fine detail averaged rather than dropped, the ringing of a
// windowed sinc at edges).

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>

#include "base/errors.h"
#include "dialogs/preview_image.h"

namespace pw::app {
namespace {

QImage grey_image(int w, int h, const std::function<int(int, int)>& level) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = level(x, y);
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

TEST(PreviewImage, QuarterTurnPutsTheTopEdgeOnTheLeft) {
    // 3 x 2: each pixel its own colour.
    QImage img(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.setPixel(x, y, qRgb(x * 80, y * 200, 7));
    const QImage t = turn_quarter_ccw(img);
    ASSERT_EQ(t.size(), QSize(2, 3));
    // Source (x, y) lands at (y, width - 1 - x): the top-right corner goes
    // to the top-left, the top-left corner to the bottom-left.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(t.pixel(y, 2 - x), img.pixel(x, y)) << x << "," << y;
}

TEST(PreviewImage, ResizeGivesTheExactSizeAndKeepsFlatColour) {
    const QImage flat = grey_image(97, 61, [](int, int) { return 140; });
    for (const QSize size : {QSize(10, 7), QSize(200, 130), QSize(30, 300), QSize(97, 200)}) {
        const QImage out = resize_lanczos(flat, size.width(), size.height());
        ASSERT_EQ(out.size(), size);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                ASSERT_NEAR(qRed(p), 140, 1) << x << "," << y;
                ASSERT_EQ(qAlpha(p), 255);
            }
    }
    EXPECT_THROW(resize_lanczos(flat, 0, 10), Error);
}

TEST(PreviewImage, ResizeToTheSameSizeKeepsEveryPixel) {
    // Near-black pixels beside bright ones, where a filtered copy would let
    // the negative lobes wrap around to white.
    const QImage busy = grey_image(37, 23, [](int x, int y) { return (x * 53 + y * 17) % 256; });
    EXPECT_EQ(resize_lanczos(busy, 37, 23), busy);
}

TEST(PreviewImage, ShrinkingAveragesFineDetailInsteadOfDroppingIt) {
    // One-pixel black and white columns, shrunk four times: every output
    // pixel covers both, so all come out mid grey. Picking source pixels
    // would give pure black or white.
    const QImage stripes = grey_image(200, 40, [](int x, int) { return x % 2 ? 255 : 0; });
    const QImage out = resize_lanczos(stripes, 50, 10);
    // The outermost columns see the edge pixel repeated, so they lean to it.
    for (int x = 2; x < out.width() - 2; ++x) EXPECT_NEAR(qGray(out.pixel(x, 5)), 128, 4) << x;
}

TEST(PreviewImage, EnlargingAnEdgeRingsAsAWindowedSincDoes) {
    // A step from dark to light grey, enlarged: Lanczos lobes dip below the
    // dark side and rise above the light side next to the edge; linear or
    // box filters never leave the range of their inputs.
    const QImage step = grey_image(20, 4, [](int x, int) { return x < 10 ? 64 : 192; });
    const QImage out = resize_lanczos(step, 160, 4);
    int lo = 255, hi = 0;
    for (int x = 0; x < out.width(); ++x) {
        lo = std::min(lo, qGray(out.pixel(x, 2)));
        hi = std::max(hi, qGray(out.pixel(x, 2)));
    }
    EXPECT_LT(lo, 60);
    EXPECT_GT(hi, 196);
    // Far from the edge the levels are untouched.
    EXPECT_NEAR(qGray(out.pixel(5, 2)), 64, 1);
    EXPECT_NEAR(qGray(out.pixel(155, 2)), 192, 1);
}

}  // namespace
}  // namespace pw::app
