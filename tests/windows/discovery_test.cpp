// Printer discovery through the Win32 spooler: under Wine the spooler lists
// the CUPS test server's queues and its PostScript driver makes device
// contexts from their PPDs, so these are the same calls a seller's machine
// answers from its installed printers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "print_device.h"
#include "printers.h"
#include "test_sheets.h"
#include "win_test_util.h"

namespace pw::wintest {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return "[" + out + "]";
}

TEST(WindowsDiscovery, TheSpoolerBackendIsLoaded) {
    ASSERT_TRUE(printing_available());
    EXPECT_EQ(print_backend()->name(), "win32");
}

TEST(WindowsDiscovery, ListsEveryTestQueueOnceAndNoEmptyName) {
    const auto names = list_printers();
    for (const char* q : {THERMAL, OFFICE})
        EXPECT_EQ(std::count(names.begin(), names.end(), q), 1) << q << " in " << joined(names);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << joined(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0) << joined(names);
}

TEST(WindowsDiscovery, DefaultPrinterIsTheServersDefaultQueue) { EXPECT_EQ(default_printer(), OFFICE); }

TEST(WindowsDiscovery, PrinterInfoIsEachQueuesPrintableAreaAndResolution) {
    struct Case {
        const char* printer;
        double printable_w_pt, printable_h_pt;  // from the queue's PPD
        int dpi;
    };
    const Case cases[] = {
        {THERMAL, 288, 432, 203},  // 4 x 6 in label stock, no margins
        {OFFICE, 571, 818, 300},   // A4 less 12 pt margins; A4 wins over the Letter it also offers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        const auto info = printer_info(c.printer);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->dpi_x, c.dpi);
        EXPECT_EQ(info->dpi_y, c.dpi);
        EXPECT_NEAR(info->px, c.printable_w_pt * c.dpi / 72.0, 1.0);
        EXPECT_NEAR(info->py, c.printable_h_pt * c.dpi / 72.0, 1.0);
        EXPECT_NEAR(info->width_in, c.printable_w_pt / 72.0, 0.01);
        EXPECT_NEAR(info->height_in, c.printable_h_pt / 72.0, 0.01);
    }
}

TEST(WindowsDiscovery, APrinterThatIsNotThereHasNoInfo) {
    EXPECT_FALSE(printer_info("No-Such-Printer").has_value());
    EXPECT_FALSE(printer_info("").has_value());
}

// Every device context printer_info makes is deleted on its way out, also
// when the driver reports 0 dots per inch or fails while being read.
TEST(WindowsDiscovery, PrinterInfoDeletesItsDeviceContextOnEveryWayOut) {
    {
        SCOPED_TRACE("driver reports 0 dpi");
        StagedCaps staged({{LOGPIXELSX, 0}, {LOGPIXELSY, 0}});
        const auto info = printer_info(OFFICE);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->dpi_x, 0);
        EXPECT_DOUBLE_EQ(info->width_in, 0.0);
        EXPECT_DOUBLE_EQ(info->height_in, 0.0);
        EXPECT_NEAR(info->px, 571 * 300 / 72.0, 1.0) << "the area is still read from the driver";
        ASSERT_FALSE(staged.seen().empty());
        for (const auto& s : staged.seen()) {
            EXPECT_TRUE(s.alive);
            EXPECT_EQ(GetObjectType(s.dc), 0u) << "device context left behind";
        }
    }
    {
        SCOPED_TRACE("reading the driver fails");
        StagedCaps staged({}, /*fail=*/true);
        EXPECT_FALSE(printer_info(THERMAL).has_value());
        ASSERT_EQ(staged.seen().size(), 1u) << "reading stops at the first failure";
        EXPECT_TRUE(staged.seen()[0].alive);
        EXPECT_EQ(GetObjectType(staged.seen()[0].dc), 0u) << "device context left behind";
    }
}

}  // namespace
}  // namespace pw::wintest
