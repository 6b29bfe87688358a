// Print jobs through the spooler and GDI: the job logic drives the real
// Win32 device with generated bitmaps (the PDF side needs MuPDF, which has no
// Windows build here). What reaches the CUPS queues (one job named
// "Parcelwise" on the office queue, its sheets upright and in colour, nothing
// on the thermal queue) is checked on the Linux side by arrivals_test.cpp
// once this program has ended; run both through tests/windows/run.sh.
// Jobs that are aborted (cancelled, dry runs, a spooler giving up mid-job)
// go to the thermal queue, where nothing may arrive.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "device_job.h"
#include "print_device.h"
#include "printers.h"
#include "test_sheets.h"
#include "win_test_util.h"

namespace pw::wintest {
namespace {

std::unique_ptr<PrintDevice> spooler_device() {
    PrintBackend* backend = print_backend();
    if (!backend) throw std::runtime_error("no print backend");
    return backend->new_device();
}

std::string error_of(const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The one job that must arrive: two sheets, the second page turned to fit
// portrait paper.
TEST(WindowsPrintJob, TwoPagesGoToTheOfficeQueueAsOneJob) {
    auto device = spooler_device();
    std::vector<std::pair<int, int>> progress;
    const int sheets = print_pages_on(
        *device, {.printer = OFFICE, .progress = [&](int s, int t) { progress.emplace_back(s, t); }}, 2, office_page);
    EXPECT_EQ(sheets, 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

// Jobs that are built and then thrown away with AbortDoc: nothing of them
// may reach the thermal queue.
TEST(WindowsPrintJob, AbortedJobsReturnTheSheetsBuiltSoFar) {
    struct Case {
        const char* name;
        int cancel_from_ask;  // cancel answers true from this ask on; 0: never
        bool dry_run;
        int sheets;
    };
    const Case cases[] = {
        {"cancelled after the first sheet", 2, false, 1},
        {"dry run of both sheets", 0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = spooler_device();
        int asked = 0;
        const int sheets = print_pages_on(*device,
                                          {.printer = THERMAL,
                                           .cancel = [&] { return c.cancel_from_ask && ++asked >= c.cancel_from_ask; },
                                           .dry_run = c.dry_run},
                                          2, office_page);
        EXPECT_EQ(sheets, c.sheets);
    }
}

TEST(WindowsPrintJob, AMissingPrinterIsReportedInTheSellersWords) {
    auto device = spooler_device();
    int rendered = 0;
    const std::string error = error_of([&] {
        print_pages_on(*device, {.printer = "No-Such-Printer"}, 2, [&](int i) {
            ++rendered;
            return office_page(i);
        });
    });
    EXPECT_EQ(error, "Could not open printer 'No-Such-Printer'. It may be offline or removed.");
    EXPECT_EQ(rendered, 0);
}

// A driver that reports no printable area, or fails while being asked, ends
// the job before it starts; the device context is deleted either way.
TEST(WindowsPrintJob, ADeviceThatCannotSayItsAreaIsReleased) {
    struct Case {
        const char* name;
        std::map<int, int> fixed;
        bool fail;
        std::string error;
    };
    const Case cases[] = {
        {"no printable width", {{HORZRES, 0}}, false, "'Office-A4' reported no printable area."},
        {"negative printable height", {{VERTRES, -1}}, false, "'Office-A4' reported no printable area."},
        {"reading fails", {}, true, "the driver failed to report its capabilities"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedCaps staged(c.fixed, c.fail);
        auto device = spooler_device();
        int rendered = 0;
        EXPECT_EQ(error_of([&] {
                      print_pages_on(*device, {.printer = OFFICE}, 1, [&](int i) {
                          ++rendered;
                          return office_page(i);
                      });
                  }),
                  c.error);
        EXPECT_EQ(rendered, 0);
        ASSERT_FALSE(staged.seen().empty());
        for (const auto& s : staged.seen()) {
            EXPECT_TRUE(s.alive);
            EXPECT_EQ(GetObjectType(s.dc), 0u) << "device context left behind";
        }
    }
}

// While it lives, the nth call of one GDI page call fails (see
// set_win32_gdi_fault); gone, the calls reach GDI again.
class StagedGdiFault {
public:
    StagedGdiFault(Win32GdiCall call, int nth, int result) : call_(call) { set_win32_gdi_fault(call, nth, result); }
    ~StagedGdiFault() { set_win32_gdi_fault(call_, 0); }
    StagedGdiFault(const StagedGdiFault&) = delete;
    StagedGdiFault& operator=(const StagedGdiFault&) = delete;

private:
    Win32GdiCall call_;
};

// A spooler that gives up mid-job, on a real device context: the job stops
// at that sheet and says so, aborts the document (arrivals_test.cpp checks
// that nothing reached the thermal queue) and deletes the device context.
TEST(WindowsPrintJob, ASpoolerThatGivesUpMidJobHasTheJobAborted) {
    struct Case {
        const char* name;
        Win32GdiCall call;
        int sheet;   // of 4: two pages, two copies
        int result;  // what the failing call returns
    };
    const Case cases[] = {
        {"StartPage fails on the first sheet", Win32GdiCall::start_page, 1, 0},
        {"StartPage reports SP_ERROR on the third", Win32GdiCall::start_page, 3, SP_ERROR},
        {"StretchDIBits copies no line on the second", Win32GdiCall::stretch_dib_bits, 2, 0},
        {"StretchDIBits reports GDI_ERROR on the fourth", Win32GdiCall::stretch_dib_bits, 4,
         static_cast<int>(GDI_ERROR)},
        {"EndPage fails on the fourth", Win32GdiCall::end_page, 4, 0},
        {"EndPage reports SP_ERROR on the first", Win32GdiCall::end_page, 1, SP_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedCaps watch({});  // the driver's own answers; notes the device context
        StagedGdiFault fault(c.call, c.sheet, c.result);
        auto device = spooler_device();
        std::vector<std::pair<int, int>> progress;
        const std::string error = error_of([&] {
            print_pages_on(
                *device,
                {.printer = THERMAL, .copies = 2, .progress = [&](int s, int t) { progress.emplace_back(s, t); }}, 2,
                office_page);
        });
        EXPECT_EQ(error,
                  "The printer 'Thermal-4x6' stopped accepting the job at sheet " + std::to_string(c.sheet) + " of 4.");
        std::vector<std::pair<int, int>> before;
        for (int k = 1; k < c.sheet; ++k) before.emplace_back(k, 4);
        EXPECT_EQ(progress, before);
        ASSERT_FALSE(watch.seen().empty());
        for (const auto& s : watch.seen()) {
            EXPECT_TRUE(s.alive);
            EXPECT_EQ(GetObjectType(s.dc), 0u) << "device context left behind";
        }
    }
}

}  // namespace
}  // namespace pw::wintest
