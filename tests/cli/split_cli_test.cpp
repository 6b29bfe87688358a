/*
 * Runs the split command in-process style through run_cli on small generated PDFs, then compares
 * the exit code, the printed lines and the PDFs written. Each test starts with a.pdf holding three
 * orders and b.pdf holding two, which is where the recurring total of five comes from. Inputs and
 * outputs share one scratch folder per test, so runs whose files must not be confused write to
 * folders of their own. Successful runs are checked by reopening the output, failing ones by their
 * messages and by what was not written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "commands.h"
#include "orders.h"
#include "pdf/document.h"
#include "picking_orders.h"
#include "scratch_dir.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;

using test::lines;
using test::Outcome;

// Puts the command name in front of the arguments. They are taken by value, so the caller's list
// stays as it was.
Outcome split(std::vector<std::string> args) {
    args.insert(args.begin(), "split");
    return test::run_cli(args);
}

// A new fixture is built for each test, and SetUp runs after its members exist, so at() already
// works there.
class SplitCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::orders_document(3).save(at("a.pdf"));
        fixture::orders_document(2).save(at("b.pdf"));
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // Gives the size in points of the first page only; tests that use it rely on page_count for
    // the rest.
    static Size first_page_size(const std::string& path) {
        Document doc = Document::open(path);
        Page page(doc, 0);
        return page.rect().size();
    }
    // Declared before dir_, which is initialised from its path.
    pw::test::ScratchDir scratch_{"pw-cli"};
    fs::path dir_ = scratch_.path();
};

TEST_F(SplitCommand, MergedByDefault) {
    const Outcome r = split({at("a.pdf"), at("b.pdf"), "-o", at("out")});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    // The whole list is compared, so order matters: a line per input by bare name, the summary,
    // then the outputs by full path.
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Processed a.pdf", "Processed b.pdf",
                                                      "5 order(s)  -  5 label page(s), 5 invoice page(s)",
                                                      at("out/labels.pdf"), at("out/invoices.pdf")}));
    EXPECT_EQ(Document::open(at("out/labels.pdf")).page_count(), 5);
    EXPECT_EQ(Document::open(at("out/invoices.pdf")).page_count(), 5);
    EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
}

TEST_F(SplitCommand, PerInputWithPageSizesByAliasAndByName) {
    for (const char* page : {"4x6", "4x6 in (thermal)"}) {
        SCOPED_TRACE(page);
        // Index 3 of "4x6" is the terminating zero, and of the longer name a space, so the alias
        // writes to out-alias and the name to out-name.
        const std::string out = at(std::string("out-") + (page[3] ? "name" : "alias"));
        const Outcome r = split({"--per-input", "--no-invoices", "--label-page", page, "--label-rotate=auto",
                                 at("a.pdf"), at("b.pdf"), "-o", out});
        ASSERT_EQ(r.code, EXIT_DONE) << r.err;
        // With --per-input, each output takes its input's name without the extension, and
        // --no-invoices leaves the invoice files out of the list. 4 x 6 in is 288 x 432 points.
        EXPECT_EQ(lines(r.out),
                  (std::vector<std::string>{"a.pdf: 3 label(s), 0 invoice(s)", "b.pdf: 2 label(s), 0 invoice(s)",
                                            "5 order(s)  -  5 label page(s), 0 invoice page(s)", out + "/a_labels.pdf",
                                            out + "/b_labels.pdf"}));
        EXPECT_EQ(first_page_size(out + "/a_labels.pdf"), (Size{288, 432}));
    }
}

TEST_F(SplitCommand, TilingAndLabelSizedInvoices) {
    struct Case {
        std::vector<std::string> options;
        // Sheets expected in the merged files; 0 label pages means that labels.pdf must not exist.
        int label_pages, invoice_pages;
        Size invoice_page;
    };
    // Five invoices at n to a sheet need 5 / n sheets, rounded up: 3 at two, 2 at four. On the
    // landscape sheet, two upright invoices stacked would take 588 of its 595 points and are
    // expected not to fit; turned, they take 588 of 842 side by side. The last case shows that
    // "same as label" still takes the label page size when no labels are written.
    const Case cases[] = {
        // Invoices of about 547 x 294 fit two to an A4 sheet at full size,
        // and two to a landscape one only when turned.
        {{"--invoice-nup", "auto"}, 5, 3, {595, 842}},
        {{"--invoice-nup", "auto (max that fit)", "--sheet", "A4 landscape", "--no-guides"}, 5, 5, {842, 595}},
        {{"--invoice-nup", "auto", "--invoice-rotate", "auto", "--sheet", "a4-landscape"}, 5, 3, {842, 595}},
        {{"--invoice-nup", "4", "--sheet", "a4-landscape"}, 5, 2, {842, 595}},
        {{"--label-nup", "off (one per page)", "--label-page", "a5", "--invoice-page", "same-as-label"},
         5,
         5,
         {420, 595}},
        {{"--label-page", "A5 portrait", "--invoice-page", "same as label", "--no-labels"}, 0, 5, {420, 595}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        // A folder for each case keeps an earlier labels.pdf from upsetting the existence check
        // below.
        const std::string out = at("out" + std::to_string(k++));
        std::vector<std::string> args = c.options;
        for (std::string a : {at("a.pdf"), at("b.pdf"), std::string("-o"), out}) args.push_back(a);
        const Outcome r = split(args);
        ASSERT_EQ(r.code, EXIT_DONE) << r.err;
        // The summary counts pages before tiling, so it says 5 invoices even when they end up on 2
        // or 3 sheets.
        EXPECT_NE(r.out.find("5 order(s)  -  " + std::to_string(c.label_pages ? 5 : 0) + " label page(s), 5 invoice"),
                  std::string::npos)
            << r.out;
        if (c.label_pages) {
            EXPECT_EQ(Document::open(out + "/labels.pdf").page_count(), c.label_pages);
        }
        EXPECT_EQ(fs::exists(out + "/labels.pdf"), c.label_pages > 0);
        EXPECT_EQ(Document::open(out + "/invoices.pdf").page_count(), c.invoice_pages);
        const Size got = first_page_size(out + "/invoices.pdf");
        // The tolerance only absorbs rounding: a page 595.28 points wide would fail.
        EXPECT_NEAR(got.w, c.invoice_page.w, 0.01);
        EXPECT_NEAR(got.h, c.invoice_page.h, 0.01);
    }
}

TEST_F(SplitCommand, OrderByCourierCountsTheLabelsAndWritesThePickList) {
    // The upper-case value checks that the order name is matched without regard to case.
    const Outcome r = split({"--order", "COURIER", "--picklist", at("a.pdf"), at("b.pdf"), "-o", at("out")});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    // The default run's lines, with the counts after the summary and the
    // pick list after the outputs.
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Processed a.pdf", "Processed b.pdf",
                                                      "5 order(s)  -  5 label page(s), 5 invoice page(s)",
                                                      "Delhivery 2, Ekart 2, Xpressbees 1", at("out/labels.pdf"),
                                                      at("out/invoices.pdf"), at("out/picklist.pdf")}));
    EXPECT_EQ(Document::open(at("out/picklist.pdf")).page_count(), 1);
}

TEST_F(SplitCommand, CouriersOfTheUsersOwnAreCountedByName) {
    fixture::picking_document(fixture::picking_orders()).save(at("picking.pdf"));
    // The bytes spell "# mine" and then "Speedy Parcel Co", each on its own line. The counts must
    // equal those from naming the courier with --courier.
    fixture::write_file(at("couriers.txt"), {'#', ' ', 'm', 'i', 'n', 'e', '\n', 'S', 'p', 'e', 'e', 'd',
                                             'y', ' ', 'P', 'a', 'r', 'c', 'e',  'l', ' ', 'C', 'o', '\n'});
    // Couriers are listed by name, not by count, and the ten orders are all accounted for.
    const std::string counts = "Blue Dart 1, Delhivery 3, Ekart 2, Shadowfax 1, Speedy Parcel Co 1, Xpressbees 2";
    for (const std::vector<std::string>& named : {std::vector<std::string>{"--courier", "Speedy Parcel Co"},
                                                  std::vector<std::string>{"--couriers", at("couriers.txt")}}) {
        SCOPED_TRACE(named.front());
        // The counts are printed for the sku order too, not just for the courier order.
        std::vector<std::string> args = {"--order", "sku", "--per-input", at("picking.pdf"), "-o", at("out")};
        args.insert(args.begin(), named.begin(), named.end());
        const Outcome r = split(args);
        ASSERT_EQ(r.code, EXIT_DONE) << r.err;
        const auto out = lines(r.out);
        ASSERT_GE(out.size(), 3u);
        // One input gives one line, the summary is second, and so the counts are at index 2, with
        // or without --per-input. The size check above guards the indexing.
        EXPECT_EQ(out[2], counts);
    }
    const Outcome none = split({"--order", "courier", at("picking.pdf"), "-o", at("out")});
    ASSERT_GE(lines(none.out).size(), 3u);
    // Without the extra name its one order falls under Other, which comes last rather than in name
    // order.
    EXPECT_EQ(lines(none.out)[2], "Blue Dart 1, Delhivery 3, Ekart 2, Shadowfax 1, Xpressbees 2, Other 1");
    const Outcome missing = split({"--couriers", at("no-such.txt"), at("picking.pdf"), "-o", at("out")});
    // An unreadable courier list is a failure, not a usage mistake, although it is given as an
    // option.
    EXPECT_EQ(missing.code, EXIT_FAILED);
    EXPECT_NE(missing.err.find(at("no-such.txt")), std::string::npos) << missing.err;
}

TEST_F(SplitCommand, AnalysisOptionsReachTheSplit) {
    // Whole halves at a fixed half-page cut.
    const Outcome r = split({"--mode", "ratio", "--ratio", "0.5", "--no-tight-crop", at("a.pdf"), "-o", at("out")});
    ASSERT_EQ(r.code, EXIT_DONE) << r.err;
    // 421 is half of the 842-point page height, and the full width of 595 stays because tight
    // cropping is off. Ignoring any of the options could change this size.
    EXPECT_EQ(first_page_size(at("out/labels.pdf")), (Size{595, 421}));
}

TEST_F(SplitCommand, UsageMistakesExitWithTwo) {
    // The input named here is a good PDF, so the arguments alone are at fault. Some values are
    // valid elsewhere: "same as label" suits an invoice page but not the label page itself.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {at("a.pdf")},
        {"-o", at("out")},
        {at("a.pdf"), "-o"},
        {at("a.pdf"), "-o", at("out"), "--label-page", "B5"},
        {at("a.pdf"), "-o", at("out"), "--invoice-page", "same as"},
        {at("a.pdf"), "-o", at("out"), "--label-page", "same as label"},
        {at("a.pdf"), "-o", at("out"), "--sheet", "source"},
        {at("a.pdf"), "-o", at("out"), "--label-rotate", "45"},
        {at("a.pdf"), "-o", at("out"), "--invoice-nup", "0"},
        {at("a.pdf"), "-o", at("out"), "--invoice-nup", "many"},
        {at("a.pdf"), "-o", at("out"), "--no-labels", "--no-invoices"},
        {at("a.pdf"), "-o", at("out"), "--no-guides=yes"},
        {at("a.pdf"), "-o", at("out"), "--mode", "sideways"},
        {at("a.pdf"), "-o", at("out"), "--frobnicate"},
        {at("a.pdf"), "-o", at("out"), "--order", "weight"},
        {at("a.pdf"), "-o", at("out"), "--order"},
        {at("a.pdf"), "-o", at("out"), "--picklist=yes"},
        {at("a.pdf"), "-o", at("out"), "--courier", " "},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome r = split(args);
        EXPECT_EQ(r.code, EXIT_USAGE);
        // Exactly one line on stderr and nothing on stdout.
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Checked once after the loop, since no case may get as far as creating the folder.
    EXPECT_FALSE(fs::exists(at("out")));
}

TEST_F(SplitCommand, FailuresExitWithOneAndNameTheFile) {
    fixture::write_file(at("broken.pdf"), std::vector<unsigned char>(2000, 'z'));
    // The broken file sits between two good ones: a.pdf alone could have been split, but one bad
    // input must leave no merged labels behind.
    const Outcome r = split({at("a.pdf"), at("broken.pdf"), at("b.pdf"), "-o", at("out")});
    EXPECT_EQ(r.code, EXIT_FAILED);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(at("broken.pdf")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(at("out/labels.pdf")));

    // A folder can't be created beneath a regular file, so the output fails whatever permissions
    // the test runs with.
    fixture::write_file(at("plain-file"), {'x'});
    const Outcome unwritable = split({at("a.pdf"), "-o", at("plain-file/out")});
    EXPECT_EQ(unwritable.code, EXIT_FAILED);
    ASSERT_EQ(lines(unwritable.err).size(), 1u) << unwritable.err;
    EXPECT_NE(unwritable.err.find(at("plain-file/out")), std::string::npos) << unwritable.err;
}

TEST_F(SplitCommand, HelpListsEveryOption) {
    // Help succeeds without an input or -o, which are otherwise required, and goes to stdout.
    const Outcome r = split({"--help"});
    EXPECT_EQ(r.code, EXIT_DONE);
    for (const char* option : {"--per-input", "--no-labels", "--no-invoices", "--label-page", "--invoice-page",
                               "--label-rotate", "--invoice-rotate", "--label-nup", "--invoice-nup", "--sheet",
                               "--no-guides", "--mode", "--cut", "--order", "--picklist", "--courier", "--couriers"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace pw::cli
