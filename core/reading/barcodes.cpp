#include "reading/barcodes.h"

#include <zbar.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "base/gray_image.h"

namespace pw {
// Compiled as C++, zbar.h puts its C API inside namespace zbar.
using namespace zbar;

namespace {

struct ScannerDrop {
    void operator()(zbar_image_scanner_t* s) const noexcept { zbar_image_scanner_destroy(s); }
};
struct ImageDrop {
    void operator()(zbar_image_t* i) const noexcept { zbar_image_destroy(i); }
};

// Rows of `width` pixels each `stride` apart, `height` of them, inside
// `size` bytes; computed in 64 bits so hostile sizes cannot wrap.
bool fits(int width, int height, int stride, int bytes_per_pixel, std::size_t size) {
    if (width <= 0 || height <= 0) return false;
    const std::int64_t row = std::int64_t(width) * bytes_per_pixel;
    if (stride < row) return false;
    return std::int64_t(stride) * (height - 1) + row <= std::int64_t(size);
}

}  // namespace

GrayImage to_gray(const RgbImage& rgb) {
    if (!fits(rgb.width, rgb.height, rgb.stride, 3, rgb.pixels.size())) return {};
    GrayImage g;
    g.width = rgb.width;
    g.height = rgb.height;
    g.stride = rgb.width;
    g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
    for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* s = rgb.pixels.data() + std::size_t(y) * std::size_t(rgb.stride);
        std::uint8_t* d = g.pixels.data() + std::size_t(y) * std::size_t(g.width);
        // 77 + 150 + 29 = 256, so white stays 255 and black 0.
        for (int x = 0; x < g.width; ++x, s += 3) d[x] = std::uint8_t((77 * s[0] + 150 * s[1] + 29 * s[2] + 128) >> 8);
    }
    return g;
}

std::vector<Barcode> decode_barcodes(const GrayImage& img) {
    if (!fits(img.width, img.height, img.stride, 1, img.pixels.size())) return {};

    // ZBar reads a packed plane ("Y800" has no stride).
    const std::uint8_t* plane = img.pixels.data();
    std::vector<std::uint8_t> packed;
    if (img.stride != img.width) {
        packed.resize(std::size_t(img.width) * std::size_t(img.height));
        for (int y = 0; y < img.height; ++y)
            std::memcpy(packed.data() + std::size_t(y) * std::size_t(img.width),
                        img.pixels.data() + std::size_t(y) * std::size_t(img.stride), std::size_t(img.width));
        plane = packed.data();
    }

    std::unique_ptr<zbar_image_scanner_t, ScannerDrop> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDrop> image(zbar_image_create());
    if (!scanner || !image) throw std::bad_alloc();
    // ZBar's default symbologies. Switching every one on cost no time but
    // also turns on UPC-A and ISBN-13, under whose names ZBar then reports
    // some EAN-13 symbols; keeping only Code 128 and QR saved 10 to 15% of
    // the time, too little to stop reading the EAN or Code 39 a label may
    // carry.
    //
    // Every column (X density) and every row (Y density). Rows read upright
    // linear codes, columns those turned on their side; the QR finder needs
    // both. Measured on 4 x 6 in labels at 203 dpi with QR codes painted
    // module by module: a density of 2 took about 60% of the time but
    // missed QR codes that every line read (modules of 0.9, 1.2 and 1.6 pt,
    // where anti-aliased seams between the squares make the pattern
    // fragile). A missed symbol costs more than a few milliseconds.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_X_DENSITY, 1);
    // GS1 DataBar is for groceries, not parcels, and its decoder's own
    // consistency check fails on scanned order pages (a grey page at 203
    // dpi), printing "WARNING: decoder/databar.c ... Assertion" lines to
    // stderr in the middle of the program's output.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_DATABAR, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_DATABAR_EXP, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 1);
    // A QR code's bytes as they were encoded. Without an ECI, ZBar would
    // otherwise guess the text's encoding trying Shift-JIS first, and the
    // UTF-8 of a name like "São Paulo" comes out as Japanese.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(img.width), unsigned(img.height));
    // Borrowed: no clean-up handler, the plane outlives the image.
    zbar_image_set_data(image.get(), plane, std::size_t(img.width) * std::size_t(img.height), nullptr);
    if (zbar_scan_image(scanner.get(), image.get()) <= 0) return {};

    std::vector<Barcode> found;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s; s = zbar_symbol_next(s)) {
        Barcode b;
        b.format = zbar_get_symbol_name(zbar_symbol_get_type(s));
        b.value.assign(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
        const unsigned n = zbar_symbol_get_loc_size(s);
        if (n > 0) {
            int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
            for (unsigned k = 0; k < n; ++k) {
                const int x = zbar_symbol_get_loc_x(s, k), y = zbar_symbol_get_loc_y(s, k);
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
            b.x0 = x0;
            b.y0 = y0;
            b.x1 = x1;
            b.y1 = y1;
        }
        found.push_back(std::move(b));
    }
    return found;
}

}  // namespace pw
