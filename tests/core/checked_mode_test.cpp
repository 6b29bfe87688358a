// The "checked" detection mode and pages that hold one document: where the
// default cascade cuts wrongly, the checked mode finds the true gap; a page
// of one document is kept whole on its side; holds set by hand reach the
// analysis and the split.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "analysis.h"
#include "analysis_pages.h"
#include "checks/checks.h"
#include "pdf/document.h"
#include "reading/page_evidence.h"
#include "scratch_dir.h"
#include "split.h"
#include "varied_orders.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using fixture::VariedKind;
using testing::OnePage;

SplitConfig in_mode(DetectionMode mode) {
    SplitConfig cfg;
    cfg.mode = mode;
    return cfg;
}

bool inside(const PageResult& r, const fixture::VariedTruth& t) {
    return r.y_cut > t.gap_top && r.y_cut < t.gap_bottom && r.label_on_top == t.label_on_top;
}

TEST(CheckedMode, FindsTheGapWhereTheCascadeCutsWrongly) {
    struct Row {
        VariedKind kind;
        bool auto_wrong;  // the cascade's cut is wrong on every page of this kind
        int right;        // pages of six the checked mode must cut inside the gap
    };
    // A scanned page has only its picture's white bands to go by, and the
    // blank lines inside a label or an invoice can be as wide as the gap
    // between them: five of these six are found.
    for (const Row& row : {Row{VariedKind::TableRules, true, 6}, Row{VariedKind::LabelBelow, false, 6},
                           Row{VariedKind::Scanned, false, 5}, Row{VariedKind::NoRule, false, 6},
                           Row{VariedKind::BarcodeNearCut, false, 6}}) {
        int auto_right = 0, checked_right = 0;
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const fixture::VariedCorpus c = fixture::varied_page(row.kind, seed);
            const OnePage page(c.pdf);
            const fixture::VariedTruth& t = c.truth[0];
            const PageResult checked = analyse_page(page, in_mode(DetectionMode::Checked), 0);
            const PageResult cascade = analyse_page(page, in_mode(DetectionMode::Auto), 0);
            const std::string what = fixture::kind_name(row.kind) + " seed " + std::to_string(seed);
            checked_right += inside(checked, t);
            if (row.right == 6) {
                EXPECT_TRUE(inside(checked, t))
                    << what << ": cut " << checked.y_cut << " in gap " << t.gap_top << " to " << t.gap_bottom;
            }
            EXPECT_TRUE(checked.checked) << what;
            // The result reads as the cascade's would: a step's name.
            EXPECT_NE(checked.method, Method::WholePage) << what;
            auto_right += inside(cascade, t);
        }
        EXPECT_GE(checked_right, row.right) << fixture::kind_name(row.kind);
        if (row.auto_wrong) {
            EXPECT_EQ(auto_right, 0) << fixture::kind_name(row.kind);
        }
    }
}

TEST(CheckedMode, AHandPlacedCutStillWins) {
    const fixture::VariedCorpus c = fixture::varied_page(VariedKind::TableRules, 2);
    SplitConfig cfg = in_mode(DetectionMode::Checked);
    cfg.manual_cuts = {{0, 500.0}};
    const PageResult r = analyse_page(OnePage(c.pdf), cfg, 0);
    EXPECT_EQ(r.method, Method::Manual);
    EXPECT_EQ(r.y_cut, 500.0);
}

TEST(CheckedMode, GivenEvidenceGivesWhatReadingItGives) {
    for (VariedKind kind : {VariedKind::Rule, VariedKind::TableRules, VariedKind::Scanned, VariedKind::InvoiceOnly}) {
        const fixture::VariedCorpus c = fixture::varied_page(kind, 4);
        const OnePage page(c.pdf);
        for (DetectionMode mode : {DetectionMode::Auto, DetectionMode::Checked}) {
            SplitConfig cfg = in_mode(mode);
            cfg.checks = true;
            EXPECT_EQ(analyse_page(page, cfg, 0), analyse_page(page, cfg, 0, read_page_evidence(page)))
                << fixture::kind_name(kind);
        }
    }
}

// What each kind of page must give: in the default mode a cut and the
// one-document check, in the checked mode the page whole on its side.
TEST(OneDocumentPages, KeptWholeInTheCheckedModeAndFlaggedInTheDefault) {
    struct Row {
        VariedKind kind;
        PageHolds holds;
    };
    for (const Row& row :
         {Row{VariedKind::LabelOnly4x6, PageHolds::Label}, Row{VariedKind::LabelOnlyA4, PageHolds::Label},
          Row{VariedKind::InvoiceOnly, PageHolds::Invoice}, Row{VariedKind::InvoiceContinued, PageHolds::Invoice},
          Row{VariedKind::FaintSeparator, PageHolds::Both}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const fixture::VariedCorpus c = fixture::varied_page(row.kind, seed);
            const OnePage page(c.pdf);
            const std::string what = fixture::kind_name(row.kind) + " seed " + std::to_string(seed);

            SplitConfig plain;
            plain.checks = true;
            const PageResult a = analyse_page(page, plain, 0);
            EXPECT_EQ(a.holds, row.holds) << what;
            EXPECT_NE(a.method, Method::WholePage) << what;
            const bool flagged = std::any_of(a.checks.begin(), a.checks.end(),
                                             [](const PageCheck& k) { return k.code == CheckCode::OneDocument; });
            EXPECT_EQ(flagged, row.holds != PageHolds::Both) << what;

            const PageResult k = analyse_page(page, in_mode(DetectionMode::Checked), 0);
            EXPECT_EQ(k.holds, row.holds) << what;
            if (row.holds == PageHolds::Both) {
                EXPECT_TRUE(inside(k, c.truth[0])) << what;
                EXPECT_TRUE(k.label_rect && k.invoice_rect) << what;
                continue;
            }
            EXPECT_EQ(k.method, Method::WholePage) << what;
            EXPECT_EQ(screen_name(k.method), "whole page");
            const std::optional<Rect>& kept = row.holds == PageHolds::Label ? k.label_rect : k.invoice_rect;
            const std::optional<Rect>& other = row.holds == PageHolds::Label ? k.invoice_rect : k.label_rect;
            ASSERT_TRUE(kept) << what;
            EXPECT_FALSE(other) << what;
            // Tight: the box around the content, not the page.
            EXPECT_LT(kept->area(), page.page().rect().area()) << what;
        }
    }
}

TEST(OneDocumentPages, HoldsSetByHandApplyInEveryModeWithoutChecks) {
    const fixture::VariedCorpus c = fixture::varied_page(VariedKind::Rule, 5);
    const OnePage page(c.pdf);
    for (const auto& row : name_table<DetectionMode>()) {
        SplitConfig cfg = in_mode(row.value);
        cfg.page_holds = {{0, PageHolds::Invoice}};
        cfg.tight_crop = false;
        const PageResult r = analyse_page(page, cfg, 0);
        EXPECT_EQ(r.method, Method::WholePage) << row.screen;
        EXPECT_FALSE(r.label_rect) << row.screen;
        ASSERT_TRUE(r.invoice_rect) << row.screen;
        EXPECT_EQ(*r.invoice_rect, page.page().rect()) << row.screen;
        // Both by hand: cut as the mode cuts, never whole.
        cfg.page_holds = {{0, PageHolds::Both}};
        EXPECT_NE(analyse_page(page, cfg, 0).method, Method::WholePage) << row.screen;
        // Another page's holds leave this one alone.
        cfg.page_holds = {{1, PageHolds::Label}};
        EXPECT_NE(analyse_page(page, cfg, 0).method, Method::WholePage) << row.screen;
    }
}

using test::ScratchDir;

TEST(OneDocumentPages, TheSplitWritesOnlyTheSideAPageHolds) {
    ScratchDir scratch;
    fixture::VariedCorpus c = fixture::varied_orders(11, 6);
    const std::string input = scratch.path("orders.pdf");
    c.pdf.save(input);
    const int pages = int(c.truth.size());

    // By hand, per input: page 2 holds only a label, page 3 only an invoice.
    SplitRun run{{input}, scratch.path("out"), SplitConfig{}, true, {}};
    run.holds[input] = {{1, PageHolds::Label}, {2, PageHolds::Invoice}};
    std::vector<PageResult> seen;
    SplitHooks hooks;
    hooks.page = [&](const PageDone& p) {
        EXPECT_EQ(p.path, input);
        seen.push_back(p.result);
    };
    const BatchSplit plain = split_many(SplitRun{{input}, scratch.path("plain"), SplitConfig{}, true, {}});
    const BatchSplit b = split_many(run, hooks);
    ASSERT_EQ(int(seen.size()), pages);
    EXPECT_EQ(seen[1].method, Method::WholePage);
    EXPECT_EQ(seen[2].method, Method::WholePage);
    EXPECT_EQ(b.labels, plain.labels - 1);
    EXPECT_EQ(b.invoices, plain.invoices - 1);

    // The checked mode keeps the corpus's one-document pages whole; the
    // hook sees each page's checks.
    SplitRun checked{{input}, scratch.path("checked"), in_mode(DetectionMode::Checked), false, {}};
    seen.clear();
    split_many(checked, hooks);
    ASSERT_EQ(int(seen.size()), pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(seen[std::size_t(i)].checked) << i;
        if (c.truth[std::size_t(i)].holds != PageHolds::Both) {
            EXPECT_EQ(seen[std::size_t(i)].method, Method::WholePage) << i;
        }
    }
}

}  // namespace
}  // namespace pw
