#pragma once
// What the Windows tests print and what must arrive: shared by the program
// that prints under Wine and the Linux-side check of the queues' output.

#include <cstdint>

#include "base/rgb_image.h"

namespace pw::wintest {

// The queues of the CUPS test server (tests/printing/cups/start-cups.sh).
inline constexpr const char* THERMAL = "Thermal-4x6";
inline constexpr const char* OFFICE = "Office-A4";

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, YELLOW{255, 255, 0};
inline constexpr Rgb CYAN{0, 255, 255}, MAGENTA{255, 0, 255}, BLACK{0, 0, 0}, ORANGE{255, 128, 0};

// A bitmap of four flat quadrants. With no two quadrants alike and no
// colour the same with red and blue swapped, a sheet shows whether the
// bitmap arrived upright, unmirrored, turned the right way and in its colours.
inline RgbImage quadrants(int w, int h, Rgb top_left, Rgb top_right, Rgb bottom_left, Rgb bottom_right) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.stride = w * 3 + 5;  // rows with slack, as renderers hand them over
    img.pixels.assign(std::size_t(img.stride) * std::size_t(h), 0x7f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = y < h / 2 ? (x < w / 2 ? top_left : top_right) : (x < w / 2 ? bottom_left : bottom_right);
            std::uint8_t* p = img.pixels.data() + std::size_t(y) * std::size_t(img.stride) + std::size_t(x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return img;
}

// The two pages of the job sent to the office queue (A4 portrait):
// page 1 portrait, drawn as it is; page 2 landscape, so the job turns it a
// quarter turn counter-clockwise to fit the paper.
inline RgbImage office_page(int index) {
    return index == 0 ? quadrants(300, 450, RED, GREEN, BLUE, YELLOW)
                      : quadrants(450, 300, CYAN, MAGENTA, BLACK, ORANGE);
}

}  // namespace pw::wintest
