#include "print_job.h"

#include "base/errors.h"
#include "pdf/document.h"

namespace pw {

int print_pdf_on(PrintDevice& device, const PrintRequest& request) {
    const int dpi = request.dpi;
    if (dpi < 1) throw Error("Cannot print at " + std::to_string(dpi) + " dpi.", {}, ErrorCode::Print);
    // Outlives the device job below, so it is closed after the device is let go.
    const Document doc = Document::open(request.file);
    const int pages = doc.page_count();
    if (pages == 0) return 0;  // no device, no job

    return print_pages_on(device, request, pages, TargetedPageSource([&](int index, const DeviceTarget& target) {
                              const PageDrawing drawing = page_drawing(dpi, target.dpi_x, target.dpi_y);
                              const Page page(doc, index);
                              return render_page(page, drawing.dpi_x / 72.0, drawing.dpi_y / 72.0);
                          }));
}

PageDrawing page_drawing(int dpi, int device_dpi_x, int device_dpi_y) {
    const bool low =
        device_dpi_x > 0 && device_dpi_y > 0 && device_dpi_x <= CRISP_MAX_DPI && device_dpi_y <= CRISP_MAX_DPI;
    if (!low) return {double(dpi), double(dpi)};
    return {double(device_dpi_x), double(device_dpi_y)};
}

int print_pdf(const PrintRequest& request) {
    PrintBackend* backend = print_backend();
    if (!backend) {
        // Nothing to print with; an empty document still needs no printer.
        if (Document::open(request.file).page_count() == 0) return 0;
        throw Error("Printing is not available on this system.", {}, ErrorCode::Print);
    }
    const auto device = backend->new_device();
    return print_pdf_on(*device, request);
}

}  // namespace pw
