/*
 * Runs the analyse command end to end, and tests the option parser and the JSON text helpers
 * directly. The end-to-end tests write PDFs into a scratch folder, run the command in a child
 * process and compare exit code, stdout and stderr: 0 with the result on stdout, 1 for a file that
 * cannot be analysed, 2 for a usage mistake. The child process lets a crash, a hang or a high
 * memory peak show up as a failed check instead of ending the test program. The option tests pass
 * an index and a SplitConfig that the parser changes in place, so each case starts with fresh
 * ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "commands.h"
#include "hand_pdf.h"
#include "isolated_run.h"
#include "json_text.h"
#include "options.h"
#include "orders.h"
#include "picking_orders.h"
#include "scratch_dir.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;

using pw::test::ScratchDir;

// `parcelwise-cli analyse ARGS` in a child process (see isolated_run.h).
testing::Isolated analyse_isolated(Args args, const ScratchDir& scratch,
                                   std::chrono::seconds timeout = std::chrono::seconds(60)) {
    // The list was passed by value, so the inserted command name never shows up in the caller's
    // arguments.
    args.insert(args.begin(), "analyse");
    // Only the time limit is given; the other limits keep their defaults, and the caller judges
    // peak memory from the result.
    return testing::run_isolated([&] { return run(args); }, scratch.path(""), {timeout});
}

// Noise from a linear congruential generator with a fixed seed, so each run tests the same bytes
// and a failure can be repeated.
std::vector<unsigned char> random_bytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    unsigned state = 2024;
    for (auto& b : out) {
        // Unsigned overflow wraps by definition. The top byte is taken because the low bits of
        // such a generator repeat after very short periods.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 24);
    }
    return out;
}

// A well-formed catalog and an empty page tree. Objects are numbered by their place in the list,
// from 1, so "2 0 R" is the second string.
std::vector<unsigned char> zero_pages_pdf() {
    return testing::hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

// Following the kids goes 2, 3, 2 and so on without end, while /Count still promises one page. A
// reader that trusts the count finds the problem only when it loads that page.
std::vector<unsigned char> page_tree_cycle_pdf() {
    // The only kid of the root is a node whose only kid is the root.
    return testing::hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"});
}

// A failure is one line on stderr that names the file.
void expect_one_line_failure(const testing::Isolated& o, const std::string& file, const std::string& reason,
                             const std::string& what) {
    EXPECT_EQ(o.code, 1) << what << ": " << o.err;
    // Exactly one newline means that the message ends its line and that no library warning is
    // printed beside it.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
    EXPECT_NE(o.err.find(file), std::string::npos) << what << ": " << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << what << ": " << o.err;
    // Nothing may reach stdout before the failure, or a program reading the JSON would get half a
    // document.
    EXPECT_EQ(o.out, "") << what;
}

TEST(AnalyseCli, BadFilesFailCleanlyWithoutCrashHangOrRunawayMemory) {
    ScratchDir scratch;
    // Kept in a variable because the truncated case builds its bytes from two iterators, which
    // must belong to the same vector. Cutting at 6/10 drops the end of the file, where a PDF keeps
    // its cross-reference data.
    const auto good = fixture::orders_document(3).bytes();
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int code;
        const char* says;  // on stderr for failures, on stdout when analysed
    };
    const Case cases[] = {
        {"empty.pdf", {}, 1, "is empty"},
        {"random.pdf", random_bytes(4096), 1, "could not be opened as a PDF"},
        {"locked.pdf", fixture::orders_document(1).bytes(fixture::SaveOptions{"secret", ""}), 1,
         "is password-protected"},
        {"no-pages.pdf", zero_pages_pdf(), 1, "has no pages to analyse"},
        {"cycle.pdf", page_tree_cycle_pdf(), 1, ": page 1: cycle in page tree"},
        // Repaired by MuPDF: every page that is left is analysed.
        {"truncated.pdf", {good.begin(), good.begin() + long(good.size() * 6 / 10)}, 0, "\"index\": 0"},
        // The image declares 10 gigapixels and holds 64 bytes: read without
        // decoding it, so the rule above it decides.
        {"huge-image.pdf", testing::absurd_image_pdf(), 0, "\"y_cut\": 400, \"method\": \"line\""},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.write(c.name, c.bytes);
        const testing::Isolated o = analyse_isolated({path}, scratch);
        EXPECT_FALSE(o.crashed) << c.name;
        EXPECT_FALSE(o.hung) << c.name;
        // Far above a healthy run (tens of MB), far below decoding the 10 GB image.
        EXPECT_LT(o.peak_kb, 1024 * 1024) << c.name;
        // The expected code also picks the stream to search: failures are matched on stderr,
        // repaired or odd files that still give a result on stdout.
        if (c.code == 1) {
            expect_one_line_failure(o, path, c.says, c.name);
        } else {
            EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
            EXPECT_NE(o.out.find(c.says), std::string::npos) << c.name << ": " << o.out;
        }
    }
    // This name is only a path; no file was written under it.
    const testing::Isolated missing = analyse_isolated({scratch.path("gone.pdf")}, scratch);
    expect_one_line_failure(missing, scratch.path("gone.pdf"), "does not exist", "missing file");
}

// Usage mistakes have their own exit code, 2, so that a script can tell them from a bad file,
// which gives 1.
TEST(AnalyseCli, UsageMistakesExitWithTwoAndAHint) {
    ScratchDir scratch;
    // The file is a good one, so a refusal can come only from the arguments. The cases include no
    // file at all, two files, an option without its value, and page 0, as pages count from 1.
    const std::string f = scratch.write("orders.pdf", fixture::orders_document(1).bytes());
    const std::vector<Args> cases = {
        {}, {"--bogus", f}, {"--mode", "sideways", f}, {"--mode"}, {"--ratio", "abc", f}, {"--cut", "0:100", f}, {f, f},
    };
    for (const Args& args : cases) {
        const testing::Isolated o = analyse_isolated(args, scratch);
        // The first case has no arguments, and args[0] on an empty list would be undefined.
        const std::string what = args.empty() ? "<none>" : args[0];
        EXPECT_EQ(o.code, 2) << what;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << what;
        EXPECT_EQ(o.out, "") << what;
    }
    const testing::Isolated help = analyse_isolated({"--help"}, scratch);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: parcelwise-cli analyse"), std::string::npos);
    EXPECT_NE(help.out.find("--cut N:Y"), std::string::npos);
}

// Page 1: two blocks of ink, cut by hand at 400. Page 2: one 5 x 8 mark
// above the whitespace band's middle (421).
std::vector<unsigned char> two_known_pages() {
    fixture::PdfBuilder pdf;
    pdf.add_page(595, 842).filled_rect({30, 20, 565, 300}).filled_rect({30, 500, 565, 700});
    pdf.add_page(595, 842).filled_rect({100, 100, 105, 108});
    return pdf.bytes();
}

// Pages with no text to read: every field is empty, none guessed.
const std::string NO_FIELDS =
    "\"fields\": {\"courier\": null, \"awb\": null, \"skus\": [], \"order_no\": null, \"items\": []}";

// Compares the whole output, so a change to key order, spacing or line breaks fails here.
TEST(AnalyseCli, PrintsEveryPageAsJson) {
    ScratchDir scratch;
    const std::string f = scratch.write("two \"pages\".pdf", two_known_pages());
    // With margin 0 the boxes equal the drawn ink, such as 30, 20, 565, 300. The cut names page 1
    // only, so page 2 still goes through automatic detection and reports "gap".
    const testing::Isolated o = analyse_isolated({"--mode", "auto", "--margin", "0", "--cut", "1:400", f}, scratch);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string want =
        "{\"file\": " + json_string(f) +
        ", \"pages\": [\n"
        "  {\"index\": 0, \"page_rect\": [0, 0, 595, 842], \"y_cut\": 400, \"method\": \"manual\", "
        "\"label_on_top\": true, \"label_rect\": [30, 20, 565, 300], \"invoice_rect\": [30, 500, 565, 700], "
        "\"note\": \"\", " +
        NO_FIELDS +
        "},\n"
        "  {\"index\": 1, \"page_rect\": [0, 0, 595, 842], \"y_cut\": 421, \"method\": \"gap\", "
        "\"label_on_top\": true, \"label_rect\": null, \"invoice_rect\": [0, 424, 595, 842], "
        "\"note\": \"no label content found\", " +
        NO_FIELDS +
        "}\n"
        "]}\n";
    EXPECT_EQ(o.out, want);
    // The expected text above is itself built with json_string, so a missing escape would match on
    // both sides. This line checks the quotes in the file name independently.
    EXPECT_NE(o.out.find("two \\\"pages\\\".pdf"), std::string::npos);
}

// Page 1 must report Delhivery although --courier names Shadowfax, so the option does not override
// the courier read from a page.
TEST(AnalyseCli, EveryPageEndsWithTheOrderFieldsReadFromIt) {
    ScratchDir scratch;
    auto orders = fixture::picking_orders();
    const std::string f = scratch.path("picking.pdf");
    fixture::picking_document({orders[1], orders[6]}).save(f);
    const testing::Isolated o = analyse_isolated({"--mode=auto", "--courier", "Shadowfax", f}, scratch);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string two_items =
        ", \"fields\": {\"courier\": \"Delhivery\", \"awb\": \"5912000000031\", \"skus\": [\"BTL-750\", "
        "\"LMP-ROSE\"], \"order_no\": \"OD4410002\", \"items\": [{\"product\": \"BTL-750\", \"quantity\": 2}, "
        "{\"product\": \"LMP-ROSE\", \"quantity\": 1}]}},\n";
    // The text starts at the empty note and ends with the comma between pages, which ties these
    // fields to the first page.
    EXPECT_NE(o.out.find("\"note\": \"\"" + two_items), std::string::npos) << o.out;
    // Products written as a sentence are not read as rows.
    const std::string sentence =
        ", \"fields\": {\"courier\": \"Shadowfax\", \"awb\": \"SF1200456789\", \"skus\": [\"LMP-ROSE\"], "
        "\"order_no\": \"OD4410007\", \"items\": []}}\n]}\n";
    // Ending with the closing brackets ties this text to the last page. The SKU is still found
    // there even though no item rows are.
    EXPECT_TRUE(o.out.ends_with(sentence)) << o.out;
}

TEST(AnalyseCli, PrintsAReadableTable) {
    ScratchDir scratch;
    const std::string f = scratch.write("two.pdf", two_known_pages());
    const testing::Isolated o = analyse_isolated({"--mode=auto", "--table", "--margin=0", "--cut=1:400.5", f}, scratch);
    ASSERT_EQ(o.code, 0) << o.err;
    std::istringstream lines(o.out);
    std::string head, columns, row1, row2;
    std::getline(lines, head);
    // The column titles are read only to step past them to the rows.
    std::getline(lines, columns);
    std::getline(lines, row1);
    std::getline(lines, row2);
    EXPECT_EQ(head, f + ": 2 page(s)");
    // Page 1 has no note, so its row may end in padding, which is trimmed before comparing. If the
    // row were empty, npos + 1 would wrap to 0 and give an empty string, not an exception.
    EXPECT_EQ(row1.substr(0, row1.find_last_not_of(' ') + 1),
              "   1  manual    400  top     30 20 565 300        30 500 565 700");  // 400.5 shown to even
    EXPECT_EQ(row2, "   2  gap       421  top     -                    0 424 595 842        no label content found");
}

TEST(AnalysisOptions, ApplyToTheSettings) {
    struct Case {
        Args args;
        // How far the index must move: 2 when the value is a separate argument, 1 for
        // "--name=value" or a plain flag.
        std::size_t consumed;
        std::function<bool(const SplitConfig&)> check;
    };
    const Case cases[] = {
        {{"--mode", "gap"}, 2, [](const SplitConfig& c) { return c.mode == DetectionMode::Gap; }},
        {{"--mode=anchor"}, 1, [](const SplitConfig& c) { return c.mode == DetectionMode::Anchor; }},
        {{"--ratio", "0.5"}, 2, [](const SplitConfig& c) { return c.ratio == 0.5; }},
        {{"--label-position", "bottom"},
         2,
         [](const SplitConfig& c) { return c.label_position == LabelPosition::Bottom; }},
        {{"--no-tight-crop"}, 1, [](const SplitConfig& c) { return !c.tight_crop; }},
        {{"--margin", "0"}, 2, [](const SplitConfig& c) { return c.margin == 0.0; }},
        {{"--cut", "3:412.5"},
         2,
         [](const SplitConfig& c) {
             // Pages are typed from 1 but stored from 0, so "3:412.5" lands under key 2.
             return c.manual_cuts == std::map<int, double>{{2, 412.5}};
         }},
        {{"--cut", "1:-20"},
         2,
         [](const SplitConfig& c) {
             // A value that starts with a minus sign is still taken as the cut's position, not as
             // another option.
             return c.manual_cuts == std::map<int, double>{{0, -20}};
         }},
    };
    for (const Case& c : cases) {
        SplitConfig cfg;
        std::size_t i = 0;
        EXPECT_TRUE(take_analysis_option(c.args, i, cfg)) << c.args[0];
        EXPECT_EQ(i, c.consumed) << c.args[0];
        EXPECT_TRUE(c.check(cfg)) << c.args[0];
    }

    // Repeated cuts gather, one per page; the last for a page wins; other
    // arguments are left alone.
    const Args args = {"--cut", "1:300", "--cut", "2:350", "--cut", "1:310", "--tight-crop", "FILE.pdf"};
    SplitConfig cfg;
    // Starts as false so that the --tight-crop in the list has a visible effect.
    cfg.tight_crop = false;
    std::size_t i = 0;
    // The index goes 0, 2, 4, 6, 7 and stops at FILE.pdf, where the parser returns false without
    // moving it. That leaves the file name for the caller.
    while (take_analysis_option(args, i, cfg)) {}
    EXPECT_EQ(i, 7u);
    EXPECT_EQ(cfg.manual_cuts, (std::map<int, double>{{0, 310}, {1, 350}}));
    EXPECT_TRUE(cfg.tight_crop);
}

// A known option with a bad value must throw; returning false would mean "not an analysis option".
// The list covers values out of range, trailing characters, nan and inf, missing values, and a
// value given to a flag.
TEST(AnalysisOptions, RejectBadValues) {
    const std::vector<Args> cases = {
        {"--mode", "sideways"}, {"--mode"},           {"--label-position", "left"},
        {"--ratio", "1.5"},     {"--ratio", "nan"},   {"--ratio", "0.4x"},
        {"--margin", "-1"},     {"--margin", "inf"},  {"--cut", "3"},
        {"--cut", "x:100"},     {"--cut", "0:100"},   {"--cut", "2:abc"},
        {"--cut", "2.5:100"},   {"--tight-crop=yes"}, {"--cut"},
    };
    for (const Args& args : cases) {
        SplitConfig cfg;
        std::size_t i = 0;
        EXPECT_THROW(take_analysis_option(args, i, cfg), UsageError) << args[0] << " " << args.back();
    }
}

TEST(JsonText, EscapesWhatJsonRequires) {
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_string("line\nnext\ttab\x01"), "\"line\\nnext\\ttab\\u0001\"");
    EXPECT_EQ(json_string("S\xC3\xA3o Paulo"), "\"S\xC3\xA3o Paulo\"");  // UTF-8 kept
    // The literal is split because a hex escape takes as many hex digits as follow, and the "b" of
    // "byte" is one. The stray byte is not valid UTF-8 and becomes the replacement character.
    EXPECT_EQ(json_string("bad\xFF"
                          "byte"),
              "\"bad\\ufffdbyte\"");
    EXPECT_EQ(json_number(387.32), "387.32");
    // Noise from float arithmetic is rounded away, so 740.9600219726562 prints as 740.96.
    EXPECT_EQ(json_number(740.9600219726562), "740.96");
    EXPECT_EQ(json_number(-20), "-20");
    // Rounding a tiny negative number could leave "-0"; plain "0" is required.
    EXPECT_EQ(json_number(-0.0001), "0");
    // JSON has no way to write NaN, so it becomes null, as does a missing rectangle.
    EXPECT_EQ(json_number(std::nan("")), "null");
    EXPECT_EQ(json_rect(std::nullopt), "null");
}

}  // namespace
}  // namespace pw::cli
