// The page checks, one small page per fault: each check fires on the page
// that shows its fault and stays quiet on its twin that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "analysis.h"
#include "analysis_pages.h"
#include "checks/checks.h"
#include "hostile.h"
#include "reading/page_evidence.h"
#include "varied_orders.h"

// Tables of cases laid out by hand, a case a line where it fits.
// clang-format off
namespace pw {
namespace {

using fixture::Font;
using fixture::PageSpec;
using fixture::PdfBuilder;
using testing::a4;
using testing::OnePage;

constexpr const char* AWB = "59000007919";

// A label from y = 20 to about 200: courier, AWB in text and in bars, the
// address. The bars run from 60 to 110.
PageSpec& label_at(PageSpec& p, double top = 0, const std::string& printed = AWB) {
    p.text(30, top + 42, "Delhivery", 16, Font::HelveticaBold);
    p.text(30, top + 58, "AWB No: " + printed, 11);
    p.code128({40, top + 60, 200, top + 110}, AWB);
    p.text(30, top + 140, "Ship To:", 11, Font::HelveticaBold);
    p.text(30, top + 156, "Priya Sharma, House 12, Market Road", 10);
    p.text(30, top + 170, "Pune, Maharashtra 411001", 10);
    p.text(30, top + 190, "Order Id: OD100000000001", 10);
    return p;
}

// An invoice from `top` to about top + 200.
PageSpec& invoice_at(PageSpec& p, double top) {
    p.text(230, top + 24, "Tax Invoice", 16, Font::HelveticaBold);
    p.text(30, top + 50, "Invoice No: INV-000001", 10);
    p.text(30, top + 80, "Product", 9, Font::HelveticaBold);
    p.text(250, top + 80, "HSN", 9, Font::HelveticaBold);
    p.text(340, top + 80, "Taxable Value", 9, Font::HelveticaBold);
    p.text(430, top + 80, "IGST", 9, Font::HelveticaBold);
    p.text(36, top + 100, "Handmade cotton item 1", 9);
    p.text(400, top + 130, "Grand Total: Rs. 512.00", 9);
    p.text(420, top + 180, "Authorized Signature", 9);
    return p;
}

// Label above, invoice from 420; the true gap runs from about 195 to 425.
PageSpec& order(PdfBuilder& pdf) { return invoice_at(label_at(a4(pdf)), 420); }

SplitConfig checking(std::optional<double> cut = std::nullopt) {
    SplitConfig cfg;
    cfg.checks = true;
    if (cut) cfg.manual_cuts = {{0, *cut}};
    return cfg;
}

bool has(const PageResult& r, CheckCode code) {
    return std::any_of(r.checks.begin(), r.checks.end(), [&](const PageCheck& c) { return c.code == code; });
}

std::string codes(const PageResult& r) {
    std::string s;
    for (const PageCheck& c : r.checks) s += std::string(json_name(c.code)) + " (" + c.text + ") ";
    return s.empty() ? "none" : s;
}

struct Case {
    const char* name;
    std::function<void(PdfBuilder&)> build;
    SplitConfig cfg;
    CheckCode code;
    bool fires;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        PdfBuilder pdf;
        c.build(pdf);
        const OnePage page(pdf);
        const PageResult r = analyse_page(page, c.cfg, 0);
        EXPECT_TRUE(r.checked) << c.name;
        EXPECT_EQ(has(r, c.code), c.fires) << c.name << ": " << codes(r);
    }
}

TEST(PageChecks, TheCutThroughContent) {
    run_cases({
        {"cut in the gap", [](PdfBuilder& p) { order(p); }, checking(300), CheckCode::CutCrossesContent, false},
        {"cut through the address line at 156", [](PdfBuilder& p) { order(p); }, checking(152),
         CheckCode::CutCrossesContent, true},
        {"cut through the barcode", [](PdfBuilder& p) { order(p); }, checking(85), CheckCode::CutCrossesContent,
         true},
        // Between two lines of one block: no line is crossed.
        {"cut between the address lines", [](PdfBuilder& p) { order(p); }, checking(144.3),
         CheckCode::CutCrossesContent, false},
        {"cut on its own rule", [](PdfBuilder& p) { order(p).rule(20, 575, 300, 2.0); }, checking(300),
         CheckCode::CutCrossesContent, false},
        {"a picture across the cut", [](PdfBuilder& p) { order(p).image({300, 250, 400, 350}); }, checking(300),
         CheckCode::CutCrossesContent, true},
        {"a boxed note across the cut", [](PdfBuilder& p) { order(p).stroked_rect({300, 250, 400, 350}); },
         checking(300), CheckCode::CutCrossesContent, true},
        // A frame round the whole page is dropped from content too.
        {"a page frame", [](PdfBuilder& p) { order(p).stroked_rect({5, 5, 590, 837}); }, checking(300),
         CheckCode::CutCrossesContent, false},
        {"a content box reaching 1 pt over the cut", [](PdfBuilder& p) { order(p).stroked_rect({300, 250, 400, 300.8}); },
         checking(300), CheckCode::CutCrossesContent, false},
    });
}

TEST(PageChecks, TheLabelsBarcodeLost) {
    run_cases({
        {"cut below the label", [](PdfBuilder& p) { order(p); }, checking(300), CheckCode::BarcodeLost, false},
        // The bars (60 to 110) fall below the cut, on the invoice's side.
        {"cut above the bars", [](PdfBuilder& p) { order(p); }, checking(59), CheckCode::BarcodeLost, true},
        {"cut across the bars", [](PdfBuilder& p) { order(p); }, checking(85), CheckCode::BarcodeLost, true},
        // Cut 1.5 points under the bars: the crop leaves out 3 points next
        // to the cut and shaves them.
        {"bars inside the strip the crops leave out", [](PdfBuilder& p) { order(p); }, checking(111.5),
         CheckCode::BarcodeLost, true},
        {"no barcode on the page",
         [](PdfBuilder& p) { invoice_at(a4(p).text(30, 42, "Delhivery", 16).text(30, 140, "Ship To:", 11), 420); },
         checking(300), CheckCode::BarcodeLost, false},
    });
}

TEST(PageChecks, HalvesThatHoldEachOthersText) {
    run_cases({
        {"right cut", [](PdfBuilder& p) { order(p); }, checking(300), CheckCode::HalvesMixed, false},
        // The label crop takes the invoice's heading and table head.
        {"cut under the invoice's table head", [](PdfBuilder& p) { order(p); }, checking(505),
         CheckCode::HalvesMixed, true},
        // The label below: a cut inside it hands its top to the invoice.
        {"cut inside a label printed below",
         [](PdfBuilder& p) { label_at(invoice_at(a4(p), 20), 400); }, checking(500), CheckCode::HalvesMixed, true},
        {"label below, cut between", [](PdfBuilder& p) { label_at(invoice_at(a4(p), 20), 400); }, checking(380),
         CheckCode::HalvesMixed, false},
        // Labels print invoice numbers and dates; that is not mixing.
        {"a label that prints its invoice number",
         [](PdfBuilder& p) { order(p).text(30, 205, "Invoice No: INV-000001  Invoice Date: 01-12-2026", 9); },
         checking(300), CheckCode::HalvesMixed, false},
        // Invoices name the courier; one label word is not a label.
        {"an invoice that names the courier",
         [](PdfBuilder& p) { order(p).text(30, 600, "Shipped by Delhivery", 9); }, checking(300),
         CheckCode::HalvesMixed, false},
    });
}

TEST(PageChecks, ScannedPagesAndDroppedCrops) {
    run_cases({
        {"one picture, no text", [](PdfBuilder& p) { a4(p).image({0, 0, 595, 842}, 40, 56); }, checking(),
         CheckCode::Scanned, true},
        {"a picture and text", [](PdfBuilder& p) { order(p).image({300, 600, 500, 800}); }, checking(300),
         CheckCode::Scanned, false},
        {"a picture of half the page, no text", [](PdfBuilder& p) { a4(p).image({0, 0, 595, 380}, 40, 30); },
         checking(), CheckCode::Scanned, false},
        {"both crops kept", [](PdfBuilder& p) { order(p); }, checking(300), CheckCode::CropDropped, false},
        {"a lone mark above the cut, no margin",
         [](PdfBuilder& p) { invoice_at(a4(p).filled_rect({100, 100, 105, 108}), 420); },
         [] {
             SplitConfig c = checking(300);
             c.margin = 0;
             return c;
         }(),
         CheckCode::CropDropped, true},
    });
}

// A scanned A4 page: one grey picture, one pixel a point high, of lines of
// print (8 rows of ink, 4 white) over [y0, y1) for each block given.
void scan_of_blocks(PdfBuilder& pdf, const std::vector<std::pair<int, int>>& blocks) {
    constexpr int W = 100, H = 842;
    std::vector<unsigned char> px(std::size_t(W) * H, 255);
    for (const auto& [y0, y1] : blocks)
        for (int y = y0; y < y1; ++y)
            if ((y - y0) % 12 < 8)
                for (int x = 10; x < 40; ++x) px[std::size_t(y) * W + std::size_t(x)] = 0;
    a4(pdf).gray_image({0, 0, 595, 842}, W, H, std::move(px));
}

const PageCheck* check_of(const PageResult& r, CheckCode code) {
    const auto it = std::find_if(r.checks.begin(), r.checks.end(), [&](const PageCheck& c) { return c.code == code; });
    return it == r.checks.end() ? nullptr : &*it;
}

TEST(PageChecks, WhatNeedsALookAndWhatWasHandled) {
    SplitConfig checked = checking();
    checked.mode = DetectionMode::Checked;
    // The label and the invoice 100 points apart, and a page with only 10
    // points of white below its middle, as between the rows of an
    // invoice's product table.
    const auto wide = [](PdfBuilder& p) { scan_of_blocks(p, {{30, 330}, {430, 760}}); };
    const auto narrow = [](PdfBuilder& p) { scan_of_blocks(p, {{30, 434}, {444, 760}}); };
    struct Row {
        const char* name;
        std::function<void(PdfBuilder&)> build;
        SplitConfig cfg;
        CheckCode code;
        CheckSeverity severity;
        const char* says;  // part of the sentence
    };
    const Row rows[] = {
        {"a scan cut in its wide white band", wide, checked, CheckCode::Scanned, CheckSeverity::Info,
         "widest white band"},
        {"a scan cut by the ratio in its wide white band", wide, checking(), CheckCode::Scanned,
         CheckSeverity::Info, "wide white band"},
        {"a scan cut in a narrow band", narrow, checked, CheckCode::Scanned, CheckSeverity::ToCheck,
         "only 10 pt high"},
        // The ratio's cut falls between two lines of print.
        {"a scan cut by the ratio between two lines", narrow, checking(), CheckCode::Scanned,
         CheckSeverity::ToCheck, "only 4 pt high"},
        {"a scan cut by hand through its print", wide, checking(300), CheckCode::Scanned, CheckSeverity::ToCheck,
         "crosses its print"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PdfBuilder pdf;
        row.build(pdf);
        const PageResult r = analyse_page(OnePage(pdf), row.cfg, 0);
        const PageCheck* c = check_of(r, row.code);
        ASSERT_NE(c, nullptr) << codes(r);
        EXPECT_EQ(c->severity, row.severity) << c->text;
        EXPECT_NE(c->text.find(row.says), std::string::npos) << c->text;
    }

    // A page of one document: cut by the default mode, it needs the
    // seller's choice; kept whole by the checked mode, it was handled.
    const fixture::VariedCorpus c = fixture::varied_page(fixture::VariedKind::InvoiceOnly, 3);
    for (const auto& [cfg, severity] : {std::pair{checking(), CheckSeverity::ToCheck}, std::pair{checked, CheckSeverity::Info}}) {
        const PageResult r = analyse_page(OnePage(c.pdf), cfg, 0);
        const PageCheck* one = check_of(r, CheckCode::OneDocument);
        ASSERT_NE(one, nullptr) << codes(r);
        EXPECT_EQ(one->severity, severity) << one->text;
        EXPECT_EQ(r.method == Method::WholePage, severity == CheckSeverity::Info);
        EXPECT_EQ(one->text.find("kept whole") != std::string::npos, severity == CheckSeverity::Info) << one->text;
    }
}

TEST(PageChecks, ABarcodeThatDiffersFromItsPrintedNumber) {
    run_cases({
        {"printed as encoded", [](PdfBuilder& p) { order(p); }, checking(300), CheckCode::BarcodeTextMismatch,
         false},
        {"one digit off", [](PdfBuilder& p) { invoice_at(label_at(a4(p), 0, "59000007918"), 420); }, checking(300),
         CheckCode::BarcodeTextMismatch, true},
        {"two digits swapped", [](PdfBuilder& p) { invoice_at(label_at(a4(p), 0, "59000007991"), 420); },
         checking(300), CheckCode::BarcodeTextMismatch, true},
        // Another number of another length: not a misprint of this one.
        {"a phone number near the bars",
         [](PdfBuilder& p) { invoice_at(label_at(a4(p), 0, "see below").text(220, 90, "Phone: 9876543210", 9), 420); },
         checking(300), CheckCode::BarcodeTextMismatch, false},
        {"printed in groups", [](PdfBuilder& p) { invoice_at(label_at(a4(p), 0, "5900 0007 919"), 420); },
         checking(300), CheckCode::BarcodeTextMismatch, false},
    });
    // The sentence names both numbers.
    PdfBuilder pdf;
    invoice_at(label_at(a4(pdf), 0, "59000007918"), 420);
    const PageResult r = analyse_page(OnePage(pdf), checking(300), 0);
    const auto it = std::find_if(r.checks.begin(), r.checks.end(),
                                 [](const PageCheck& c) { return c.code == CheckCode::BarcodeTextMismatch; });
    ASSERT_NE(it, r.checks.end());
    EXPECT_NE(it->text.find("59000007919"), std::string::npos) << it->text;
    EXPECT_NE(it->text.find("59000007918"), std::string::npos) << it->text;
}

TEST(PageChecks, OnlyOneDocument) {
    struct Row {
        fixture::VariedKind kind;
        bool fires;
    };
    for (const Row& row : {Row{fixture::VariedKind::LabelOnly4x6, true}, Row{fixture::VariedKind::LabelOnlyA4, true},
                           Row{fixture::VariedKind::InvoiceOnly, true}, Row{fixture::VariedKind::InvoiceContinued, true},
                           Row{fixture::VariedKind::FaintSeparator, false}, Row{fixture::VariedKind::Rule, false}}) {
        const fixture::VariedCorpus c = fixture::varied_page(row.kind, 3);
        const PageResult r = analyse_page(OnePage(c.pdf), checking(), 0);
        EXPECT_EQ(has(r, CheckCode::OneDocument), row.fires) << fixture::kind_name(row.kind) << ": " << codes(r);
    }
    // Said by hand: no need to tell the seller what they told us.
    const fixture::VariedCorpus c = fixture::varied_page(fixture::VariedKind::LabelOnlyA4, 3);
    SplitConfig cfg = checking();
    cfg.page_holds = {{0, PageHolds::Both}};
    EXPECT_FALSE(has(analyse_page(OnePage(c.pdf), cfg, 0), CheckCode::OneDocument));
}

TEST(PageChecks, AScanTooLargeToDecodeIsReadFromItsDrawing) {
    // One picture over the page, declaring 10 gigapixels: read from the
    // page drawn (MuPDF subsamples), not decoded whole.
    const OnePage page(fixture::huge_declared_scan_pdf());
    const PageResult r = analyse_page(page, checking(), 0);
    EXPECT_TRUE(has(r, CheckCode::Scanned)) << codes(r);
    EXPECT_FALSE(has(r, CheckCode::BarcodesUnread)) << codes(r);
    EXPECT_TRUE(r.barcodes.empty());
    // The cut itself is still the cascade's.
    const PageResult plain = analyse_page(page, SplitConfig{}, 0);
    EXPECT_EQ(r.y_cut, plain.y_cut);
    EXPECT_EQ(r.method, plain.method);
    // Its twin that draws.
    PdfBuilder pdf;
    order(pdf).image({40, 400, 540, 700}, 50, 30);
    EXPECT_FALSE(has(analyse_page(OnePage(pdf), checking(300), 0), CheckCode::BarcodesUnread));
}

TEST(PageChecks, BarcodesAreListedWithTheirPlace) {
    PdfBuilder pdf;
    order(pdf).qr_code({420, 520, 490, 590}, "https://example.in/i/1");
    const PageResult r = analyse_page(OnePage(pdf), checking(300), 0);
    ASSERT_EQ(r.barcodes.size(), 2u) << codes(r);
    for (const PageBarcode& b : r.barcodes) {
        if (b.format == "CODE-128") {
            EXPECT_EQ(b.value, AWB);
            EXPECT_EQ(b.in, BarcodePlace::Label);
            // Inside the bars as drawn (ZBar's box runs along the scan
            // lines that read them), and over most of them.
            EXPECT_GE(b.rect.x0, 40 - 1.5);
            EXPECT_LE(b.rect.x1, 200 + 1.5);
            EXPECT_GE(b.rect.y0, 60 - 1.5);
            EXPECT_LE(b.rect.y1, 110 + 1.5);
            EXPECT_GT(b.rect.area(), 0.5 * 160 * 50);
        } else {
            EXPECT_EQ(b.format, "QR-Code");
            EXPECT_EQ(b.in, BarcodePlace::Invoice);
        }
    }
    const PageResult across = analyse_page(OnePage(pdf), checking(85), 0);
    ASSERT_FALSE(across.barcodes.empty());
    EXPECT_EQ(across.barcodes.front().in, BarcodePlace::Across);
}

TEST(PageChecks, NothingIsReadOrCheckedUnlessAskedFor) {
    PdfBuilder pdf;
    order(pdf);
    const OnePage page(pdf);
    const PageResult r = analyse_page(page, SplitConfig{}, 0);
    EXPECT_FALSE(r.checked);
    EXPECT_TRUE(r.checks.empty());
    EXPECT_TRUE(r.barcodes.empty());
    // The evidence at other resolutions reads the same bars.
    for (double dpi : {203.0, 300.0}) {
        const PageEvidence ev = read_page_evidence(page, dpi);
        ASSERT_EQ(ev.barcodes.size(), 1u) << dpi;
        EXPECT_EQ(ev.barcodes[0].value, AWB);
        EXPECT_EQ(ev.dpi, dpi);
    }
}

TEST(PageChecks, ClausesForTheCommandLine) {
    EXPECT_EQ(check_clause({CheckCode::CutCrossesContent, "The split line crosses content."}),
              "the split line crosses content");
    EXPECT_EQ(check_clause({CheckCode::BarcodeTextMismatch, "AWB printed twice."}), "AWB printed twice");
}

}  // namespace
}  // namespace pw
// clang-format on
