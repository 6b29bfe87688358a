#include "dialogs/preview_image.h"

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/errors.h"

namespace pw::app {

namespace {

struct PixmanUnref {
    void operator()(pixman_image_t* p) const noexcept {
        if (p) pixman_image_unref(p);
    }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// QImage's RGB32 is 0xffRRGGBB in native byte order, which pixman calls
// x8r8g8b8 (read) and a8r8g8b8 (written with an opaque alpha byte, as
// QImage requires it).
PixmanImage wrap(QImage& image, pixman_format_code_t format) {
    return PixmanImage(pixman_image_create_bits(format, image.width(), image.height(),
                                                reinterpret_cast<std::uint32_t*>(image.bits()),
                                                int(image.bytesPerLine())));
}

}  // namespace

QImage to_qimage(const RgbImage& rgb) {
    const QImage wrapped(rgb.pixels.data(), rgb.width, rgb.height, rgb.stride, QImage::Format_RGB888);
    return wrapped.convertToFormat(QImage::Format_RGB32);
}

QImage turn_quarter_ccw(const QImage& image) {
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    QImage out(h, w, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        // Source (x, y) lands at (y, w - 1 - x).
        for (int x = 0; x < w; ++x) reinterpret_cast<QRgb*>(out.scanLine(w - 1 - x))[y] = row[x];
    }
    return out;
}

QImage resize_lanczos(const QImage& image, int w, int h) {
    if (w < 1 || h < 1) throw Error("Cannot resize an image to " + std::to_string(w) + " x " + std::to_string(h) + ".");
    QImage src = image.convertToFormat(QImage::Format_RGB32);
    if (src.isNull() || src.width() < 1 || src.height() < 1) throw Error("There is no image to resize.");
    // At its own size a Lanczos resize is the image itself. pixman would
    // sample half a filter phase off there, and its unscaled path lets the
    // negative lobes wrap around (a black pixel beside a bright one came out
    // white), so it is not asked.
    if (src.width() == w && src.height() == h) return src;
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) throw Error("Out of memory for the preview.");

    const PixmanImage s = wrap(src, PIXMAN_x8r8g8b8);
    const PixmanImage d = wrap(out, PIXMAN_a8r8g8b8);
    if (!s || !d) throw Error("The preview image could not be prepared.");

    // The transform maps destination pixels to source pixels.
    const double sx = double(src.width()) / w;
    const double sy = double(src.height()) / h;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(s.get(), &t);
    pixman_image_set_repeat(s.get(), PIXMAN_REPEAT_PAD);

    // Shrinking samples the source through a Lanczos3 window stretched to
    // the destination pixel's footprint (scale = source pixels per
    // destination pixel); enlarging reconstructs between source pixels with
    // Lanczos3 and samples at points.
    auto kernels = [](double scale) {
        return scale > 1.0 ? std::pair{PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS3}
                           : std::pair{PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_IMPULSE};
    };
    const auto [rx, kx] = kernels(sx);
    const auto [ry, ky] = kernels(sy);
    constexpr int SUBSAMPLE_BITS = 4;  // 16 filter phases per source pixel
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n, pixman_double_to_fixed(std::max(sx, 1.0)),
                                                                        pixman_double_to_fixed(std::max(sy, 1.0)), rx,
                                                                        ry, kx, ky, SUBSAMPLE_BITS, SUBSAMPLE_BITS);
    if (!params) throw Error("Out of memory for the preview.");
    const bool set = pixman_image_set_filter(s.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    std::free(params);
    if (!set) throw Error("The preview filter could not be set.");

    pixman_image_composite32(PIXMAN_OP_SRC, s.get(), nullptr, d.get(), 0, 0, 0, 0, 0, 0, w, h);
    return out;
}

}  // namespace pw::app
