#pragma once
// A grey image in memory: what the barcode reader takes and the scanned-page
// profile is measured on.

#include <cstdint>
#include <vector>

namespace pw {

// 8-bit grey, rows top to bottom, `stride` bytes apart.
struct GrayImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace pw
