// What a page holds, judged on pages whose truth is known and whose words
// are no one source's (tests/fixtures/layout_pages.h): label stock of every
// size, invoices of several generators, a label above an invoice placed as
// form XObjects, scans and letters. Measured in the default mode with the
// checks and in the "checked" mode side by side: "checked" is never worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis.h"
#include "checks/checks.h"
#include "layout_pages.h"
#include "pdf/document.h"
#include "pdf_builder.h"

namespace pw {
namespace {

using fixture::LayoutHolds;
using fixture::LayoutTruth;

bool has(const PageResult& r, CheckCode code) {
    return std::any_of(r.checks.begin(), r.checks.end(), [&](const PageCheck& c) { return c.code == code; });
}

// Each code is followed by a space, and the format of the misses line counts on that before its
// next column.
std::string codes(const PageResult& r) {
    std::string s;
    for (const PageCheck& c : r.checks) s += std::string(json_name(c.code)) + " ";
    return s.empty() ? "-" : s;
}

// The method alone is not enough: a page kept whole must also be given to the right side, with the
// other rectangle left empty.
bool whole_label(const PageResult& r) { return r.method == Method::WholePage && r.label_rect && !r.invoice_rect; }
bool whole_invoice(const PageResult& r) { return r.method == Method::WholePage && r.invoice_rect && !r.label_rect; }
// The cut must lie strictly inside the gap known from the truth, with the label on the right side
// of it and both halves present. A cut exactly on an edge of the gap counts as a miss.
bool cut_in_gap(const PageResult& r, const LayoutTruth& t) {
    return r.method != Method::WholePage && r.y_cut > t.gap_top && r.y_cut < t.gap_bottom &&
           r.label_on_top == t.label_on_top && r.label_rect && r.invoice_rect;
}

// A zero total prints as 0% instead of dividing by zero.
std::string pct(int a, int b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d (%.0f%%)", a, b, b ? 100.0 * a / b : 0.0);
    return buf;
}

// One corpus page analysed twice, with settings that differ in the detection mode alone, so a
// difference between the two results comes from that mode.
struct Row {
    PageResult checking, checked;
};

// Analyses the whole corpus once for the suite and lets its tests read the results. GoogleTest
// makes a new fixture object for each test, so what they share has to be static; a test that
// changed it would affect those after it.
class LayoutCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The namespace is needed: inside this class the bare name LayoutCorpus means the test
        // fixture itself.
        corpus_ = new fixture::LayoutCorpus(fixture::layout_pages());
        const Document doc = Document::open_memory(corpus_->pdf.bytes(), "layout.pdf");
        SplitConfig checking;
        checking.checks = true;
        checking.read_fields = true;
        SplitConfig checked = checking;
        checked.mode = DetectionMode::Checked;
        rows_ = new std::vector<Row>();
        // Rows are added in page order, so index i means the same page in rows_, in the document
        // and in the truth list.
        for (int i = 0; i < doc.page_count(); ++i) {
            const Page page(doc, i);
            rows_->push_back({analyse_page(page, checking, i), analyse_page(page, checked, i)});
        }
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete rows_;
    }
    static fixture::LayoutCorpus* corpus_;
    static std::vector<Row>* rows_;
};
fixture::LayoutCorpus* LayoutCorpus::corpus_ = nullptr;
std::vector<Row>* LayoutCorpus::rows_ = nullptr;

// Sorts each page by what it truly holds, counts the outcomes of both modes, prints the figures
// and then holds the totals to their limits. The prints come before the expectations, so the
// figures are shown on a failing run too.
TEST_F(LayoutCorpus, CheckedIsNeverWorseAndTheChecksTellTheTruth) {
    // The loops index both lists with one i, so different lengths must end the test here.
    ASSERT_EQ(rows_->size(), corpus_->truth.size());
    int labels = 0, labels_whole = 0, invoices = 0, invoices_whole = 0, one_doc_cut = 0, one_doc_cut_flagged = 0;
    int composed = 0, composed_in_gap = 0, composed_default_in_gap = 0, composed_false_flags = 0;
    int letters = 0, letters_flagged = 0, letters_whole = 0, labels_default = 0, labels_checked = 0;
    std::string misses;
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        const PageResult& a = (*rows_)[i].checking;
        const PageResult& c = (*rows_)[i].checked;
        const LayoutTruth& t = corpus_->truth[i];
        labels_default += a.label_rect.has_value();
        labels_checked += c.label_rect.has_value();
        // Decides just whether the page is listed among the misses; the test passes or fails on
        // the totals further down. A page can therefore be listed while the test still passes
        // within its 5 or 2 percent allowance.
        bool right = true;
        switch (t.holds) {
            case LayoutHolds::Label:
            case LayoutHolds::Invoice: {
                const bool label = t.holds == LayoutHolds::Label;
                const bool whole = label ? whole_label(c) : whole_invoice(c);
                (label ? labels : invoices) += 1;
                (label ? labels_whole : invoices_whole) += whole;
                // The default mode cuts such a page; it must say so.
                if (a.method != Method::WholePage) {
                    ++one_doc_cut;
                    // A bool adds 0 or 1, so this stays equal to one_doc_cut only if every such
                    // cut was flagged.
                    one_doc_cut_flagged += has(a, CheckCode::OneDocument);
                    right = right && has(a, CheckCode::OneDocument);
                }
                right = right && whole;
                break;
            }
            case LayoutHolds::Both: {
                ++composed;
                const bool in_gap = cut_in_gap(c, t);
                composed_in_gap += in_gap;
                // The flags are judged only where the default cut is right. A flag on a wrong cut
                // is no false alarm, so those pages stay out of both the count and its total.
                if (cut_in_gap(a, t)) {
                    ++composed_default_in_gap;
                    const bool flagged = has(a, CheckCode::HalvesMixed) || has(a, CheckCode::OneDocument);
                    composed_false_flags += flagged;
                    right = right && !flagged;
                }
                right = right && in_gap;
                break;
            }
            case LayoutHolds::Neither: {
                ++letters;
                letters_flagged += has(a, CheckCode::NotAnOrder);
                // In checked mode a letter must keep its page whole, yield no label and still
                // carry the flag; staying uncut is not enough.
                const bool whole = c.method == Method::WholePage && !c.label_rect && has(c, CheckCode::NotAnOrder);
                letters_whole += whole;
                right = right && has(a, CheckCode::NotAnOrder) && whole;
                break;
            }
        }
        if (!right) {
            char line[400];
            // The line is cut to fit the buffer if a long name or many codes would overrun it.
            // Page numbers are printed from 1, while rows_ counts from 0.
            std::snprintf(line, sizeof line, "page %2zu %-40s | default %6.1f %-10s %s| checked %6.1f %-10s %s\n",
                          i + 1, t.name.c_str(), a.y_cut, std::string(json_name(a.method)).c_str(), codes(a).c_str(),
                          c.y_cut, std::string(json_name(c.method)).c_str(), codes(c).c_str());
            misses += line;
        }
    }
    std::printf("[ figures  ] label-only pages kept whole as labels (checked) %s\n", pct(labels_whole, labels).c_str());
    std::printf("[ figures  ] invoice-only pages kept whole as invoices (checked) %s\n",
                pct(invoices_whole, invoices).c_str());
    std::printf("[ figures  ] one-document pages the default cuts, flagged %s\n",
                pct(one_doc_cut_flagged, one_doc_cut).c_str());
    std::printf("[ figures  ] composed pages cut in the gap: checked %s, default %s\n",
                pct(composed_in_gap, composed).c_str(), pct(composed_default_in_gap, composed).c_str());
    std::printf("[ figures  ] right default cuts flagged halves-mixed/one-document %s\n",
                pct(composed_false_flags, composed_default_in_gap).c_str());
    std::printf("[ figures  ] letters flagged %s, kept whole in checked %s\n", pct(letters_flagged, letters).c_str(),
                pct(letters_whole, letters).c_str());
    std::printf("[ figures  ] labels written: default %d, checked %d\n", labels_default, labels_checked);
    if (!misses.empty()) std::printf("[ misses   ]\n%s", misses.c_str());

    // Whole-number form of "at least 95 percent", with no division and no rounding: of 40 labels,
    // 38 pass (3800 >= 3800) and 37 do not.
    EXPECT_GE(labels_whole * 100, 95 * labels);
    EXPECT_GE(invoices_whole * 100, 95 * invoices);
    EXPECT_EQ(one_doc_cut_flagged, one_doc_cut);
    EXPECT_EQ(composed_in_gap, composed);
    // At most 2 percent: with 50 right default cuts one false flag is allowed (100 <= 100), with
    // 49 none is (100 > 98).
    EXPECT_LE(composed_false_flags * 100, 2 * composed_default_in_gap);
    EXPECT_EQ(letters_flagged, letters);
    EXPECT_EQ(letters_whole, letters);
    // No label the default wrote is missing in "checked".
    int dropped = 0;
    // Compared page by page, because equal totals could hide a label lost on one page behind one
    // gained on another. Invoices and letters are left out: dropping a label there is the right
    // result.
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        const LayoutHolds h = corpus_->truth[i].holds;
        if ((h == LayoutHolds::Label || h == LayoutHolds::Both) && (*rows_)[i].checking.label_rect &&
            !(*rows_)[i].checked.label_rect)
            ++dropped;
    }
    EXPECT_EQ(dropped, 0);
}

// A label without text reads its AWB from the barcode the courier scans:
// the largest Code 128, not the postcode's smaller one.
TEST_F(LayoutCorpus, ScannedLabelsTakeTheirAwbFromTheBarcode) {
    int scans = 0;
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        const LayoutTruth& t = corpus_->truth[i];
        if (t.name.find("scanned") == std::string::npos) continue;
        ++scans;
        // The fallback "none" turns a missing AWB into a readable mismatch instead of an access to
        // an empty optional.
        EXPECT_EQ((*rows_)[i].checked.fields.awb.value_or("none"), t.tracking) << t.name;
    }
    // The pages are picked by a word in their name, so without this count a renamed fixture would
    // let the test pass having compared nothing.
    EXPECT_EQ(scans, 2);
}

// With the checks in the default mode the AWB comes from the default cut's
// label crop; without them nothing is drawn, so nothing is read.
TEST(ScannedLabel, AwbOnlyWhereTheChecksReadTheBarcodes) {
    // Builds its own corpus instead of using the shared rows, as both results kept there were made
    // with the checks on and this test also needs them off.
    const fixture::LayoutCorpus c = fixture::layout_pages();
    const Document doc = Document::open_memory(c.pdf.bytes(), "layout.pdf");
    SplitConfig plain;
    plain.read_fields = true;
    // Copied from plain, so both read the fields and the checks are the one difference between
    // them.
    SplitConfig checking = plain;
    checking.checks = true;
    int seen = 0;
    for (int i = 0; i < doc.page_count(); ++i) {
        if (c.truth[std::size_t(i)].name != "scanned label above invoice") continue;
        ++seen;
        EXPECT_EQ(analyse_page(Page(doc, i), checking, i).fields.awb.value_or("none"),
                  c.truth[std::size_t(i)].tracking);
        // The same page and the same mode, with field reading still on: the AWB has to be absent,
        // not merely different.
        EXPECT_FALSE(analyse_page(Page(doc, i), plain, i).fields.awb);
    }
    EXPECT_EQ(seen, 1);
}

// A label of text only (no barcode, words no list holds) above an invoice
// that prints the AWB and a "Ship to" line, a ruled white band between: the
// default cut on the rule is right though its words say "mixed", and
// "checked" keeps it, flagged, rather than move it and lose the label.
TEST(ClearSeparator, TheDefaultCutStandsWhereOnlyWordsObject) {
    fixture::PdfBuilder pdf;
    fixture::PageSpec& p = pdf.add_page(595, 842);
    const char* label[] = {"CONSIGNMENT 4471-22", "Hollow Pine Crafts, 12 Larkspur Lane",
                           "Bramfield BF3 9QT",   "Gideon Farrow",
                           "31 Saltmarsh Road",   "Wenlow WL5 3JX",
                           "2 of 2 boxes, 4.1 kg"};
    // The label lines stand at y 60 to 300 in steps of 40, and the invoice starts at 450. The rule
    // at 400 thus has white space on both sides, which makes it a clear place to cut.
    for (int k = 0; k < 7; ++k) p.text(60, 60 + 40.0 * k, label[k], k == 3 ? 16 : 12, fixture::Font::HelveticaBold);
    p.rule(20, 575, 400, 1.0);
    p.text(40, 450, "Tax Invoice", 16, fixture::Font::HelveticaBold);
    p.text(40, 470, "Ship to: Gideon Farrow, 31 Saltmarsh Road, Wenlow WL5 3JX", 9);
    p.text(40, 484, "AWB 59000123457 (Larkspur Freight)", 9);
    p.text(40, 498, "GSTIN 24AAACG1234R1Z5   HSN 4419   IGST 12%   Taxable Value", 9);
    const char* rows[] = {"Larch planter        1     26.00     26.00", "Willow trug          2     19.50     39.00",
                          "Grand Total                            65.00"};
    for (int k = 0; k < 3; ++k) p.text(40, 520 + 16.0 * k, rows[k], 9);
    const Document doc = Document::open_memory(pdf.bytes(), "separator.pdf");
    SplitConfig checking;
    checking.checks = true;
    SplitConfig checked = checking;
    checked.mode = DetectionMode::Checked;
    const PageResult a = analyse_page(Page(doc, 0), checking, 0);
    const PageResult c = analyse_page(Page(doc, 0), checked, 0);
    // The expectations below are about a cut made on the rule; if the default mode found its cut
    // another way, comparing the modes would show nothing about separators.
    ASSERT_EQ(a.method, Method::Line);
    EXPECT_NEAR(a.y_cut, 400.0, 1.0);
    EXPECT_TRUE(a.label_on_top);
    // The flag is expected although the cut is right: here it reports that the words disagree, not
    // that the cut is wrong.
    EXPECT_TRUE(has(a, CheckCode::HalvesMixed)) << codes(a);
    // Exact equality is meant: checked mode has to keep the default cut itself, not find another
    // one close to it.
    EXPECT_EQ(c.y_cut, a.y_cut) << codes(c);
    // The label must both exist and end at or above the rule, so that no part of the invoice gets
    // into its crop.
    EXPECT_TRUE(c.label_rect && c.label_rect->y1 <= 400.0);
    EXPECT_TRUE(has(c, CheckCode::HalvesMixed)) << codes(c);
}

}  // namespace
}  // namespace pw
