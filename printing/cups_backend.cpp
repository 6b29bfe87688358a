// Printing through CUPS (Linux and other systems with libcups).
//
// A print job is one CUPS job titled "Parcelwise" carrying one document in
// PWG Raster (image/pwg-raster): every sheet is a raster page of the default
// media's full size at the printer's default resolution, with the page bitmap
// stretched into its box inside the printable area, exactly as the Win32
// backend draws it on a printer device context. Why PWG Raster:
//   - it streams: each sheet is written row by row while the next page is not
//     yet rendered, so memory does not grow with the page count;
//   - it carries device pixels, so the printer gets the bitmap as placed, with
//     no PDF interpreter scaling it again;
//   - it is the raster format of IPP Everywhere printers, and cups-filters
//     converts it for PPD-driven queues (rastertopdf and on to the driver).
//
// Nothing reaches the paper until the document is complete: CUPS only acts
// on a Send-Document request once all of it has arrived. Cancelling or a
// failure drops the upload and cancels the job (Cancel-Job). A dry run builds
// and streams the whole document, then does the same.
//
// Threads: libcups keeps its state per thread; a device is used on one thread.

#ifdef PW_HAVE_CUPS

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "print_device.h"
#include "printers.h"
#include "sheet_raster.h"

namespace pw {
namespace {

constexpr int CONNECT_TIMEOUT_MS = 30000;
// Used when the printer reports no default resolution.
constexpr int FALLBACK_DPI = 300;

struct DestFree {
    void operator()(cups_dest_t* d) const noexcept { cupsFreeDests(1, d); }
};
struct InfoFree {
    void operator()(cups_dinfo_t* i) const noexcept { cupsFreeDestInfo(i); }
};
struct HttpClose {
    void operator()(http_t* h) const noexcept { httpClose(h); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoFree>;
using HttpPtr = std::unique_ptr<http_t, HttpClose>;

// "name" or "name/instance", as CUPS spells a destination.
DestPtr named_dest(const std::string& printer) {
    const auto slash = printer.find('/');
    const std::string name = printer.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : printer.substr(slash + 1);
    if (name.empty()) return nullptr;
    return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), instance.empty() ? nullptr : instance.c_str()));
}

std::string dest_name(const cups_dest_t& d) {
    std::string name = d.name ? d.name : "";
    if (d.instance && *d.instance) name += std::string("/") + d.instance;
    return name;
}

// A connection of our own to the local scheduler (the CUPS_SERVER one when
// set), which queues jobs for every destination it lists, network printers
// found on the fly included. A job streams over it, so it is not shared.
HttpPtr connect() {
    return HttpPtr(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, CONNECT_TIMEOUT_MS, nullptr));
}

// Hundredths of millimetres to device pixels, rounded down.
int to_pixels(long long hmm, int dpi) {
    if (hmm <= 0 || dpi <= 0) return 0;
    return int(std::floor(double(hmm) * dpi / 2540.0 + 1e-6));
}

class CupsDevice final : public PrintDevice {
public:
    ~CupsDevice() override { release(); }

    bool open(const std::string& printer) override {
        DestPtr dest = named_dest(printer);
        if (!dest) return false;
        HttpPtr http = connect();
        if (!http) return false;
        InfoPtr info(cupsCopyDestInfo(http.get(), dest.get()));
        if (!info) return false;
        dest_ = std::move(dest);
        http_ = std::move(http);
        info_ = std::move(info);
        read_geometry();
        return true;
    }

    int caps(int index) override {
        switch (index) {
            case HORZRES:
                return area_w_;
            case VERTRES:
                return area_h_;
            case LOGPIXELSX:
                return dpi_x_;
            case LOGPIXELSY:
                return dpi_y_;
            default:
                return 0;
        }
    }

    int start_doc(const std::string& doc_name) override {
        if (!http_ || !has_media_) return 0;
        int job_id = 0;
        const ipp_status_t created =
            cupsCreateDestJob(http_.get(), dest_.get(), info_.get(), &job_id, doc_name.c_str(), 0, nullptr);
        if (created > IPP_STATUS_OK_CONFLICTING || job_id <= 0) return 0;
        job_id_ = job_id;
        const http_status_t sending = cupsStartDestDocument(http_.get(), dest_.get(), info_.get(), job_id_,
                                                            doc_name.c_str(), "image/pwg-raster", 0, nullptr, 1);
        if (sending != HTTP_STATUS_CONTINUE) {
            abort_doc();
            return 0;
        }
        uploading_ = true;
        raster_ = cupsRasterOpenIO(&CupsDevice::write_cb, this, CUPS_RASTER_WRITE_PWG);
        if (!raster_) {
            abort_doc();
            return 0;
        }
        return job_id_;
    }

    // Refused once the upload has broken: the rest of the job has nowhere
    // to go.
    bool start_page() override {
        if (!raster_ || write_failed_) return false;
        page_drawn_ = false;
        return true;
    }

    bool draw_bitmap(const BitmapView& image, const Box& box) override {
        // A raster page is written in one go, so a sheet takes one bitmap.
        if (!raster_ || page_drawn_) return false;
        if (!write_sheet(SheetRaster(image, box, left_px_, top_px_, int(header_.cupsWidth), int(header_.cupsHeight))))
            return false;
        page_drawn_ = true;
        return true;
    }

    bool end_page() override {
        if (!raster_) return false;
        if (!page_drawn_ && !write_sheet(SheetRaster(int(header_.cupsWidth), int(header_.cupsHeight)))) return false;
        page_drawn_ = false;
        return true;
    }

    bool end_doc() override {
        if (!raster_ || write_failed_) return false;
        cupsRasterClose(raster_);  // frees only: every row was written already
        raster_ = nullptr;
        const ipp_status_t finished = cupsFinishDestDocument(http_.get(), dest_.get(), info_.get());
        uploading_ = false;
        if (finished > IPP_STATUS_OK_CONFLICTING) return false;
        job_id_ = 0;  // handed over: it is the printer's now
        return true;
    }

    void abort_doc() noexcept override {
        try {
            if (raster_) {
                discarding_ = true;  // closing must not send anything more
                cupsRasterClose(raster_);
                raster_ = nullptr;
                discarding_ = false;
            }
            if (uploading_) {
                // Dropping the connection mid-request throws the partial
                // document away on the server; the job keeps no document.
                http_.reset();
                uploading_ = false;
            }
            if (job_id_ > 0) {
                HttpPtr http = http_ ? std::move(http_) : connect();
                if (http) cupsCancelDestJob(http.get(), dest_.get(), job_id_);
                job_id_ = 0;
            }
        } catch (...) {
            job_id_ = 0;
        }
    }

    void release() noexcept override {
        if (raster_ || uploading_ || job_id_ > 0) abort_doc();
        info_.reset();
        http_.reset();
        dest_.reset();
    }

private:
    static ssize_t write_cb(void* ctx, unsigned char* buffer, size_t length) {
        auto* self = static_cast<CupsDevice*>(ctx);
        if (self->discarding_) return ssize_t(length);
        if (self->write_failed_ || !self->http_) return -1;
        if (cupsWriteRequestData(self->http_.get(), reinterpret_cast<const char*>(buffer), length) !=
            HTTP_STATUS_CONTINUE) {
            self->write_failed_ = true;
            return -1;
        }
        return ssize_t(length);
    }

    void read_geometry() {
        cups_size_t media{};
        has_media_ = default_media(media) && media.width > 0 && media.length > 0;
        dpi_x_ = dpi_y_ = FALLBACK_DPI;
        if (ipp_attribute_t* res = cupsFindDestDefault(http_.get(), dest_.get(), info_.get(), "printer-resolution");
            res && ippGetValueTag(res) == IPP_TAG_RESOLUTION) {
            int yres = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int xres = ippGetResolution(res, 0, &yres, &units);
            const double k = units == IPP_RES_PER_CM ? 2.54 : 1.0;
            if (xres > 0 && yres > 0) {
                dpi_x_ = int(std::lround(xres * k));
                dpi_y_ = int(std::lround(yres * k));
            }
        }
        if (!has_media_) return;

        // The sheet is the whole medium; the printable area lies within its
        // margins, and boxes are relative to that area.
        pwg_media_t pwg{};
        if (const pwg_media_t* known = pwgMediaForSize(media.width, media.length)) pwg = *known;
        pwg.width = media.width;
        pwg.length = media.length;
        if (!cupsRasterInitPWGHeader(&header_, &pwg, "srgb_8", dpi_x_, dpi_y_, "one-sided", nullptr)) {
            has_media_ = false;
            return;
        }
        const int sheet_w = int(header_.cupsWidth), sheet_h = int(header_.cupsHeight);
        left_px_ = std::min(to_pixels(media.left, dpi_x_), sheet_w);
        top_px_ = std::min(to_pixels(media.top, dpi_y_), sheet_h);
        area_w_ = std::min(to_pixels(media.width - media.left - media.right, dpi_x_), sheet_w - left_px_);
        area_h_ = std::min(to_pixels(media.length - media.top - media.bottom, dpi_y_), sheet_h - top_px_);
    }

    // The medium a job gets when it asks for none: the user's saved choice
    // (lpoptions), else the printer's own default. cupsGetDestMediaDefault
    // alone would skip the printer's default and take US Letter wherever the
    // printer offers it.
    bool default_media(cups_size_t& media) {
        const char* name = cupsGetOption("media", dest_->num_options, dest_->options);
        if (!name) {
            ipp_attribute_t* attr = cupsFindDestDefault(http_.get(), dest_.get(), info_.get(), "media");
            name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
        }
        if (name &&
            cupsGetDestMediaByName(http_.get(), dest_.get(), info_.get(), name, CUPS_MEDIA_FLAGS_DEFAULT, &media))
            return true;
        return cupsGetDestMediaDefault(http_.get(), dest_.get(), info_.get(), CUPS_MEDIA_FLAGS_DEFAULT, &media) != 0;
    }

    // False once the server stops taking the upload; nothing more is sent.
    bool write_sheet(const SheetRaster& sheet) {
        row_.resize(std::size_t(header_.cupsBytesPerLine));
        if (!cupsRasterWriteHeader2(raster_, &header_)) return lost();
        for (int y = 0; y < sheet.height(); ++y) {
            sheet.row(y, row_.data());
            if (cupsRasterWritePixels(raster_, row_.data(), header_.cupsBytesPerLine) != header_.cupsBytesPerLine)
                return lost();
        }
        return true;
    }

    bool lost() {
        write_failed_ = true;
        return false;
    }

    DestPtr dest_;
    HttpPtr http_;
    InfoPtr info_;

    bool has_media_ = false;
    int dpi_x_ = 0, dpi_y_ = 0;
    int left_px_ = 0, top_px_ = 0, area_w_ = 0, area_h_ = 0;
    cups_page_header2_t header_{};

    int job_id_ = 0;
    bool uploading_ = false;
    bool discarding_ = false;
    bool write_failed_ = false;
    bool page_drawn_ = false;
    cups_raster_t* raster_ = nullptr;
    std::vector<unsigned char> row_;
};

class CupsBackend final : public PrintBackend {
public:
    std::string name() const override { return "cups"; }

    std::vector<std::string> enumerate_printers() override {
        cups_dest_t* dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        struct Free {
            int n;
            cups_dest_t* d;
            ~Free() { cupsFreeDests(n, d); }
        } free_dests{n, dests};
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            // Instances are saved option sets of a printer, not printers.
            if (dests[i].instance) continue;
            names.push_back(dests[i].name ? dests[i].name : "");
        }
        return names;
    }

    std::string default_printer() override {
        const DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
        return dest ? dest_name(*dest) : std::string();
    }

    std::unique_ptr<PrintDevice> new_device() override { return std::make_unique<CupsDevice>(); }
};

}  // namespace

std::unique_ptr<PrintBackend> make_cups_backend() { return std::make_unique<CupsBackend>(); }

}  // namespace pw

#endif  // PW_HAVE_CUPS
