// Barcodes on labels sent to a thermal printer: every symbol that reads in
// the label PDF drawn at the printer's 203 dpi must read in the sheet the
// printer receives. The sheet is put together from what the job hands the
// device exactly as the raster backend streams it (SheetRaster), so the
// test sees the pixels a thermal queue is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gray_image.h"
#include "fake_device.h"
#include "pdf/document.h"
#include "pdf_builder.h"
#include "print_files.h"
#include "print_job.h"
#include "reading/barcodes.h"
#include "sheet_raster.h"

namespace pw {
namespace {

// A 4 x 6 in label and a thermal printer for it at 203 dpi.
constexpr double LABEL_W = 288, LABEL_H = 432;
constexpr int THERMAL_DPI = 203;
constexpr int THERMAL_W = 812, THERMAL_H = 1218;

struct Symbol {
    const char* kind;  // "qr" or "code128"
    double size;       // QR: side in points; Code 128: module width in points
    std::string value;
};

// Sizes that land between device pixels, where an anti-aliased drawing
// leaves grey seams and edges: QR codes whose modules come out a pixel and
// a bit wide at 203 dpi, and Code 128 at narrow modules.
std::vector<Symbol> symbols() {
    static const char* const TEXTS[] = {"AWB 1234567890 SHIP", "https://track.example/ORD-0042-XYZ-0000017",
                                        "{\"awb\":\"99887766554\",\"order\":\"ORD-7788-ABCDEFGHIJ\",\"n\":17}"};
    std::vector<Symbol> out;
    int n = 0;
    for (double side = 24.1; side < 62.0; side += 2.3) out.push_back({"qr", side, TEXTS[n++ % 3]});
    for (const double module : {0.61, 0.83, 1.07}) out.push_back({"code128", module, "AWB778899001"});
    return out;
}
const std::vector<Symbol> SYMBOLS = symbols();

fixture::PdfBuilder label_pdf() {
    fixture::PdfBuilder pdf;
    for (const Symbol& s : SYMBOLS) {
        auto& page = pdf.add_page(LABEL_W, LABEL_H);
        if (std::string(s.kind) == "qr")
            page.qr_code({40.3, 60.7, 40.3 + s.size, 60.7 + s.size}, s.value);
        else
            page.code128({20.3, 100.6, 20.3 + s.size * 11 * 14, 160.4}, s.value);
    }
    return pdf;
}

std::vector<std::string> values(const std::vector<Barcode>& found) {
    std::vector<std::string> out;
    for (const Barcode& b : found) out.push_back(b.value);
    return out;
}

// The sheets the thermal printer receives for `path`, as grey images.
std::vector<GrayImage> thermal_sheets(const std::string& path, int job_dpi,
                                      const TargetedPageSource* source = nullptr) {
    test::DeviceScript script;
    script.caps = {{HORZRES, THERMAL_W}, {VERTRES, THERMAL_H}, {LOGPIXELSX, THERMAL_DPI}, {LOGPIXELSY, THERMAL_DPI}};
    script.keep_pixels_up_to = 16 << 20;  // a 600 dpi label too
    auto log = std::make_shared<test::DeviceLog>();
    test::FakeDevice device(log, script);
    if (source)
        print_pages_on(device, {.printer = "Thermal"}, int(SYMBOLS.size()), *source);
    else
        print_pdf_on(device, {.file = path, .printer = "Thermal", .dpi = job_dpi});
    std::vector<GrayImage> out;
    for (const test::DrawnSheet& s : log->sheets) {
        EXPECT_EQ(s.pixels.size(), std::size_t(s.width) * std::size_t(s.height) * 3) << "pixels not kept";
        const BitmapView view{s.width, s.height, s.width * 3, s.pixels.data()};
        const SheetRaster sheet(view, s.box, 0, 0, THERMAL_W, THERMAL_H);
        RgbImage rgb;
        rgb.width = THERMAL_W;
        rgb.height = THERMAL_H;
        rgb.stride = THERMAL_W * 3;
        rgb.pixels.resize(std::size_t(rgb.stride) * THERMAL_H);
        for (int y = 0; y < THERMAL_H; ++y) sheet.row(y, rgb.pixels.data() + std::size_t(y) * std::size_t(rgb.stride));
        out.push_back(to_gray(rgb));
    }
    return out;
}

TEST(PrintBarcodes, EverySymbolThatReadsInThePdfAt203DpiReadsOnTheThermalSheet) {
    test::PrintTempDir dir;
    const std::string path = dir.save("labels.pdf", label_pdf());
    const Document doc = Document::open(path);

    int readable = 0;
    for (const int job_dpi : {300, 203, 600}) {
        SCOPED_TRACE("quality " + std::to_string(job_dpi) + " dpi");
        const std::vector<GrayImage> sheets = thermal_sheets(path, job_dpi);
        ASSERT_EQ(sheets.size(), SYMBOLS.size());
        for (std::size_t i = 0; i < SYMBOLS.size(); ++i) {
            SCOPED_TRACE(std::string(SYMBOLS[i].kind) + " " + std::to_string(SYMBOLS[i].size) + " " + SYMBOLS[i].value);
            const auto in_pdf = values(decode_barcodes(to_gray(render_page(Page(doc, int(i)), THERMAL_DPI / 72.0))));
            if (in_pdf.empty()) continue;  // not the printer's to rescue
            readable += job_dpi == 300;
            EXPECT_EQ(values(decode_barcodes(sheets[i])), in_pdf);
        }
    }
    // The fixture must hold symbols that read, or the test proves nothing.
    EXPECT_GE(readable, int(SYMBOLS.size()) * 3 / 4);
}

// The drawing resolution by the printer's own.
TEST(PrintBarcodes, LowResolutionPrintersGetPagesDrawnAtTheirOwnResolution) {
    struct Case {
        int dpi, device_x, device_y;
        double want_x, want_y;
    };
    const Case cases[] = {
        {300, 203, 203, 203, 203},  // thermal: its own resolution
        {600, 300, 300, 300, 300}, {150, 300, 300, 300, 300},
        {300, 300, 600, 300, 300},  // one direction finer than 300: as asked
        {300, 600, 600, 300, 300}, {600, 1200, 1200, 600, 600},
        {300, 0, 0, 300, 300},  // a device that does not say
    };
    for (const Case& c : cases) {
        const PageDrawing d = page_drawing(c.dpi, c.device_x, c.device_y);
        EXPECT_EQ(d.dpi_x, c.want_x) << c.dpi << " on " << c.device_x << "x" << c.device_y;
        EXPECT_EQ(d.dpi_y, c.want_y) << c.dpi << " on " << c.device_x << "x" << c.device_y;
    }
}

}  // namespace
}  // namespace pw
