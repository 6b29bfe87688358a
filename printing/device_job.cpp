#include "device_job.h"

#include <algorithm>

#include "base/errors.h"
#include "printers.h"
#include "sheet_plan.h"

namespace pw {
namespace {

// The job's name in the printer queue.
constexpr const char* DOC_NAME = "Parcelwise";

// A quarter turn counter-clockwise: the top edge ends on the left, width and
// height swap, pixels move without resampling. Walked in tiles so that both
// the reads and the writes stay within a few cache lines at 600 dpi.
RgbImage turn_quarter_ccw(const RgbImage& src) {
    RgbImage out;
    out.width = src.height;
    out.height = src.width;
    out.stride = out.width * 3;
    out.pixels.resize(std::size_t(out.stride) * std::size_t(out.height));
    constexpr int TILE = 64;
    for (int ty = 0; ty < src.height; ty += TILE) {
        const int y_end = std::min(ty + TILE, src.height);
        for (int tx = 0; tx < src.width; tx += TILE) {
            const int x_end = std::min(tx + TILE, src.width);
            for (int y = ty; y < y_end; ++y) {
                const std::uint8_t* row = src.pixels.data() + std::size_t(y) * std::size_t(src.stride);
                for (int x = tx; x < x_end; ++x) {
                    // Source (x, y) lands at (y, width - 1 - x).
                    std::uint8_t* d = out.pixels.data() + std::size_t(src.width - 1 - x) * std::size_t(out.stride) +
                                      std::size_t(y) * 3;
                    const std::uint8_t* s = row + std::size_t(x) * 3;
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    }
    return out;
}

std::string quoted(const std::string& printer) { return "'" + printer + "'"; }

// Leaves the device as every way out of a job must: a job still running is
// aborted, then the device is released.
class DeviceSession {
public:
    explicit DeviceSession(PrintDevice& device) : device_(device) {}
    ~DeviceSession() {
        if (started_) device_.abort_doc();
        device_.release();
    }
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    void started() { started_ = true; }
    // The job was ended or aborted on purpose: nothing left to undo.
    void settled() { started_ = false; }

private:
    PrintDevice& device_;
    bool started_ = false;
};

}  // namespace

int print_pages_on(PrintDevice& device, const PrintRequest& request, int pages, const PageSource& page) {
    return print_pages_on(device, request, pages,
                          TargetedPageSource([&page](int index, const DeviceTarget&) { return page(index); }));
}

int print_pages_on(PrintDevice& device, const PrintRequest& request, int pages, const TargetedPageSource& page) {
    const std::string& printer = request.printer;
    const PrintProgress& progress = request.progress;
    const PrintCancel& cancel = request.cancel;
    if (pages <= 0) return 0;  // no device, no job

    if (!device.open(printer))
        throw Error("Could not open printer " + quoted(printer) + ". It may be offline or removed.", {},
                    ErrorCode::Print);
    DeviceSession session(device);

    const int dst_w = device.caps(HORZRES), dst_h = device.caps(VERTRES);
    if (dst_w <= 0 || dst_h <= 0) throw Error(quoted(printer) + " reported no printable area.", {}, ErrorCode::Print);
    const DeviceTarget target{std::max(0, device.caps(LOGPIXELSX)), std::max(0, device.caps(LOGPIXELSY))};

    if (device.start_doc(DOC_NAME) <= 0)
        throw Error("The print spooler rejected the job for " + quoted(printer) + ".", {}, ErrorCode::Print);
    session.started();

    const int n = std::max(1, request.copies);
    const int total = pages * n;
    int sheets = 0;
    // Collated: the whole document, then the whole document again.
    for (int copy = 0; copy < n; ++copy) {
        for (int index = 0; index < pages; ++index) {
            if (cancel && cancel()) {
                device.abort_doc();
                session.settled();
                return sheets;
            }
            RgbImage image = page(index, target);
            const SheetPlan plan =
                plan_sheet(image.width, image.height, dst_w, dst_h, request.auto_rotate, request.fit);
            if (plan.turned) image = turn_quarter_ccw(image);

            // A spooler that gives up mid-job (disk full, printer deleted,
            // driver fault) must not end in "Sent N sheet(s)": the session
            // aborts what was spooled and the seller is told where it broke.
            const bool sent =
                device.start_page() &&
                device.draw_bitmap({image.width, image.height, image.stride, image.pixels.data()}, plan.box) &&
                device.end_page();
            if (!sent)
                throw Error("The printer " + quoted(printer) + " stopped accepting the job at sheet " +
                                std::to_string(sheets + 1) + " of " + std::to_string(total) + ".",
                            {}, ErrorCode::Print);
            ++sheets;
            if (progress) progress(sheets, total);
        }
    }
    if (request.dry_run) {
        device.abort_doc();  // fully built, then discarded
    } else if (!device.end_doc()) {
        throw Error("The print spooler could not finish the job for " + quoted(printer) + ".", {}, ErrorCode::Print);
    }
    session.settled();
    return sheets;
}

}  // namespace pw
