// Printing end to end through a real CUPS server with file-backed test
// printers (tests/printing/cups/start-cups.sh): what arrives at the
// "printer" is a PDF whose pages are the sheets, so the tests count and
// measure them, and look at where the page landed.
//
// Without that server these tests skip, except in CI (CI=true), where they fail.
#ifdef PW_HAVE_CUPS

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document.h"
#include "errors.h"
#include "print_device.h"
#include "print_files.h"
#include "print_job.h"
#include "printers.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

const char* const THERMAL = "Thermal-4x6";
const char* const OFFICE = "Office-A4";

std::string server_dir() {
    const char* d = std::getenv("PW_CUPS_DIR");
    return d && *d ? d : "/tmp/parcelwise-cups";
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

struct Job {
    int id;
    std::string title;
    std::string dest;
    ipp_jstate_t state;
};

std::vector<Job> jobs_after(int last_id) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > last_id) out.push_back({jobs[i].id, jobs[i].title, jobs[i].dest, jobs[i].state});
    cupsFreeJobs(n, jobs);
    return out;
}

int last_job_id() {
    int last = 0;
    for (const auto& j : jobs_after(0)) last = std::max(last, j.id);
    return last;
}

// Waits until the job is over (completed, cancelled or aborted).
Job wait_for(int id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (true) {
        for (const auto& j : jobs_after(id - 1))
            if (j.id == id && (j.state >= IPP_JSTATE_CANCELED || std::chrono::steady_clock::now() > deadline))
                return j;
        if (std::chrono::steady_clock::now() > deadline) return {id, "", "", IPP_JSTATE_PENDING};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Where the queue's file device writes.
std::string output_of(const char* queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr);
    std::string uri;
    if (dest) {
        if (const char* u = cupsGetOption("device-uri", dest->num_options, dest->options)) uri = u;
        cupsFreeDests(1, dest);
    }
    if (uri.starts_with("file://")) return uri.substr(7);
    if (uri.starts_with("file:")) return uri.substr(5);
    return {};
}

struct Sheet {
    double w, h;
};

std::vector<Sheet> sheets_in(const std::string& path) {
    const Document doc = Document::open(path);
    std::vector<Sheet> out;
    for (int i = 0; i < doc.page_count(); ++i) {
        const Page page(doc, i);
        out.push_back({page.rect().width(), page.rect().height()});
    }
    return out;
}

class CupsPrinting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Point at the private test server unless told otherwise.
        const std::string sock = server_dir() + "/cups.sock";
        if (!std::getenv("CUPS_SERVER") && fs::exists(sock)) setenv("CUPS_SERVER", sock.c_str(), 1);
    }

    void SetUp() override {
        // Tests share the queues and their output files: one at a time, also
        // across the processes ctest runs in parallel.
        lock_ = ::open((fs::temp_directory_path() / "parcelwise-cups-tests.lock").c_str(), O_CREAT | O_RDWR, 0666);
        if (lock_ >= 0) flock(lock_, LOCK_EX);

        std::string missing;
        if (!print_backend() || print_backend()->name() != "cups") missing = "no CUPS print backend";
        for (const char* q : {THERMAL, OFFICE}) {
            cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, q, nullptr);
            if (!d && missing.empty()) missing = std::string("no test printer '") + q + "'";
            if (d) cupsFreeDests(1, d);
        }
        if (!missing.empty()) {
            const std::string why = missing + " on the print server at " + cupsServer() +
                                    " (start the test server with tests/printing/cups/start-cups.sh; it listens on " +
                                    server_dir() + "/cups.sock)";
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

    void TearDown() override {
        if (lock_ >= 0) ::close(lock_);
    }

    test::PrintTempDir dir;
    int before_ = 0;
    int lock_ = -1;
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
    EXPECT_EQ(print_pdf(path, THERMAL, 2, 203, true, true, [&](int s, int t) { progress.emplace_back(s, t); }), 6);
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
    EXPECT_EQ(print_pdf(path, THERMAL, 1, 203, true, true, {}, [&] { return ++asked > 1; }), 1);
    for (const auto& j : jobs_after(before_)) EXPECT_EQ(wait_for(j.id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

TEST_F(CupsPrinting, DryRunBuildsEverySheetAndPrintsNothing) {
    const std::string path = dir.save("labels.pdf", labels(3));
    EXPECT_EQ(print_pdf(path, THERMAL, 1, 203, true, true, {}, {}, /*dry_run=*/true), 3);
    for (const auto& j : jobs_after(before_)) EXPECT_EQ(wait_for(j.id).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(fs::exists(output_of(THERMAL)));
}

TEST_F(CupsPrinting, UnknownPrinterIsReportedAndNoJobIsMade) {
    const std::string path = dir.save("labels.pdf", labels(1));
    try {
        print_pdf(path, "Gone Printer", 1, 203);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Could not open printer 'Gone Printer'. It may be offline or removed.");
    }
    EXPECT_TRUE(jobs_after(before_).empty());
}

TEST_F(CupsPrinting, LandscapePageIsTurnedAndFittedInsideTheMarginsOfAnA4Sheet) {
    // A black landscape page, 500 x 400 pt, with a white square at its top-left.
    fixture::PdfBuilder pdf;
    pdf.add_page(500, 400).filled_rect({0, 0, 500, 400}, 0.0).filled_rect({0, 0, 50, 50}, 1.0);
    const std::string path = dir.save("landscape.pdf", pdf);
    EXPECT_EQ(print_pdf(path, OFFICE, 1, 100), 1);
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
