// Printing end to end through a real CUPS server with file-backed test
// printers (tests/printing/cups/start-cups.sh): what arrives at the
// "printer" is a PDF whose pages are the sheets, so the tests count and
// measure them, and look at where the page landed.
//
// Without that server these tests skip, except in CI (CI=true), where they fail.
#ifdef PW_HAVE_CUPS

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "cups_server.h"
#include "pdf/document.h"
#include "print_device.h"
#include "print_files.h"
#include "print_job.h"
#include "printers.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

using namespace test::cups;

class CupsPrinting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { use_test_server(); }

    void SetUp() override {
        std::string why;
        if (!print_backend() || print_backend()->name() != "cups")
            why = "no CUPS print backend";
        else
            why = missing_queues();
        if (!why.empty()) {
            if (in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        for (const char* q : {THERMAL, OFFICE}) {
            const std::string out = output_of(q);
            ASSERT_FALSE(out.empty()) << q << " is not file-backed";
            fs::remove(out);
        }
        before_ = last_job_id();
    }

    QueueLock lock_;
    test::PrintTempDir dir;
    int before_ = 0;
};

fixture::PdfBuilder labels(int pages) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < pages; ++i)
        pdf.add_page(288, 432).text(20, 40, "Label " + std::to_string(i + 1), 24).barcode({20, 60, 268, 140}, i);
    return pdf;
}

TEST_F(CupsPrinting, DiscoveryReadsTheServersPrinters) {
    const auto names = list_printers();
    EXPECT_NE(std::find(names.begin(), names.end(), THERMAL), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), OFFICE), names.end());
    EXPECT_EQ(default_printer(), OFFICE);

    const auto thermal = printer_info(THERMAL);
    ASSERT_TRUE(thermal.has_value());
    EXPECT_EQ(thermal->px, 812);
    EXPECT_EQ(thermal->py, 1218);
    EXPECT_EQ(thermal->dpi_x, 203);
    EXPECT_EQ(thermal->dpi_y, 203);
    EXPECT_DOUBLE_EQ(thermal->width_in, 4.0);
    EXPECT_DOUBLE_EQ(thermal->height_in, 6.0);

    // A4 less its 12 pt margins (571 x 818 pt) at 300 dpi; A4 is the
    // printer's default even though it also offers US Letter.
    const auto office = printer_info(OFFICE);
    ASSERT_TRUE(office.has_value());
    EXPECT_EQ(office->dpi_x, 300);
    EXPECT_NEAR(office->px, 571 * 300 / 72.0, 1.5);
    EXPECT_NEAR(office->py, 818 * 300 / 72.0, 1.5);

    EXPECT_FALSE(printer_info("No-Such-Printer").has_value());
}

TEST_F(CupsPrinting, ThreePagesTwiceArriveAsOneJobOfSixLabelSheets) {
    const std::string path = dir.save("labels.pdf", labels(3));
    std::vector<std::pair<int, int>> progress;
    EXPECT_EQ(print_pdf({.file = path,
                         .printer = THERMAL,
                         .copies = 2,
                         .dpi = 203,
                         .progress = [&](int s, int t) { progress.emplace_back(s, t); }}),
              6);
    EXPECT_EQ(progress.back(), (std::pair<int, int>{6, 6}));

    const auto jobs = jobs_after(before_);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Parcelwise");
    EXPECT_EQ(jobs[0].dest, THERMAL);
    EXPECT_EQ(wait_for(jobs[0].id).state, IPP_JSTATE_COMPLETED);

    const auto sheets = sheets_in(output_of(THERMAL));
    ASSERT_EQ(sheets.size(), 6u);
    for (const auto& s : sheets) {
        EXPECT_NEAR(s.w, 288, 1.0);
        EXPECT_NEAR(s.h, 432, 1.0);
    }
}

TEST_F(CupsPrinting, CancelAfterTheFirstSheetPrintsNothing) {
    const std::string path = dir.save("labels.pdf", labels(3));
    int asked = 0;
    EXPECT_EQ(print_pdf({.file = path, .printer = THERMAL, .dpi = 203, .cancel = [&] { return ++asked > 1; }}), 1);
    for (const auto& j : jobs_after(before_)) EXPECT_EQ(wait_for(j.id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

TEST_F(CupsPrinting, DryRunBuildsEverySheetAndPrintsNothing) {
    const std::string path = dir.save("labels.pdf", labels(3));
    EXPECT_EQ(print_pdf({.file = path, .printer = THERMAL, .dpi = 203, .dry_run = true}), 3);
    for (const auto& j : jobs_after(before_)) EXPECT_EQ(wait_for(j.id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

TEST_F(CupsPrinting, UnknownPrinterIsReportedAndNoJobIsMade) {
    const std::string path = dir.save("labels.pdf", labels(1));
    try {
        print_pdf({.file = path, .printer = "Gone Printer", .dpi = 203});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Could not open printer 'Gone Printer'. It may be offline or removed.");
    }
    EXPECT_TRUE(jobs_after(before_).empty());
}

// The CUPS device as the job sees it, except that the print system gives up
// at the end of sheet `refuse_end_of`: what a broken upload looks like.
class GivesUpAtSheet final : public PrintDevice {
public:
    GivesUpAtSheet(std::unique_ptr<PrintDevice> device, int refuse_end_of)
        : device_(std::move(device)), refuse_end_of_(refuse_end_of) {}
    bool open(const std::string& printer) override { return device_->open(printer); }
    int caps(int index) override { return device_->caps(index); }
    int start_doc(const std::string& doc_name) override { return device_->start_doc(doc_name); }
    bool start_page() override { return device_->start_page(); }
    bool draw_bitmap(const BitmapView& image, const Box& box) override { return device_->draw_bitmap(image, box); }
    bool end_page() override { return ++pages_ != refuse_end_of_ && device_->end_page(); }
    bool end_doc() override { return device_->end_doc(); }
    void abort_doc() noexcept override { device_->abort_doc(); }
    void release() noexcept override { device_->release(); }

private:
    std::unique_ptr<PrintDevice> device_;
    int refuse_end_of_;
    int pages_ = 0;
};

TEST_F(CupsPrinting, ASheetRefusedMidJobCancelsTheJobAndNothingPrints) {
    const std::string path = dir.save("labels.pdf", labels(3));
    GivesUpAtSheet device(print_backend()->new_device(), 2);
    std::vector<std::pair<int, int>> progress;
    try {
        print_pdf_on(device, {.file = path, .printer = THERMAL, .dpi = 203, .progress = [&](int s, int t) {
                                  progress.emplace_back(s, t);
                              }});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The printer 'Thermal-4x6' stopped accepting the job at sheet 2 of 3.");
    }
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}}));
    // The job was made when it started; it is cancelled, not printed.
    const auto jobs = jobs_after(before_);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(wait_for(jobs[0].id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

// What the CUPS device cannot take it refuses, as the job expects, rather
// than throwing: sheets outside a job, and a second picture on a sheet (a
// raster page is written in one go).
TEST_F(CupsPrinting, TheDeviceRefusesSheetsItCannotTake) {
    const std::uint8_t white[3] = {255, 255, 255};
    const BitmapView pixel{1, 1, 3, white};
    {
        const auto idle = print_backend()->new_device();
        EXPECT_FALSE(idle->start_page());
        EXPECT_FALSE(idle->draw_bitmap(pixel, {0, 0, 10, 10}));
        EXPECT_FALSE(idle->end_page());
    }
    const auto device = print_backend()->new_device();
    ASSERT_TRUE(device->open(THERMAL));
    ASSERT_GT(device->start_doc("Parcelwise"), 0);
    EXPECT_TRUE(device->start_page());
    EXPECT_TRUE(device->draw_bitmap(pixel, {0, 0, 10, 10}));
    EXPECT_FALSE(device->draw_bitmap(pixel, {10, 10, 20, 20}));
    EXPECT_TRUE(device->end_page());
    device->abort_doc();
    device->release();
    const auto jobs = jobs_after(before_);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(wait_for(jobs[0].id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

TEST_F(CupsPrinting, LandscapePageIsTurnedAndFittedInsideTheMarginsOfAnA4Sheet) {
    // A black landscape page, 500 x 400 pt, with a white square at its top-left.
    fixture::PdfBuilder pdf;
    pdf.add_page(500, 400).filled_rect({0, 0, 500, 400}, 0.0).filled_rect({0, 0, 50, 50}, 1.0);
    const std::string path = dir.save("landscape.pdf", pdf);
    EXPECT_EQ(print_pdf({.file = path, .printer = OFFICE, .dpi = 100}), 1);
    const auto jobs = jobs_after(before_);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(wait_for(jobs[0].id).state, IPP_JSTATE_COMPLETED);

    const std::string out = output_of(OFFICE);
    const auto sheets = sheets_in(out);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_NEAR(sheets[0].w, 595, 1.0);
    EXPECT_NEAR(sheets[0].h, 842, 1.0);

    // Look at the sheet in points. Turned, the page is 400 wide and 500 tall;
    // fitted to the printable width (571 pt from x = 12) it is 713.75 pt tall,
    // centred in the printable height: y from about 64 to 778. The white
    // square, turned counter-clockwise, sits at its bottom-left (71 pt wide).
    const Document doc = Document::open(out);
    const Page page(doc, 0);
    const RgbImage img = render_page(page, 1.0);
    auto dark = [&](int x, int y) {
        const std::uint8_t* p = img.pixels.data() + std::size_t(y) * std::size_t(img.stride) + std::size_t(x) * 3;
        return p[0] + p[1] + p[2] < 3 * 60;
    };
    auto light = [&](int x, int y) {
        const std::uint8_t* p = img.pixels.data() + std::size_t(y) * std::size_t(img.stride) + std::size_t(x) * 3;
        return p[0] + p[1] + p[2] > 3 * 200;
    };
    EXPECT_TRUE(light(6, 421)) << "left margin";
    EXPECT_TRUE(dark(18, 421)) << "page starts at the margin";
    EXPECT_TRUE(dark(577, 421)) << "page reaches the right margin";
    EXPECT_TRUE(light(589, 421)) << "right margin";
    EXPECT_TRUE(light(300, 50)) << "above the page";
    EXPECT_TRUE(dark(300, 70)) << "top of the page";
    EXPECT_TRUE(dark(300, 772)) << "bottom of the page";
    EXPECT_TRUE(light(300, 790)) << "below the page";
    EXPECT_TRUE(light(40, 750)) << "white square at the bottom-left";
    EXPECT_TRUE(dark(40, 690)) << "above the square";
    EXPECT_TRUE(dark(120, 750)) << "right of the square";
    EXPECT_TRUE(dark(560, 80)) << "top-right corner has no square";
}

}  // namespace
}  // namespace pw

#elif !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Built without libcups: nothing here can print. CI must not pass that off
// as a skipped end-to-end suite.
TEST(CupsPrinting, NeedsCups) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "this build has no CUPS backend (libcups was not found)";
    GTEST_SKIP() << "this build has no CUPS backend (libcups was not found)";
}

#endif  // PW_HAVE_CUPS
