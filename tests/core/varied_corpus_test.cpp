// The page checks and the "checked" mode measured on order pages whose true
// boundary is known (tests/fixtures/varied_orders.h): how many wrong cuts
// the checks catch, how many right cuts they flag, how often the checked
// mode cuts inside the true gap, and what it does with pages that hold one
// document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "analysis.h"
#include "checks/checks.h"
#include "pdf/document.h"
#include "reading/page_evidence.h"
#include "varied_orders.h"

namespace pw {
namespace {

using fixture::VariedKind;
using fixture::VariedTruth;

// The bars at the end are measured on the pages these two numbers produce, so a change to either
// means measuring again.
constexpr unsigned SEED = 20261215;
constexpr int PAGES = 300;

// Inside the true gap, and the label on its own side.
bool cut_right(const PageResult& r, const VariedTruth& t) {
    // A page of one document has no right cut, so any result for it counts as wrong here. On the
    // others a cut exactly on an edge of the gap is wrong too, as both comparisons are strict.
    if (t.holds != PageHolds::Both) return false;
    return r.method != Method::WholePage && r.y_cut > t.gap_top && r.y_cut < t.gap_bottom &&
           r.label_on_top == t.label_on_top;
}

// Kept whole on its own side, nothing written for the other.
bool kept_whole(const PageResult& r, const VariedTruth& t) {
    // The rectangle for the absent document must be empty as well: a page kept whole but given to
    // the wrong side, or to both, does not pass.
    if (t.holds == PageHolds::Label) return r.method == Method::WholePage && r.label_rect && !r.invoice_rect;
    if (t.holds == PageHolds::Invoice) return r.method == Method::WholePage && r.invoice_rect && !r.label_rect;
    return false;
}

bool has(const PageResult& r, CheckCode code) {
    return std::any_of(r.checks.begin(), r.checks.end(), [&](const PageCheck& c) { return c.code == code; });
}

// Each name is followed by a space, so the list can stand directly before the bar in the printed
// line; a page without checks shows a dash.
std::string codes(const PageResult& r) {
    std::string s;
    for (const PageCheck& c : r.checks) s += std::string(json_name(c.code)) + " ";
    return s.empty() ? "-" : s;
}

// Counts for one group of pages. Right and wrong automatic cuts add up to the pages, and so do
// pages of one and of two documents; the flagged counts are parts of the group they are named
// after.
struct Tally {
    int pages = 0, auto_right = 0, auto_right_flagged = 0, auto_wrong = 0, auto_wrong_flagged = 0;
    int checked_right = 0, checked_worse = 0, one_doc = 0, one_doc_whole = 0, one_doc_flagged = 0;
    int two_doc = 0, two_doc_one_doc_flagged = 0, barcodes_expected = 0, barcodes_listed = 0;
};

std::string pct(int a, int b) {
    char buf[64];
    // An empty group prints as 0/0 (0.0%) instead of dividing by zero; 19 of 20 prints as 19/20
    // (95.0%).
    std::snprintf(buf, sizeof buf, "%d/%d (%.1f%%)", a, b, b ? 100.0 * a / b : 0.0);
    return buf;
}

class VariedCorpus : public ::testing::Test {
protected:
    // Analyses the whole corpus once for the suite and keeps only the results. Each page goes
    // through three settings: the defaults, the defaults with checks, and the checked mode. Row i
    // belongs to truth i.
    static void SetUpTestSuite() {
        corpus_ = new fixture::VariedCorpus(fixture::varied_orders(SEED, PAGES));
        const Document doc = Document::open_memory(corpus_->pdf.bytes(), "varied.pdf");
        SplitConfig plain;
        SplitConfig checking;
        checking.checks = true;
        SplitConfig checked;
        checked.mode = DetectionMode::Checked;
        results_ = new std::vector<Row>();
        for (int i = 0; i < doc.page_count(); ++i) {
            const Page page(doc, i);
            // The evidence is read once and used for both analyses that take it. The plain run
            // goes without, so it shows what the default mode does on its own.
            const PageEvidence ev = read_page_evidence(page);
            // The values fill the row by position, so their order must match the order of its
            // fields.
            results_->push_back({analyse_page(page, plain, i), analyse_page(page, checking, i, ev),
                                 analyse_page(page, checked, i, ev)});
        }
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete results_;
    }
    struct Row {
        PageResult plain, auto_checked, checked;
    };
    // Static because the test framework makes a new fixture object for each test, while the
    // suite's setup and teardown run without one.
    static fixture::VariedCorpus* corpus_;
    static std::vector<Row>* results_;
};
fixture::VariedCorpus* VariedCorpus::corpus_ = nullptr;
std::vector<VariedCorpus::Row>* VariedCorpus::results_ = nullptr;

TEST_F(VariedCorpus, TheBarsHold) {
    // Fatal on a mismatch, since the loop below reads both lists with the same index.
    ASSERT_EQ(results_->size(), corpus_->truth.size());
    Tally all;
    std::map<std::string, Tally> by_kind;
    std::string misses;
    for (std::size_t i = 0; i < results_->size(); ++i) {
        const Row& row = (*results_)[i];
        const VariedTruth& t = corpus_->truth[i];
        const std::string kind = fixture::kind_name(t.kind);
        // Each page is counted twice, in the total and under its kind; the map entry is created at
        // zero when a kind first appears.
        for (Tally* tally : {&all, &by_kind[kind]}) {
            Tally& y = *tally;
            ++y.pages;
            // The checks leave the default mode's cut as it was.
            const bool a_right = cut_right(row.auto_checked, t);
            // Any check counts as a flag, whatever its code, so a right cut with a single remark
            // is already a false alarm.
            const bool flagged = !row.auto_checked.checks.empty();
            if (a_right) {
                ++y.auto_right;
                y.auto_right_flagged += flagged;
            } else {
                ++y.auto_wrong;
                y.auto_wrong_flagged += flagged;
            }
            // What counts as right depends on the page: a cut in the gap for two documents, the
            // page kept whole for one. The automatic result above is held to the cut alone, so on
            // a page of one document it is always counted as wrong.
            const bool c_right = t.holds == PageHolds::Both ? cut_right(row.checked, t) : kept_whole(row.checked, t);
            y.checked_right += c_right;
            // Counts only pages the default mode had right and the checked mode lost; a page both
            // get wrong does not add to it.
            y.checked_worse += a_right && !c_right;
            if (t.holds == PageHolds::Both) {
                ++y.two_doc;
                // On a page of two documents this check is a false alarm, while on a page of one
                // it is the wanted answer, hence the separate counts.
                y.two_doc_one_doc_flagged += has(row.auto_checked, CheckCode::OneDocument);
            } else {
                ++y.one_doc;
                y.one_doc_whole += kept_whole(row.checked, t);
                y.one_doc_flagged += has(row.auto_checked, CheckCode::OneDocument);
            }
            // Barcodes are matched by value alone, and each expected value counts by itself. Extra
            // barcodes found on the page do not lower the figure.
            for (const std::string& v : t.barcodes) {
                ++y.barcodes_expected;
                y.barcodes_listed += std::any_of(row.auto_checked.barcodes.begin(), row.auto_checked.barcodes.end(),
                                                 [&](const PageBarcode& b) { return b.value == v; });
            }
        }
        char line[400];
        const PageResult& a = row.auto_checked;
        const PageResult& c = row.checked;
        // The output is bounded by the buffer, so a line that grew past 399 characters would be
        // cut short and lose its line break.
        std::snprintf(
            line, sizeof line,
            "page %3zu %-17s gap %6.1f-%6.1f top=%d | auto %6.1f %-6s top=%d %s| checked %6.1f %-10s top=%d %s\n",
            i + 1, kind.c_str(), t.gap_top, t.gap_bottom, t.label_on_top, a.y_cut,
            std::string(json_name(a.method)).c_str(), a.label_on_top, codes(a).c_str(), c.y_cut,
            std::string(json_name(c.method)).c_str(), c.label_on_top, codes(c).c_str());
        const bool a_right = cut_right(a, t);
        const bool c_right = t.holds == PageHolds::Both ? cut_right(c, t) : kept_whole(c, t);
        // Lists a page for any of three reasons: a wrong cut that no check caught, a right cut
        // that was flagged, or a failure of the checked mode.
        if ((!a_right && a.checks.empty()) || (a_right && !a.checks.empty()) || !c_right) misses += line;
        // The checks never move the default mode's cut.
        EXPECT_EQ(row.auto_checked.y_cut, row.plain.y_cut) << line;
        EXPECT_EQ(row.auto_checked.method, row.plain.method) << line;
        EXPECT_EQ(row.auto_checked.label_rect, row.plain.label_rect) << line;
    }
    // The figures are printed before the bars are tested and also when all of them hold, so a slow
    // drift can be seen before it fails.
    std::printf("[ figures  ] pages %d\n", all.pages);
    for (const auto& [kind, y] : by_kind)
        std::printf("[ figures  ] %-17s auto right %s flagged %s | auto wrong %s flagged %s | checked right %s\n",
                    kind.c_str(), pct(y.auto_right, y.pages).c_str(), pct(y.auto_right_flagged, y.auto_right).c_str(),
                    pct(y.auto_wrong, y.pages).c_str(), pct(y.auto_wrong_flagged, y.auto_wrong).c_str(),
                    pct(y.checked_right, y.pages).c_str());
    std::printf("[ figures  ] A: wrong auto cuts flagged %s; right auto cuts flagged %s; barcodes listed %s\n",
                pct(all.auto_wrong_flagged, all.auto_wrong).c_str(),
                pct(all.auto_right_flagged, all.auto_right).c_str(),
                pct(all.barcodes_listed, all.barcodes_expected).c_str());
    std::printf("[ figures  ] B: checked right %s; worse than auto on %d page(s)\n",
                pct(all.checked_right, all.pages).c_str(), all.checked_worse);
    std::printf(
        "[ figures  ] C: one-document pages kept whole %s, flagged in auto %s; two-document pages "
        "flagged one-document %s\n",
        pct(all.one_doc_whole, all.one_doc).c_str(), pct(all.one_doc_flagged, all.one_doc).c_str(),
        pct(all.two_doc_one_doc_flagged, all.two_doc).c_str());
    if (!misses.empty()) std::printf("[ misses   ]\n%s", misses.c_str());

    // A: the checks catch wrong cuts and leave right ones alone.
    EXPECT_GE(all.auto_wrong_flagged * 100, 95 * all.auto_wrong);
    // The shares are compared by multiplying out in whole numbers, which avoids rounding and also
    // works for an empty group. With 150 right cuts, 15 flagged still pass, as 1500 <= 1500, and
    // 16 do not.
    EXPECT_LE(all.auto_right_flagged * 100, 10 * all.auto_right);
    EXPECT_EQ(all.barcodes_listed, all.barcodes_expected);
    // B: the checked mode.
    EXPECT_GE(all.checked_right * 100, 99 * all.pages);
    // No tolerance here: even within the one percent of misses allowed above, the checked mode may
    // not lose a page the default mode had right.
    EXPECT_EQ(all.checked_worse, 0);
    // C: pages of one document.
    EXPECT_EQ(all.one_doc_whole, all.one_doc);
    EXPECT_EQ(all.one_doc_flagged, all.one_doc);
    // At most 2 in 100 pages of two documents may be taken for one, whereas the two bars above
    // allow no exception.
    EXPECT_LE(all.two_doc_one_doc_flagged * 100, 2 * all.two_doc);
    // The corpus is what it says: the default cascade is wrong on a good
    // share of it, and right on a good share.
    EXPECT_GT(all.auto_wrong, PAGES / 5);
    // With 300 pages this asks for more than 100 right cuts, and the line above for more than 60
    // wrong ones, so that neither share is measured on a handful of pages.
    EXPECT_GT(all.auto_right, PAGES / 3);
}

}  // namespace
}  // namespace pw
