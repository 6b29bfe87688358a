// `parcelwise-cli print` and `printers` over a recording print device.
#include <gtest/gtest.h>

#include <string>

#include "../printing/fake_device.h"
#include "../printing/print_files.h"
#include "cli_run.h"
#include "commands.h"

namespace pw {
namespace {

using cli::test::Outcome;
using cli::test::run_cli;

// Each test gets a fresh three-page PDF and a recording backend. A landscape page sits between two
// of 288 x 432 points (4 x 6 in), so the second sheet shows whether pages were turned.
class PrintCommand : public ::testing::Test {
protected:
    test::PrintTempDir dir;
    // Members are initialised in declaration order, so dir has to stay above doc, which saves into
    // it.
    std::string doc = dir.save("orders.pdf", [] {
        fixture::PdfBuilder pdf;
        pdf.add_page(288, 432);
        pdf.add_page(432, 288);  // landscape
        pdf.add_page(288, 432);
        return pdf;
    }());
    test::FakeBackend backend;
    // Holds a pointer to backend, so it is declared after it and destroyed before it.
    ScopedPrintBackend use{&backend};
};

TEST_F(PrintCommand, UsageMistakesExitWithTwo) {
    // Quality is checked for range and for its whole text: 20 is a number yet refused, and "300
    // (draft)" is refused although "150 (draft)" is accepted below.
    const std::vector<cli::Args> cases = {
        {"print"},
        {"print", doc},
        {"print", doc, "--printer"},
        {"print", doc, "--printer", ""},
        {"print", "--printer", "Zebra"},
        {"print", doc, "--printer", "Zebra", "--copies", "0"},
        {"print", doc, "--printer", "Zebra", "--copies", "two"},
        {"print", doc, "--printer", "Zebra", "--quality", "fast"},
        {"print", doc, "--printer", "Zebra", "--quality", "20"},
        {"print", doc, "--printer", "Zebra", "--quality", "300 (draft)"},
        {"print", doc, "--printer", "Zebra", "--no-fit=yes"},
        {"print", doc, "--printer", "Zebra", "--landscape"},
        {"print", doc, doc, "--printer", "Zebra"},
        {"printers", "--all"},
    };
    for (const auto& args : cases) {
        const Outcome o = run_cli(args);
        std::string line;
        for (const auto& a : args) line += "[" + a + "]";
        EXPECT_EQ(o.code, 2) << line;
        EXPECT_NE(o.err.find("try"), std::string::npos) << line << ": " << o.err;
    }
    // An accepted job starts its log with an open call, so an empty log shows that the mistakes
    // were caught before a printer was opened.
    EXPECT_TRUE(backend.log->calls.empty());
}

TEST_F(PrintCommand, HelpDescribesTheOptions) {
    const Outcome o = run_cli({"print", "--help"});
    EXPECT_EQ(o.code, 0);
    for (const char* option : {"--printer", "--copies", "--quality", "--no-fit", "--no-rotate", "--dry-run"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
}

TEST_F(PrintCommand, PassesEveryOptionToTheJobAndReportsEachSheet) {
    backend.script.caps = {{HORZRES, 800}, {VERTRES, 1200}};
    const Outcome o = run_cli({"print", doc, "--printer", "Zebra", "--copies", "2", "--quality", "150 (draft)",
                               "--no-fit", "--no-rotate", "--dry-run"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto& log = *backend.log;
    EXPECT_EQ(log.calls.front(), "open:Zebra");
    // Three pages in two copies make six sheets. The second sheet is page 2 rather than page 1
    // again, so copies are not printed page by page.
    ASSERT_EQ(log.sheets.size(), 6u);
    EXPECT_EQ(log.sheets[0].width, 600);                   // 4 in at 150 dpi
    // 432 points are 6 in, and 6 x 150 = 900; a turned page would be 600 wide.
    EXPECT_EQ(log.sheets[1].width, 900);                   // landscape left as it is
    EXPECT_EQ(log.sheets[1].box, (Box{0, 0, 800, 1200}));  // stretched, not fitted
    // A dry run still draws the sheets, then aborts the document in place of ending it.
    EXPECT_EQ(log.count("abort_doc"), 1);                  // dry run
    EXPECT_EQ(log.count("end_doc"), 0);
    for (int i = 1; i <= 6; ++i)
        EXPECT_NE(o.err.find("Sheet " + std::to_string(i) + " of 6"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("6 sheet(s)"), std::string::npos) << o.out;
}

TEST_F(PrintCommand, ByDefaultPrintsOnceAt300DpiTurnedAndFitted) {
    backend.script.caps = {{HORZRES, 1000}, {VERTRES, 1800}};
    Outcome o = run_cli({"print", doc, "--printer=Zebra"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto& log = *backend.log;
    ASSERT_EQ(log.sheets.size(), 3u);
    EXPECT_EQ(log.sheets[0].width, 1200);
    EXPECT_EQ(log.sheets[1].width, 1200);  // turned to portrait
    // The 1200 x 1800 sheet shrinks by 1000/1200 to 1000 x 1500. The 300 rows left over are split
    // evenly, so it runs from row 150 to row 1650.
    EXPECT_EQ(log.sheets[1].box, (Box{0, 150, 1000, 1650}));
    EXPECT_EQ(log.count("end_doc"), 1);

    o = run_cli({"print", doc, "--printer", "Zebra", "--quality", "203"});  // any number of dpi
    ASSERT_EQ(o.code, 0) << o.err;
    // The log keeps growing over both runs: the first filled entries 0 to 2, so entry 3 opens the
    // second. 4 in at 203 dpi is 812.
    EXPECT_EQ(log.sheets.at(3).width, 812);
}

TEST_F(PrintCommand, FailuresExitWithOneAndOneLineNamingThePrinterOrFile) {
    backend.script.offline = {"Zebra"};
    Outcome o = run_cli({"print", doc, "--printer", "Zebra"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "parcelwise-cli: Could not open printer 'Zebra'. It may be offline or removed.\n");

    const std::string missing = dir.path("missing.pdf");
    // Only Zebra is offline, so this failure comes from the file.
    o = run_cli({"print", missing, "--printer", "Office"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "parcelwise-cli: " + missing + " does not exist\n");
}

TEST_F(PrintCommand, PrintersListsPaperAndResolutionAndMarksTheDefault) {
    backend.printers = {"Zebra", "Office", "Zebra"};
    backend.default_name = "Office";
    // Paper size is pixels over dpi: 812 / 203 = 4.00 and 1218 / 203 = 6.00.
    backend.script.caps = {{HORZRES, 812}, {VERTRES, 1218}, {LOGPIXELSX, 203}, {LOGPIXELSY, 203}};
    backend.script.offline = {"Office"};
    const Outcome o = run_cli({"printers"});
    EXPECT_EQ(o.code, 0);
    // The repeated Zebra is listed once, in the order given. A printer that can't be opened keeps
    // its line and its default mark, and the exit code stays 0.
    EXPECT_EQ(o.out,
              "  Zebra   4.00 x 6.00 in, 203 x 203 dpi\n"
              "* Office  unavailable\n");

    backend.printers.clear();
    EXPECT_EQ(run_cli({"printers"}).out, "No printers found on this system.\n");
}

TEST(PrintCommandWithoutPrinting, SaysPrintingIsUnavailable) {
    ScopedPrintBackend none(nullptr);
    // The test creates no a.pdf, yet the error has to be about printing.
    for (const cli::Args& args : {cli::Args{"printers"}, cli::Args{"print", "a.pdf", "--printer", "P"}}) {
        const Outcome o = run_cli(args);
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.err.find("printing is unavailable"), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace pw
