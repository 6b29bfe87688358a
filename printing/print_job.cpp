#include "print_job.h"

#include "pdf/document.h"
#include "base/errors.h"

namespace pw {

int print_pdf_on(PrintDevice& device, const std::string& path, const std::string& printer, int copies, int dpi,
                 bool auto_rotate, bool fit, const PrintProgress& progress, const PrintCancel& cancel,
                 bool dry_run) {
    if (dpi < 1) throw Error("Cannot print at " + std::to_string(dpi) + " dpi.");
    // Outlives the device job below, so it is closed after the device is let go.
    const Document doc = Document::open(path);
    const int pages = doc.page_count();
    if (pages == 0) return 0;  // no device, no job

    return print_pages_on(
        device, printer, pages,
        TargetedPageSource([&](int index, const DeviceTarget& target) {
            const PageDrawing drawing = page_drawing(dpi, target.dpi_x, target.dpi_y);
            const Page page(doc, index);
            return render_page(page, drawing.dpi_x / 72.0, drawing.dpi_y / 72.0);
        }),
        copies, auto_rotate, fit, progress, cancel, dry_run);
}

PageDrawing page_drawing(int dpi, int device_dpi_x, int device_dpi_y) {
    const bool low = device_dpi_x > 0 && device_dpi_y > 0 && device_dpi_x <= CRISP_MAX_DPI &&
                     device_dpi_y <= CRISP_MAX_DPI;
    if (!low) return {double(dpi), double(dpi)};
    return {double(device_dpi_x), double(device_dpi_y)};
}

int print_pdf(const std::string& path, const std::string& printer, int copies, int dpi, bool auto_rotate, bool fit,
              const PrintProgress& progress, const PrintCancel& cancel, bool dry_run) {
    PrintBackend* backend = print_backend();
    if (!backend) {
        // Nothing to print with; an empty document still needs no printer.
        if (Document::open(path).page_count() == 0) return 0;
        throw Error("Printing is not available on this system.");
    }
    const auto device = backend->new_device();
    return print_pdf_on(*device, path, printer, copies, dpi, auto_rotate, fit, progress, cancel, dry_run);
}

}  // namespace pw
