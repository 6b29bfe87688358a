#include "print_job.h"

#include "document.h"
#include "errors.h"

namespace pw {

int print_pdf_on(PrintDevice& device, const std::string& path, const std::string& printer, int copies, int dpi,
                 bool auto_rotate, bool fit, const PrintProgress& progress, const PrintCancel& cancel,
                 bool dry_run) {
    if (dpi < 1) throw Error("Cannot print at " + std::to_string(dpi) + " dpi.");
    // Outlives the device job below, so it is closed after the device is let go.
    const Document doc = Document::open(path);
    const int pages = doc.page_count();
    if (pages == 0) return 0;  // no device, no job

    const double zoom = dpi / 72.0;
    return print_pages_on(
        device, printer, pages,
        [&](int index) {
            const Page page(doc, index);
            return render_page(page, zoom);
        },
        copies, auto_rotate, fit, progress, cancel, dry_run);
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
