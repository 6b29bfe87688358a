#pragma once
// The bitmap a rendered page becomes. Kept out of document.h so that code
// which only moves pixels (the print job's device side, which is also built
// for Windows without MuPDF) can use it.

#include <cstdint>
#include <vector>

namespace pw {

// An RGB image, 3 bytes a pixel, rows top to bottom, `stride` bytes a row.
struct RgbImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace pw
