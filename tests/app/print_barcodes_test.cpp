// Barcodes a print would shrink past what a printer can draw. A sheet of
// tiled labels sent to a 4 x 6 in thermal printer is shrunk to half its
// size, and a Code 128 bar of half a point becomes one and a bit 203 dpi
// dots: the printer rounds it into its neighbours and the parcel cannot be
// scanned. The print dialog must say so before printing and offer a printer
// that keeps the bars whole; where it says nothing, what reaches the
// printer must scan. What reaches it is put together from what the job
// hands the device, as the raster backend streams it, and read with ZBar.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "barcode_sheets.h"
#include "base/gray_image.h"
#include "checks/checks.h"
#include "dialogs/print_dialog.h"
#include "pdf/document.h"
#include "print_fixture.h"
#include "print_job.h"
#include "reading/barcodes.h"
#include "sheet_raster.h"
#include "split.h"

namespace pw::app::testing {
namespace {

struct Printer {
    const char* name;
    int px, py, dpi;
};
// As the printer room of PrintTest has them.
constexpr Printer PRINTERS[] = {{THERMAL, 812, 1218, 203}, {OFFICE, 4760, 6779, 600}, {WIDE, 1218, 812, 203}};

const Printer& printer_named(const char* name) {
    return *std::find_if(std::begin(PRINTERS), std::end(PRINTERS),
                         [&](const Printer& p) { return std::string(p.name) == name; });
}

GrayImage gray_of(const BitmapView& view, const Box& box) {
    // The box alone, as the device fills it: the rest of the sheet is white.
    const SheetRaster sheet(view, box, -box.x0, -box.y0, box.width(), box.height());
    RgbImage rgb;
    rgb.width = box.width();
    rgb.height = box.height();
    rgb.stride = rgb.width * 3;
    rgb.pixels.resize(std::size_t(rgb.stride) * std::size_t(rgb.height));
    for (int y = 0; y < rgb.height; ++y) sheet.row(y, rgb.pixels.data() + std::size_t(y) * std::size_t(rgb.stride));
    return to_gray(rgb);
}

// What ZBar reads on each sheet `printer` receives for `path` printed as the
// dialog prints by default (300 dpi, turned and fitted).
std::vector<std::vector<std::string>> read_printed(const std::string& path, const Printer& printer) {
    test::DeviceScript script;
    script.caps = {{HORZRES, printer.px}, {VERTRES, printer.py}, {LOGPIXELSX, printer.dpi}, {LOGPIXELSY, printer.dpi}};
    script.keep_pixels_up_to = std::int64_t(1) << 26;
    auto log = std::make_shared<test::DeviceLog>();
    test::FakeDevice device(log, script);
    print_pdf_on(device, {.file = path, .printer = printer.name, .dpi = 300});
    std::vector<std::vector<std::string>> out;
    for (const test::DrawnSheet& s : log->sheets) {
        EXPECT_EQ(s.pixels.size(), std::size_t(s.width) * std::size_t(s.height) * 3) << "pixels not kept";
        const BitmapView view{s.width, s.height, s.width * 3, s.pixels.data()};
        // A bitmap enlarged into its box only repeats pixels: read as it is.
        const bool enlarged = s.box.width() >= s.width && s.box.height() >= s.height;
        RgbImage rgb;
        if (enlarged) {
            rgb.width = s.width;
            rgb.height = s.height;
            rgb.stride = s.width * 3;
            rgb.pixels = s.pixels;
        }
        out.push_back(sorted_values(decode_barcodes(inked(enlarged ? to_gray(rgb) : gray_of(view, s.box)))));
    }
    return out;
}

// What ZBar reads on each page of `path` drawn at 300 dpi: what a print
// that keeps the bars whole must read too.
std::vector<std::vector<std::string>> read_in_pdf(const std::string& path) { return read_pages(path, 300, false); }

class PrintBarcodes : public PrintTest {
protected:
    QString tiled_labels() { return testing::tiled_labels(tmp.path(), out_dir()); }
    QString own_size_label() { return testing::own_size_label(out_dir()); }

    QPointer<PrintDialog> open(const QString& file, const char* printer) {
        window->printers()[Stream::Labels] = printer;
        auto* d =
            new PrintDialog(window.get(), window->print_setup(), "Print labels", {file.toStdString()}, Stream::Labels);
        EXPECT_TRUE(wait_until([d] { return !d->working() && !d->measuring(); }, 30000)) << "never measured";
        return QPointer<PrintDialog>(d);
    }
    static bool warns(PrintDialog* d) { return part<QLabel>(d, "print_barcodes")->isVisibleTo(d); }
};

// The bar: a print either warns or arrives with every barcode decodable. The
// cases hold both answers, so the warning is seen to come exactly when the
// printed sheet does not scan.
TEST_F(PrintBarcodes, TheDialogWarnsExactlyWhenThePrintedSheetWouldNotScan) {
    const QString tiled = tiled_labels();
    ASSERT_EQ(Document::open(tiled.toStdString()).page_count(), 1) << "the four labels were not tiled on one sheet";
    const QString label = own_size_label();
    struct Case {
        QString file;
        const char* printer;
        bool warn;
    };
    const Case cases[] = {
        {tiled, THERMAL, true},   // an A4 sheet on 4 x 6 in stock: halved again
        {tiled, OFFICE, false},   // on A4 paper: as split
        {label, THERMAL, false},  // a label on its own stock
        {label, WIDE, false},     // turned onto stock fed sideways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString() + " on " + c.printer);
        const auto in_pdf = read_in_pdf(c.file.toStdString());
        const auto printed = read_printed(c.file.toStdString(), printer_named(c.printer));
        ASSERT_EQ(printed.size(), in_pdf.size());
        bool all_scan = true;
        for (std::size_t i = 0; i < in_pdf.size(); ++i) {
            ASSERT_FALSE(in_pdf[i].empty()) << "the fixture's barcodes do not read";
            all_scan = all_scan && printed[i] == in_pdf[i];
        }
        const QPointer<PrintDialog> d = open(c.file, c.printer);
        EXPECT_EQ(warns(d), !all_scan) << "sheet scans: " << all_scan;
        EXPECT_EQ(warns(d), c.warn);
        d->_close();
    }
}

// One click puts the print on a printer that keeps the bars whole; turning
// the fit off (the page printed at the whole printable area, stretched)
// is judged too.
TEST_F(PrintBarcodes, TheWarningOffersAPrinterThatKeepsTheBarsWhole) {
    const QPointer<PrintDialog> d = open(tiled_labels(), THERMAL);
    ASSERT_TRUE(warns(d));
    const QString text = label(d, "print_barcodes");
    EXPECT_TRUE(text.startsWith("Barcodes shrink to 0.")) << text.toStdString();
    EXPECT_TRUE(text.contains("under the 2 a scanner needs")) << text.toStdString();
    QPushButton* fix = part<QPushButton>(d, "print_barcodes_fix");
    ASSERT_TRUE(fix->isVisibleTo(d));
    EXPECT_EQ(fix->text(), "Print on Office instead");
    fix->click();
    EXPECT_EQ(part<QComboBox>(d, "print_printer")->currentText(), OFFICE);
    EXPECT_FALSE(warns(d));
    EXPECT_FALSE(fix->isVisibleTo(d));

    // With only thermal printers there is nothing to switch to: the text
    // says what would help instead.
    d->_close();
    room.set_online(OFFICE, false);
    const QPointer<PrintDialog> alone = open(QDir(out_dir()).filePath("labels.pdf"), THERMAL);
    ASSERT_TRUE(warns(alone));
    EXPECT_TRUE(
        label(alone, "print_barcodes").endsWith("Print on paper the size of the page, or split without tiling."));
    EXPECT_FALSE(part<QPushButton>(alone, "print_barcodes_fix")->isVisibleTo(alone));
    alone->_close();
}

}  // namespace
}  // namespace pw::app::testing
