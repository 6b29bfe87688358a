// Part of a page drawn in grey for the barcode reader and the scanned-page
// profile. Grey needs a third of the memory of RGB and is what the reader
// takes; anti-aliasing off draws bars and QR modules as a 1-bit thermal
// printer prints them, without the faint seams between squares painted one
// by one that make ZBar miss some QR codes.
#include "pdf/gray_render.h"

#include <cmath>
#include <string>

#include "base/gray_image.h"
#include "pdf/doc_handles.h"

namespace pw {

GrayImage render_gray(const Page& page, const Rect& region, double dpi, bool antialias, Point* origin) {
    const std::string& path = page.document().path();
    const std::string which = "page " + std::to_string(page.index() + 1);
    const double z = dpi / 72.0;
    const double w = std::ceil(region.width() * z), h = std::ceil(region.height() * z);
    if (!(w >= 1 && h >= 1) || w * h > double(RENDER_PIXEL_BUDGET))
        throw Error::in_file(path, which + " is too large to draw at " + std::to_string(std::lround(dpi)) + " dpi");

    fz_page* p = mu::handle(page);
    const fz_matrix ctm = fz_scale(float(z), float(z));
    const fz_irect box = fz_round_rect(fz_transform_rect(mu::to_fz(region), ctm));
    if (origin) *origin = {box.x0 / z, box.y0 / z};
    GrayImage img;
    img.width = std::max(0, box.x1 - box.x0);
    img.height = std::max(0, box.y1 - box.y0);
    img.stride = img.width;
    img.pixels.assign(std::size_t(img.width) * std::size_t(img.height), 255);  // white paper
    if (img.pixels.empty()) return img;

    unsigned char* samples = img.pixels.data();
    const int aa = antialias ? 8 : 0;
    try {
        mu::guard([&]() noexcept {
            fz_context* c = mu::ctx();
            // The level is the context's, and the context is this thread's:
            // set for this drawing only.
            const int old_aa = fz_aa_level(c);
            fz_pixmap* pix = nullptr;
            fz_device* dev = nullptr;
            fz_var(pix);
            fz_var(dev);
            fz_try(c) {
                fz_set_aa_level(c, aa);
                pix = fz_new_pixmap_with_bbox_and_data(c, fz_device_gray(c), box, nullptr, 0, samples);
                dev = fz_new_draw_device(c, fz_identity, pix);
                fz_run_page(c, p, dev, ctm, nullptr);
                fz_close_device(c, dev);
            }
            fz_always(c) {
                fz_drop_device(c, dev);
                fz_drop_pixmap(c, pix);
                fz_set_aa_level(c, old_aa);
            }
            fz_catch(c) { fz_rethrow(c); }
        });
    } catch (const Error& e) {
        throw Error::in_file(path, which + " could not be drawn (" + e.what() + ")");
    }
    return img;
}

}  // namespace pw
