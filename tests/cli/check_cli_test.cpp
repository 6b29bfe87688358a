// The page checks on the command line: `analyse --check` and the checked
// mode in JSON and in the table, `split --check` with its lines on stderr
// and exit code 3, pages' holds given by hand, and the options' mistakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "checks/checks.h"
#include "cli_run.h"
#include "commands.h"
#include "options.h"
#include "orders.h"
#include "pdf/document.h"
#include "reading/page_evidence.h"
#include "scratch_dir.h"
#include "varied_orders.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;
using fixture::VariedKind;

using test::lines;
using test::Outcome;

Outcome cli(const std::vector<std::string>& args) { return test::run_cli(args); }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CheckCommands : public ::testing::Test {
protected:
    void SetUp() override {
        corpus_ = fixture::varied_orders(5, 24);
        mixed_ = at("mixed orders.pdf");
        corpus_.pdf.save(mixed_);
        clean_ = at("clean.pdf");
        fixture::orders_document(2).save(clean_);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // Pages (from 1) the engine flags, and its checks on them that ask for
    // a look.
    std::vector<std::pair<int, std::vector<PageCheck>>> flagged_by_engine(
        DetectionMode mode = DetectionMode::Auto) const {
        const Document doc = Document::open(mixed_);
        SplitConfig cfg;
        cfg.checks = true;
        cfg.mode = mode;
        std::vector<std::pair<int, std::vector<PageCheck>>> out;
        for (int i = 0; i < doc.page_count(); ++i) {
            const PageResult r = analyse_page(Page(doc, i), cfg, i);
            std::vector<PageCheck> to_check;
            for (const PageCheck& c : r.checks)
                if (c.to_check()) to_check.push_back(c);
            if (!to_check.empty()) out.emplace_back(i + 1, to_check);
        }
        return out;
    }
    pw::test::ScratchDir scratch_{"pw-check"};
    fs::path dir_ = scratch_.path();
    fixture::VariedCorpus corpus_;
    std::string mixed_, clean_;
};

TEST_F(CheckCommands, SplitCheckNamesEveryFlaggedPageAndExitsThree) {
    const auto flagged = flagged_by_engine();
    ASSERT_FALSE(flagged.empty());
    // The corpus's pages of one document and its ruled invoice tables are
    // among them.
    std::set<int> pages;
    for (const auto& [page, checks] : flagged) pages.insert(page);
    for (std::size_t i = 0; i < corpus_.truth.size(); ++i) {
        const VariedKind k = corpus_.truth[i].kind;
        if (k == VariedKind::TableRules || corpus_.truth[i].holds != PageHolds::Both) {
            EXPECT_TRUE(pages.contains(int(i) + 1)) << "page " << i + 1 << " " << fixture::kind_name(k);
        }
    }

    const Outcome o = cli({"split", "--mode", "auto", "--check", mixed_, "-o", at("out")});
    EXPECT_EQ(o.code, EXIT_CHECKS) << o.err;
    // One line per finding, file as given, pages from 1, in page order.
    std::vector<std::string> want;
    for (const auto& [page, checks] : flagged)
        for (const PageCheck& c : checks)
            want.push_back(mixed_ + " page " + std::to_string(page) + ": " + check_clause(c));
    EXPECT_EQ(lines(o.err), want);
    // The outputs are written all the same.
    EXPECT_NE(o.out.find("24 order(s)"), std::string::npos) << o.out;
    EXPECT_TRUE(fs::exists(at("out/labels.pdf")));
    EXPECT_TRUE(fs::exists(at("out/invoices.pdf")));

    // In the checked mode the pages of one document are kept whole: word
    // of that is no line, and no page of one document is left to look at.
    const auto handled = flagged_by_engine(DetectionMode::Checked);
    const Outcome k = cli({"split", "--check", "--mode", "checked", mixed_, "-o", at("checked")});
    want.clear();
    for (const auto& [page, checks] : handled)
        for (const PageCheck& c : checks) {
            EXPECT_NE(c.code, CheckCode::OneDocument) << "page " << page;
            want.push_back(mixed_ + " page " + std::to_string(page) + ": " + check_clause(c));
        }
    EXPECT_EQ(lines(k.err), want);
    EXPECT_EQ(k.code, want.empty() ? EXIT_DONE : EXIT_CHECKS);

    // Without --check (in the default checked mode): exit 0, nothing on stderr.
    const Outcome plain = cli({"split", mixed_, "-o", at("plain")});
    EXPECT_EQ(plain.code, EXIT_DONE);
    EXPECT_EQ(plain.err, "");
    // A clean file with --check: exit 0, nothing on stderr.
    const Outcome clean = cli({"split", "--check", clean_, "-o", at("clean")});
    EXPECT_EQ(clean.code, EXIT_DONE) << clean.err;
    EXPECT_EQ(clean.err, "");
}

TEST_F(CheckCommands, AnalyseCheckPrintsChecksBarcodesAndHolds) {
    const Outcome o = cli({"analyse", "--mode", "auto", "--check", mixed_});
    ASSERT_EQ(o.code, EXIT_DONE) << o.err;
    EXPECT_NE(o.out.find("\"mode\": \"auto\""), std::string::npos);
    EXPECT_EQ(count(o.out, "\"checks\": ["), corpus_.truth.size());
    EXPECT_EQ(count(o.out, "\"barcodes\": ["), corpus_.truth.size());
    // Every barcode the corpus drew is listed, with its format, value, box
    // and place.
    for (const auto& t : corpus_.truth)
        for (const std::string& v : t.barcodes)
            EXPECT_NE(o.out.find("\"value\": \"" + v + "\""), std::string::npos) << v;
    const std::regex barcode(
        R"re(\{"format": "(CODE-128|QR-Code)", "value": "[^"]+", "rect": \[[-0-9., ]+\], "in": "(label|invoice|across)"\})re");
    EXPECT_TRUE(std::regex_search(o.out, barcode));
    const std::regex check(
        R"re(\{"code": "(cut-crosses-content|barcode-lost|halves-mixed|scanned|crop-dropped|barcode-text-mismatch|barcodes-unread|one-document|not-an-order|crop-as-picture)", "text": "[^"]+", "severity": "(to-check|info)"\})re");
    EXPECT_TRUE(std::regex_search(o.out, check));
    // Every check says how much it asks of the seller.
    EXPECT_EQ(count(o.out, "\"severity\": "), count(o.out, "\"code\": "));
    EXPECT_NE(o.out.find("\"holds\": \"label\""), std::string::npos);
    EXPECT_NE(o.out.find("\"holds\": \"both\""), std::string::npos);

    // The checked mode says so, and keeps one-document pages whole.
    const Outcome k = cli({"analyse", "--mode", "checked", mixed_});
    ASSERT_EQ(k.code, EXIT_DONE) << k.err;
    EXPECT_NE(k.out.find("\"mode\": \"checked\""), std::string::npos);
    EXPECT_NE(k.out.find("\"method\": \"whole-page\""), std::string::npos);

    // The checked mode is the default.
    const Outcome by_default = cli({"analyse", mixed_});
    EXPECT_EQ(by_default.out, k.out);

    // The plain cascade without checks: nothing of it.
    const Outcome plain = cli({"analyse", "--mode", "auto", mixed_});
    EXPECT_EQ(plain.out.find("\"checks\""), std::string::npos);
    EXPECT_EQ(plain.out.find("\"mode\""), std::string::npos);
}

TEST(HandCutChecks, TheSamplesCarryReadableBarcodesAndACutByHandIsChecked) {
    // Every label of the samples carries barcodes a 203 dpi printer's
    // scanner reads: two on an order page, the AWB's on a picking page.
    const std::pair<const char*, std::size_t> samples[] = {
        {"sample-orders.pdf", 2}, {"sample-label-below.pdf", 2}, {"sample-picking.pdf", 1}};
    for (const auto& [name, per_page] : samples) {
        SCOPED_TRACE(name);
        const Document doc = Document::open(std::string(PW_SOURCE_DIR "/examples/") + name);
        for (int i = 0; i < doc.page_count(); ++i) {
            const PageEvidence ev = read_page_evidence(Page(doc, i), 203.0);
            EXPECT_EQ(ev.barcodes.size(), per_page) << "page " << i + 1;
            for (const PageBarcode& b : ev.barcodes) EXPECT_EQ(b.format, "CODE-128");
        }
    }

    const std::string sample = PW_SOURCE_DIR "/examples/sample-orders.pdf";
    struct Case {
        const char* cut;
        std::vector<std::string> codes;  // of page 1, in order
    };
    const Case cases[] = {
        {nullptr, {}},
        // Above the order id's barcode: the label keeps the AWB's only.
        {"1:263", {"barcode-lost"}},
        // Through the AWB's bars: the address and the order id's barcode
        // go to the invoice, and no barcode stays whole in the label.
        {"1:100", {"cut-crosses-content", "halves-mixed", "barcode-lost"}},
        // In the white space above the rule, as the automatic cut keeps
        // everything: nothing to say.
        {"1:350", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut ? c.cut : "automatic");
        std::vector<std::string> args = {"analyse", "--check"};
        if (c.cut) args.insert(args.end(), {"--cut", c.cut});
        args.push_back(sample);
        const Outcome o = test::run_cli(args);
        ASSERT_EQ(o.code, EXIT_DONE) << o.err;
        const std::string page1 = o.out.substr(0, o.out.find("{\"index\": 1"));
        std::vector<std::string> codes;
        const std::regex code(R"re("code": "([a-z-]+)", "text": "([^"]+)")re");
        for (auto it = std::sregex_iterator(page1.begin(), page1.end(), code); it != std::sregex_iterator(); ++it) {
            codes.push_back((*it)[1]);
            // The check says whose cut it is.
            EXPECT_NE((*it)[2].str().find("placed by hand"), std::string::npos) << (*it)[2];
        }
        EXPECT_EQ(codes, c.codes);
        // The other pages are cut automatically and clean.
        EXPECT_EQ(count(o.out, "\"code\": "), c.codes.size());
    }
}

TEST_F(CheckCommands, TheTableGainsAChecksColumn) {
    const Outcome o = cli({"analyse", "--mode", "auto", "--check", "--table", mixed_});
    ASSERT_EQ(o.code, EXIT_DONE) << o.err;
    const auto rows = lines(o.out);
    ASSERT_EQ(rows.size(), corpus_.truth.size() + 2);
    EXPECT_NE(rows[1].find("checks"), std::string::npos) << rows[1];
    const auto flagged = flagged_by_engine();
    for (const auto& [page, checks] : flagged)
        EXPECT_NE(rows[std::size_t(page) + 1].find(std::string(json_name(checks.front().code))), std::string::npos)
            << rows[std::size_t(page) + 1];
}

TEST_F(CheckCommands, PageHoldsByHand) {
    const Outcome o = cli({"analyse", "--page-holds", "1:invoice", "--page-holds=2:label", clean_});
    ASSERT_EQ(o.code, EXIT_DONE) << o.err;
    EXPECT_EQ(count(o.out, "\"method\": \"whole-page\""), 2u) << o.out;
    EXPECT_NE(o.out.find("\"label_rect\": null"), std::string::npos);
    EXPECT_NE(o.out.find("\"invoice_rect\": null"), std::string::npos);

    const Outcome s = cli({"split", "--page-holds", "2:label", clean_, "-o", at("holds")});
    EXPECT_EQ(s.code, EXIT_DONE) << s.err;
    EXPECT_NE(s.out.find("2 label page(s), 1 invoice page(s)"), std::string::npos) << s.out;
}

TEST(CheckOptions, MistakesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--page-holds", "0:label"}, "--page-holds needs"},
        {{"--page-holds", "1:labels"}, "--page-holds needs"},
        {{"--page-holds", "1"}, "--page-holds needs"},
        {{"--barcode-dpi", "20"}, "--barcode-dpi needs"},
        {{"--barcode-dpi", "fast"}, "--barcode-dpi needs"},
        {{"--check=yes"}, "--check takes no value"},
        {{"--mode", "verified"}, "auto, line, anchor, gap, ratio or checked"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"analyse"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("x.pdf");
        const Outcome o = cli(args);
        EXPECT_EQ(o.code, EXIT_USAGE) << c.args[0];
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    SplitConfig cfg;
    const Args good = {"--check", "--barcode-dpi", "300", "--page-holds", "3:both", "--mode", "CHECKED"};
    for (std::size_t i = 0; i < good.size();) ASSERT_TRUE(take_analysis_option(good, i, cfg)) << good[i];
    EXPECT_TRUE(cfg.checks);
    EXPECT_EQ(cfg.barcode_dpi, 300.0);
    EXPECT_EQ(cfg.page_holds.at(2), PageHolds::Both);
    EXPECT_EQ(cfg.mode, DetectionMode::Checked);
}

TEST(CheckOptions, HelpTextsTellExitCodeThree) {
    for (const char* cmd : {"split", "analyse"}) {
        const Outcome o = cli({cmd, "--help"});
        EXPECT_NE(o.out.find("--check"), std::string::npos) << cmd;
        EXPECT_NE(o.out.find("--page-holds"), std::string::npos) << cmd;
        EXPECT_NE(o.out.find("--barcode-dpi"), std::string::npos) << cmd;
    }
    EXPECT_NE(cli({"split", "--help"}).out.find("3 done, but --check flagged"), std::string::npos);
    EXPECT_NE(cli({"--help"}).out.find("3 split --check flagged a page"), std::string::npos);
}

}  // namespace
}  // namespace pw::cli
