// The picture a scanned page is made of, taken as the file holds it. Drawing
// the page would inflate the picture once for every resolution asked for
// (the small profile, then the barcode regions); read once at its own
// resolution it serves both, at about half the cost.
#include "reading/scan_picture.h"

#include <algorithm>
#include <cmath>

#include "pdf/doc_handles.h"

namespace pw {
namespace {

// Plain struct: fz_new_derived_device allocates it with calloc.
struct PicDev {
    fz_device super;
    fz_image* image;
    fz_matrix ctm;
    float area;
};

void keep_largest(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
    auto* d = reinterpret_cast<PicDev*>(dev);
    const fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
    const float area = (r.x1 - r.x0) * (r.y1 - r.y0);
    if (area <= d->area) return;
    fz_drop_image(ctx, d->image);
    d->image = fz_keep_image(ctx, img);
    d->ctm = ctm;
    d->area = area;
}

}  // namespace

std::optional<ScanPicture> scan_picture(const Page& page) {
    fz_page* p = mu::handle(page);
    fz_image* image = nullptr;
    fz_matrix ctm = fz_identity;
    mu::guard([&]() noexcept {
        fz_context* ctx = mu::ctx();  // the name fz_new_derived_device expects
        PicDev* dev = fz_new_derived_device(ctx, PicDev);
        dev->super.fill_image = keep_largest;
        fz_try(ctx) {
            fz_run_page_contents(ctx, p, &dev->super, fz_identity, nullptr);
            fz_close_device(ctx, &dev->super);
        }
        fz_always(ctx) {
            image = dev->image;
            ctm = dev->ctm;
            fz_drop_device(ctx, &dev->super);
        }
        fz_catch(ctx) {
            fz_drop_image(ctx, image);
            image = nullptr;
            fz_rethrow(ctx);
        }
    });
    if (!image) return std::nullopt;
    // A picture declaring more pixels than a page may be drawn with is not
    // decoded whole (MuPDF would allocate all of them, whatever the file
    // holds): the page is then read from a drawing, which MuPDF subsamples.
    if (double(image->w) * double(image->h) > double(RENDER_PIXEL_BUDGET)) {
        mu::guard([&]() noexcept { fz_drop_image(mu::ctx(), image); });
        return std::nullopt;
    }
    // Upright and not mirrored: pixel rows run down the page.
    if (std::abs(ctm.b) > 1e-3f || std::abs(ctm.c) > 1e-3f || ctm.a <= 0 || ctm.d <= 0) {
        mu::guard([&]() noexcept { fz_drop_image(mu::ctx(), image); });
        return std::nullopt;
    }

    fz_pixmap* gray = nullptr;
    const bool ok = mu::try_guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_pixmap* pix = nullptr;
        fz_var(pix);
        fz_try(c) {
            pix = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
            if (fz_pixmap_colorspace(c, pix) == fz_device_gray(c) && !fz_pixmap_alpha(c, pix))
                gray = fz_keep_pixmap(c, pix);
            else
                gray = fz_convert_pixmap(c, pix, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
        }
        fz_always(c) {
            fz_drop_pixmap(c, pix);
            fz_drop_image(c, image);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
    if (!ok || !gray) return std::nullopt;
    const mu::PixmapPtr owner(gray);
    fz_context* c = mu::ctx();
    ScanPicture out;
    out.placed = mu::to_rect(fz_transform_rect(fz_unit_rect, ctm));
    out.gray.width = fz_pixmap_width(c, gray);
    out.gray.height = fz_pixmap_height(c, gray);
    out.gray.stride = out.gray.width;
    const int stride = fz_pixmap_stride(c, gray);
    const unsigned char* s = fz_pixmap_samples(c, gray);
    if (out.gray.width <= 0 || out.gray.height <= 0 || fz_pixmap_components(c, gray) != 1) return std::nullopt;
    out.gray.pixels.resize(std::size_t(out.gray.width) * std::size_t(out.gray.height));
    for (int y = 0; y < out.gray.height; ++y)
        std::copy_n(s + std::size_t(y) * std::size_t(stride), std::size_t(out.gray.width),
                    out.gray.pixels.data() + std::size_t(y) * std::size_t(out.gray.width));
    return out;
}

}  // namespace pw
