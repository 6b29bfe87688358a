// Printer discovery over a scripted backend, the quality choices, and the
// switch that turns printing off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_device.h"
#include "printers.h"
#include "quality.h"

namespace pw {
namespace {

using test::FakeBackend;

TEST(ListPrinters, KeepsEnumerationOrderAndDropsEmptyAndRepeatedNames) {
    FakeBackend backend;
    backend.printers = {"Zebra GK420d", "", "Office Laser", "Zebra GK420d", "office laser", "Office Laser"};
    // Declared after the backend, so it is destroyed first and never holds a pointer to a dead
    // one.
    ScopedPrintBackend use(&backend);
    // Six names come down to three: the blank goes, and so do the second "Zebra GK420d" and the
    // second "Office Laser". The first occurrence fixes the position. Names are compared with
    // case, so "office laser" stays as a printer of its own.
    EXPECT_EQ(list_printers(), (std::vector<std::string>{"Zebra GK420d", "Office Laser", "office laser"}));
}

TEST(ListPrinters, IsEmptyWhenNothingIsInstalledOrTheSpoolerFails) {
    FakeBackend backend;
    ScopedPrintBackend use(&backend);
    EXPECT_TRUE(list_printers().empty());
    backend.printers = {"A"};
    // A printer is present now, so the empty list can only come from the failure, which must not
    // escape list_printers as an exception.
    backend.enumerate_throws = true;
    EXPECT_TRUE(list_printers().empty());
}

TEST(DefaultPrinter, PassesTheNameOrNothing) {
    FakeBackend backend;
    ScopedPrintBackend use(&backend);
    EXPECT_EQ(default_printer(), "");
    backend.default_name = "Zebra GK420d";
    EXPECT_EQ(default_printer(), "Zebra GK420d");
}

TEST(PrinterInfo, ReadsThePrintableAreaAndReleasesTheDevice) {
    struct Case {
        int px, py, dpi_x, dpi_y;
        double width_in, height_in;
    };
    // Inches are pixels over dpi, worked out per axis: 4800 / 600 = 8 and 1218 / 203 = 6. An axis
    // that reports 0 dpi gets 0.0 inches and leaves the other one alone.
    const Case cases[] = {
        {4800, 6600, 600, 600, 8.0, 11.0},
        {812, 1218, 203, 203, 4.0, 6.0},
        {1200, 1800, 0, 300, 0.0, 6.0},  // a driver reporting 0 dpi: no division error
        {1200, 1800, 300, 0, 4.0, 0.0},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        backend.script.caps = {{HORZRES, c.px}, {VERTRES, c.py}, {LOGPIXELSX, c.dpi_x}, {LOGPIXELSY, c.dpi_y}};
        ScopedPrintBackend use(&backend);
        const auto info = printer_info("Zebra");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->px, c.px);
        EXPECT_EQ(info->py, c.py);
        EXPECT_EQ(info->dpi_x, c.dpi_x);
        EXPECT_EQ(info->dpi_y, c.dpi_y);
        EXPECT_DOUBLE_EQ(info->width_in, c.width_in);
        EXPECT_DOUBLE_EQ(info->height_in, c.height_in);
        EXPECT_EQ(backend.log->calls.front(), "open:Zebra");
        // One release, as the very last call, and no document started: asking about a printer must
        // not leave a job behind.
        EXPECT_EQ(backend.log->released, 1);
        EXPECT_EQ(backend.log->last(), "release");
        EXPECT_EQ(backend.log->count("start_doc:Parcelwise"), 0);
    }
}

TEST(PrinterInfo, IsEmptyForAPrinterThatCannotBeReached) {
    FakeBackend offline;
    // A device that never opened must not be released, hence both counters stay at 0.
    offline.script.open_ok = false;
    {
        ScopedPrintBackend use(&offline);
        EXPECT_FALSE(printer_info("Removed printer").has_value());
    }
    EXPECT_EQ(offline.log->opened, 0);
    EXPECT_EQ(offline.log->released, 0);

    FakeBackend failing;  // the device opens, then reading it fails
    failing.script.throw_at = "caps";
    // Failing on a later read means the device is already open, so the release has to happen on
    // the error path too.
    failing.script.throw_at_nth = 3;
    {
        ScopedPrintBackend use(&failing);
        EXPECT_FALSE(printer_info("Flaky").has_value());
    }
    EXPECT_EQ(failing.log->released, 1);
    EXPECT_EQ(failing.log->last(), "release");
}

TEST(PrintingAvailability, FollowsTheBackendAndTheEnvironmentSwitch) {
    {
        ScopedPrintBackend none(nullptr);
        EXPECT_FALSE(printing_available());
        EXPECT_TRUE(list_printers().empty());
        EXPECT_EQ(default_printer(), "");
        EXPECT_FALSE(printer_info("Any").has_value());
    }
    FakeBackend backend;
    {
        ScopedPrintBackend use(&backend);
        EXPECT_TRUE(printing_available());
    }

    // setenv may invalidate the pointer getenv returned, so the text is copied first; afterwards
    // the pointer only tells whether the variable was set.
    const char* saved = std::getenv("PARCELWISE_PRINTING");
    const std::string saved_value = saved ? saved : "";
    for (const char* off : {"off", "OFF"}) {
        setenv("PARCELWISE_PRINTING", off, 1);
        EXPECT_EQ(load_print_backend(), nullptr) << off;
    }
    // With the switch on, the answer depends on the build: a backend where one is compiled in,
    // otherwise still null.
    setenv("PARCELWISE_PRINTING", "on", 1);
#if defined(_WIN32) || defined(PW_HAVE_CUPS)
    const auto loaded = load_print_backend();
    ASSERT_NE(loaded, nullptr);
#ifdef PW_HAVE_CUPS
    EXPECT_EQ(loaded->name(), "cups");
#endif
#else
    EXPECT_EQ(load_print_backend(), nullptr);
#endif
    if (saved)
        setenv("PARCELWISE_PRINTING", saved_value.c_str(), 1);
    else
        unsetenv("PARCELWISE_PRINTING");
}

TEST(DpiValue, ReadsTheFirstWordOrFallsBackTo300) {
    struct Case {
        const char* choice;
        int dpi;
    };
    // The first word must be digits throughout: "600dpi" and "72.5" give 300, not 600 or 72.
    // Leading blanks are skipped, and 450 passes although it is not among the offered choices.
    const Case cases[] = {
        {"150 (draft)", 150}, {"200", 200},         {"300 (recommended)", 300},
        {"400", 400},         {"600 (max)", 600},   {"", 300},
        {"   ", 300},         {"draft 150", 300},   {"600dpi", 300},
        {"72.5 (x)", 300},    {"  450  high", 450},
    };
    for (const auto& c : cases) EXPECT_EQ(dpi_value(c.choice), c.dpi) << "'" << c.choice << "'";
}

TEST(DpiChoices, AreOfferedInOrderWithTheRecommendedDefault) {
    EXPECT_EQ(DPI_CHOICES, (std::vector<std::string>{"150 (draft)", "200", "300 (recommended)", "400", "600 (max)"}));
    EXPECT_EQ(DEFAULT_DPI, "300 (recommended)");
    EXPECT_EQ(dpi_value(DEFAULT_DPI), 300);
}

}  // namespace
}  // namespace pw
