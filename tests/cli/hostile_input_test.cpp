// Every file of the hostile corpus through `analyse`, `split` and
// `print --dry-run`, each run in a child process with a time bound and a
// memory cap: a clear one-line error naming the file, or a result, and the
// outputs of an earlier split left exactly as they were whenever a split
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "../printing/fake_device.h"
#include "commands.h"
#include "hostile.h"
#include "isolated_run.h"
#include "orders.h"
#include "pdf/doc_handles.h"
#include "pdf/document.h"
#include "printers.h"
#include "reading/page_content.h"
#include "scratch_dir.h"
#include "split.h"
#include "split_files.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;
using testing::Isolated;

// Generous for a loaded two-core CI machine; a healthy run of any case but
// the costly image takes well under a second.
constexpr std::chrono::seconds TIME_BOUND{20};
// Far above a healthy run (below 200 MB), far below what decoding the costly
// image or drawing the giant page whole would take.
constexpr long PEAK_BOUND_KB = 600 * 1024;
constexpr long ADDRESS_SPACE_MB = 4096;

// What one command must do with one file: fail with `says` on stderr, or
// succeed with `says` on stdout.
struct Want {
    bool ok;
    std::string says;
};
Want fails(std::string why) { return {false, std::move(why)}; }
Want done(std::string what) { return {true, std::move(what)}; }

struct Row {
    std::string name;
    Want analyse, split, print;
    int pages;  // label (and invoice) pages the file adds to a split, and sheets printed, when those succeed
};

const std::string NOT_A_PDF = "could not be opened as a PDF";
const std::string FIRST_PAGE = "\"index\": 0";

// One row per file of the corpus.
std::vector<Row> expectations() {
    return {
        {"empty", fails("is empty"), fails("is empty"), fails("is empty"), 0},
        {"random-bytes", fails(NOT_A_PDF), fails(NOT_A_PDF), fails(NOT_A_PDF), 0},
        {"text-file", fails(NOT_A_PDF), fails(NOT_A_PDF), fails(NOT_A_PDF), 0},
        {"truncated-10", fails(NOT_A_PDF), fails(NOT_A_PDF), fails(NOT_A_PDF), 0},
        // Repaired: what survived is split and printed.
        {"truncated-50", done("\"index\": 2"), done("order(s)"), done("3 sheet(s)"), 3},
        {"truncated-90", done("\"index\": 2"), done("order(s)"), done("3 sheet(s)"), 3},
        {"user-password", fails("is password-protected"), fails("is password-protected"),
         fails("is password-protected"), 0},
        {"owner-password-only", done("\"method\": \"line\""), done("order(s)"), done("1 sheet(s)"), 1},
        // Nothing to analyse is an error there; a split or a print of it has
        // nothing to do and leaves everything as it was.
        {"zero-pages", fails("has no pages to analyse"), done("order(s)"), done("0 sheet(s)"), 0},
        {"page-tree-cycle", fails("cycle in page tree"), fails("cycle in page tree"), fails("cycle in page tree"), 0},
        // This one, costly-image and giant-page once hung the merged split
        // for good: the second save met the first output's fonts in MuPDF's
        // store after their objects were renumbered (see clean_contents).
        {"recursive-form", done(FIRST_PAGE), done("order(s)"), done("1 sheet(s)"), 1},
        // Deeper than MuPDF runs a page, for reading it too.
        {"nested-forms-300", fails("nested too deeply"), fails("nested too deeply"), fails("nested too deeply"), 0},
        // 10 gigapixels declared, 64 bytes held: MuPDF draws it subsampled
        // and pads it; nothing decodes it whole, alone on its page (a scan
        // to the checks) neither.
        {"huge-declared-image", done("\"method\": \"gap\""), done("order(s)"), done("1 sheet(s)"), 1},
        {"huge-declared-scan", done(FIRST_PAGE), done("order(s)"), done("1 sheet(s)"), 1},
        {"costly-image", done(FIRST_PAGE), done("order(s)"), done("1 sheet(s)"), 1},
        // 14,400 pt at 300 dpi would be a 3.6-gigapixel bitmap.
        {"giant-page", done("\"method\": \"line\""), done("order(s)"), fails("is too large to draw"), 1},
        {"broken-xref", done("\"method\": \"line\""), done("order(s)"), done("2 sheet(s)"), 2},
        {"garbage-content", done(FIRST_PAGE), done("order(s)"), done("1 sheet(s)"), 1},
    };
}

using pw::test::ScratchDir;

// Every file of a folder by name, as its size and a checksum of its bytes
// (short enough to read in a failure message).
std::map<std::string, std::string> folder_contents(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string bytes = testing::read_whole_file(e.path());
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
        out[e.path().filename().string()] = std::to_string(bytes.size()) + " bytes, fnv " + std::to_string(h);
    }
    return out;
}

int page_count_of(const std::string& path) { return Document::open(path).page_count(); }

std::string figures_line(const std::string& name, const std::string& command, const Isolated& o) {
    char line[160];
    std::snprintf(line, sizeof line, "%-20s %-8s %-6s %6.2f s %6.0f MB", name.c_str(), command.c_str(),
                  o.code == 0             ? "done"
                  : o.code == 1           ? "error"
                  : o.code == EXIT_CHECKS ? "flagged"
                                          : "BAD",
                  o.seconds, o.peak_kb / 1024.0);
    return line;
}

// The checks every run shares: it ended by itself, in time, within memory,
// with the outcome the table wants.
void expect_outcome(const Isolated& o, const Want& want, const std::string& file, const std::string& what) {
    EXPECT_FALSE(o.crashed) << what << ": signal " << o.signal << "\n" << o.err;
    EXPECT_FALSE(o.hung) << what;
    EXPECT_LT(o.seconds, double(TIME_BOUND.count())) << what;
    if (!testing::UNDER_SANITIZER) {
        EXPECT_LT(o.peak_kb, PEAK_BOUND_KB) << what;
    }
    if (want.ok) {
        EXPECT_EQ(o.code, 0) << what << ": " << o.err;
        EXPECT_NE(o.out.find(want.says), std::string::npos) << what << ": " << o.out;
    } else {
        EXPECT_EQ(o.code, 1) << what << ": " << o.out;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
        EXPECT_NE(o.err.find(file), std::string::npos) << what << ": " << o.err;
        EXPECT_NE(o.err.find(want.says), std::string::npos) << what << ": " << o.err;
    }
}

TEST(HostileInput, EveryFileGivesAClearErrorOrAResultAndLeavesEarlierOutputsAlone) {
    ScratchDir scratch;
    const auto corpus = fixture::hostile_corpus();
    const auto rows = expectations();
    ASSERT_EQ(corpus.size(), rows.size());

    // A good input goes first in every split, so a failure comes after work
    // was done; the folder holds the outputs of an earlier split.
    const std::string good = scratch.write("good.pdf", fixture::orders_document(1).bytes());
    const std::string earlier_dir = scratch.path("earlier");
    pw::test::split_files({scratch.write("earlier.pdf", fixture::orders_document(2).bytes())}, SplitConfig{},
                          earlier_dir, true);
    const auto earlier = folder_contents(earlier_dir);
    ASSERT_EQ(earlier.size(), 2u);

    const testing::IsolationLimits limits{TIME_BOUND + std::chrono::seconds(10), ADDRESS_SPACE_MB};
    std::string figures;
    double costly_analyse = 0, costly_print = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        ASSERT_EQ(corpus[k].name, row.name);
        const std::string file = scratch.write(row.name + ".pdf", corpus[k].bytes);

        const Isolated a = testing::run_isolated(
            [&] {
                return run({"analyse", "--mode", "auto", file});
            },
            scratch.path(""), limits);
        expect_outcome(a, row.analyse, file, row.name + " analyse");
        figures += figures_line(row.name, "analyse", a) + "\n";
        // The default checked mode draws pages to read their barcodes: the
        // same verdict, in time and within memory.
        const Isolated d = testing::run_isolated([&] { return run({"analyse", file}); }, scratch.path(""), limits);
        EXPECT_FALSE(d.crashed || d.hung) << row.name << " analyse (checked): " << d.err;
        EXPECT_LT(d.seconds, double(TIME_BOUND.count())) << row.name << " analyse (checked)";
        EXPECT_EQ(d.code, row.analyse.ok ? 0 : 1) << row.name << " analyse (checked): " << d.err;
        figures += figures_line(row.name, "checked", d) + "\n";

        const std::string out_dir = scratch.path("out-" + row.name);
        fs::copy(earlier_dir, out_dir);
        const Isolated s = testing::run_isolated(
            [&] {
                return run({"split", "--mode", "auto", good, file, "-o", out_dir});
            },
            scratch.path(""), limits);
        expect_outcome(s, row.split, file, row.name + " split");
        figures += figures_line(row.name, "split", s) + "\n";
        const auto after = folder_contents(out_dir);
        if (!row.split.ok) {
            EXPECT_EQ(after, earlier) << row.name << ": the earlier outputs changed";
        } else {
            // Replaced whole: the good order plus what this file adds, and no
            // temporary file left beside them.
            EXPECT_EQ(after.size(), 2u) << row.name;
            const int want = 1 + row.pages;
            EXPECT_NE(s.out.find(std::to_string(want) + " label page(s), " + std::to_string(want) + " invoice page(s)"),
                      std::string::npos)
                << row.name << ": " << s.out;
            EXPECT_EQ(page_count_of(out_dir + "/labels.pdf"), want) << row.name;
            EXPECT_EQ(page_count_of(out_dir + "/invoices.pdf"), want) << row.name;
        }

        // With the checks: the same outcome, the outputs written, and
        // flagged pages told one line each (exit 3) and nothing else.
        const std::string checked_dir = scratch.path("checked-" + row.name);
        fs::copy(earlier_dir, checked_dir);
        const Isolated sc = testing::run_isolated(
            [&] {
                return run({"split", "--mode", "auto", "--check", good, file, "-o", checked_dir});
            },
            scratch.path(""), limits);
        figures += figures_line(row.name, "check", sc) + "\n";
        if (row.split.ok && sc.code == EXIT_CHECKS) {
            EXPECT_FALSE(sc.crashed) << row.name;
            EXPECT_LT(sc.seconds, double(TIME_BOUND.count())) << row.name;
            // Each line: the file, a page from 1, the finding.
            EXPECT_TRUE(std::regex_match(sc.err, std::regex(R"re(([^\n]+\.pdf page [0-9]+: [^\n]+\n)+)re")))
                << row.name << ": " << sc.err;
            EXPECT_NE(sc.out.find(row.split.says), std::string::npos) << row.name << ": " << sc.out;
        } else {
            expect_outcome(sc, row.split, file, row.name + " split --check");
        }
        if (!row.split.ok) {
            EXPECT_EQ(folder_contents(checked_dir), earlier) << row.name << ": --check";
        }

        const Isolated p = testing::run_isolated(
            [&] {
                test::FakeBackend backend;
                backend.printers = {"Fake"};
                ScopedPrintBackend use(&backend);
                return run({"print", file, "--printer", "Fake", "--dry-run"});
            },
            scratch.path(""), limits);
        expect_outcome(p, row.print, file, row.name + " print");
        figures += figures_line(row.name, "print", p) + "\n";

        if (row.name == "costly-image") {
            costly_analyse = a.seconds;
            costly_print = p.seconds;
        }
    }
    std::printf("[ figures  ]\n%s", figures.c_str());

    // Drawing the costly image decodes 400 million pixels; analysis reads no
    // image data, so it must not come near that.
    EXPECT_LT(costly_analyse * 4, costly_print)
        << "analysis " << costly_analyse << " s, print " << costly_print << " s";
}

TEST(HostileInput, TheCorpusIsWhatItsNamesSay) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (auto& c : fixture::hostile_corpus()) files[c.name] = std::move(c.bytes);
    auto open = [&](const std::string& name) { return Document::open_memory(files.at(name), name); };
    // clang-format off
    auto repaired = [](const Document& d) {
        int r = 0;
        mu::guard([&]() noexcept { r = pdf_was_repaired(mu::ctx(), mu::pdf(d)); });
        return r != 0;
    };
    // clang-format on

    EXPECT_TRUE(files.at("empty").empty());
    for (const char* name : {"truncated-50", "truncated-90", "broken-xref"}) {
        const Document d = open(name);
        EXPECT_TRUE(repaired(d)) << name;
        EXPECT_GT(d.page_count(), 0) << name;
    }
    EXPECT_EQ(open("broken-xref").page_count(), 2);

    // Encrypted both, but only the user password stops a reader.
    const std::string encrypt = "/Encrypt";
    for (const char* name : {"user-password", "owner-password-only"}) {
        const auto& b = files.at(name);
        EXPECT_NE(std::search(b.begin(), b.end(), encrypt.begin(), encrypt.end()), b.end()) << name;
    }
    EXPECT_THROW(open("user-password"), Error);
    const Document owner = open("owner-password-only");
    EXPECT_FALSE(repaired(owner));
    EXPECT_NE(PageContent(Page(owner, 0)).text_in(Page(owner, 0).rect()).find("Tax Invoice"), std::string::npos);

    EXPECT_EQ(open("zero-pages").page_count(), 0);
    EXPECT_THROW(Page(open("page-tree-cycle"), 0), Error);

    // Declares 10 gigapixels and holds 64 bytes: drawn subsampled, padded
    // with black, in no more memory than the page's own size takes. Drawing
    // the giant page at print resolution would exceed the budget.
    {
        const Document d = open("huge-declared-image");
        EXPECT_EQ(render_page(Page(d, 0), 0.25).width, 149);
    }
    {
        const Document d = open("giant-page");
        const Page page(d, 0);
        EXPECT_EQ(page.rect().width(), 14400);
        EXPECT_EQ(page.rect().height(), 14400);
        EXPECT_THROW(render_page(page, 300 / 72.0), Error);
        EXPECT_EQ(render_page(page, 0.05).width, 720);  // a preview of it still draws
    }
}

}  // namespace
}  // namespace pw::cli
