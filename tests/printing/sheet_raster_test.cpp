// Sheets streamed row by row for raster printers: the bitmap lands in its
// box, offset by the printable area's margins, stretched or copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sheet_raster.h"

namespace pw {
namespace {

struct Image {
    int w, h;
    std::vector<std::uint8_t> px;
    BitmapView view() const { return {w, h, w * 3, px.data()}; }
};

// An image whose pixel (x, y) is colour(x, y) = 0xRRGGBB.
template <class F>
Image make_image(int w, int h, F colour) {
    Image im{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = colour(x, y);
            std::uint8_t* p = im.px.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
        }
    return im;
}

// Each pixel distinct: (x, y) -> (10 * x, 10 * y, 7).
Image gradient(int w, int h) {
    return make_image(w, h, [](int x, int y) { return (10 * x) << 16 | (10 * y) << 8 | 7; });
}

std::vector<std::vector<int>> render(const SheetRaster& sheet) {
    std::vector<std::vector<int>> rows(std::size_t(sheet.height()));
    std::vector<std::uint8_t> buf(std::size_t(sheet.width()) * 3);
    for (int y = 0; y < sheet.height(); ++y) {
        sheet.row(y, buf.data());
        for (int x = 0; x < sheet.width(); ++x)
            rows[std::size_t(y)].push_back(buf[std::size_t(x) * 3] << 16 | buf[std::size_t(x) * 3 + 1] << 8 |
                                           buf[std::size_t(x) * 3 + 2]);
    }
    return rows;
}

constexpr int WHITE = 0xFFFFFF;
int rgb(int r, int g, int b) { return r << 16 | g << 8 | b; }

TEST(SheetRaster, BoxOfTheImageSizeIsAnExactCopyAtTheMarginOffset) {
    const Image im = gradient(5, 3);
    // Printable area starts at (4, 6) on a 20 x 15 sheet; box at (2, 1) in it.
    const auto rows = render(SheetRaster(im.view(), {2, 1, 7, 4}, 4, 6, 20, 15));
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 6 && x < 11 && y >= 7 && y < 10;
            const int want = inside ? rgb(10 * (x - 6), 10 * (y - 7), 7) : WHITE;
            ASSERT_EQ(rows[y][x], want) << x << "," << y;
        }
}

TEST(SheetRaster, EnlargingRepeatsPixelsAndShrinkingAverages) {
    const Image im = gradient(3, 2);
    const auto big = render(SheetRaster(im.view(), {0, 0, 6, 4}, 0, 0, 6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(big[y][x], rgb(10 * (x / 2), 10 * (y / 2), 7)) << x << "," << y;

    // A 4 x 2 checkerboard of black and white shrunk to 2 x 1: mid grey.
    const Image checker = make_image(4, 2, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFF : 0; });
    const auto small = render(SheetRaster(checker.view(), {0, 0, 2, 1}, 0, 0, 2, 1));
    EXPECT_EQ(small[0][0], rgb(128, 128, 128));
    EXPECT_EQ(small[0][1], rgb(128, 128, 128));

    // A thin black rule shrunk by three stays visible as grey.
    const Image rule = make_image(1, 6, [](int, int y) { return y == 1 ? 0 : 0xFFFFFF; });
    const auto shrunk = render(SheetRaster(rule.view(), {0, 0, 1, 2}, 0, 0, 1, 2));
    EXPECT_EQ(shrunk[0][0], rgb(170, 170, 170));
    EXPECT_EQ(shrunk[1][0], WHITE);
}

TEST(SheetRaster, ClipsWhateverFallsOffTheSheet) {
    const Image im = gradient(4, 4);
    // The box hangs over every edge of a 2 x 2 sheet: only its middle shows.
    const auto rows = render(SheetRaster(im.view(), {-1, -1, 3, 3}, 0, 0, 2, 2));
    EXPECT_EQ(rows[0][0], rgb(10, 10, 7));
    EXPECT_EQ(rows[1][1], rgb(20, 20, 7));
    // Entirely off the sheet, and an empty box: blank paper.
    for (const auto& sheet : {SheetRaster(im.view(), {0, 0, 4, 4}, 10, 10, 3, 3),
                              SheetRaster(im.view(), {2, 2, 2, 9}, 0, 0, 3, 3), SheetRaster(3, 3)})
        for (const auto& row : render(sheet))
            for (int v : row) EXPECT_EQ(v, WHITE);
}

}  // namespace
}  // namespace pw
