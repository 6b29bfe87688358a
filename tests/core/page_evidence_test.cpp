// What the checks read from a page before any cut: where barcodes may be,
// the scanned page's white bands, and the checked mode's starting point.
#include <gtest/gtest.h>

#include <optional>

#include "analysis_pages.h"
#include "base/gray_image.h"
#include "checks/checks.h"
#include "detection/detection.h"
#include "detection/scanned_gap.h"
#include "reading/barcodes.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/scan_picture.h"
#include "turned_page.h"
#include "varied_orders.h"

namespace pw {
namespace {

using fixture::Font;
using fixture::PdfBuilder;
using testing::a4;
using testing::OnePage;

bool covers(const std::vector<Rect>& regions, const Rect& r) {
    for (const Rect& g : regions)
        if (g.x0 <= r.x0 && g.y0 <= r.y0 && g.x1 >= r.x1 && g.y1 >= r.y1) return true;
    return false;
}

TEST(BarcodeRegions, CoverSymbolsAndLeavePrintAlone) {
    PdfBuilder pdf;
    a4(pdf)
        .code128({40, 60, 200, 110}, "59000007919")  // bars painted one by one
        .qr_code({420, 60, 490, 130}, "https://example.in/1")
        .barcode({40, 300, 240, 350}, 5)      // bars as one path
        .image({400, 300, 480, 340}, 40, 20)  // a picture of a barcode
        .text(40, 500, "Ship To: Priya Sharma, House 12, Market Road", 12)
        .stroked_rect({30, 600, 565, 780})   // a table frame
        .filled_rect({100, 700, 103, 702});  // a bullet
    const OnePage page(pdf);
    const std::vector<Rect> regions = barcode_regions(PageContent(page));
    EXPECT_TRUE(covers(regions, {40, 60, 200, 110}));
    EXPECT_TRUE(covers(regions, {420, 60, 490, 130}));
    EXPECT_TRUE(covers(regions, {40, 300, 240, 350}));
    EXPECT_TRUE(covers(regions, {400, 300, 480, 340}));
    for (const Rect& g : regions) {
        EXPECT_GT(g.y0, 40) << "nothing above the symbols";
        EXPECT_LT(g.y1, 490) << "the text, the frame and the bullet are not read";
    }
    // Grown by a quiet zone, so the reader finds the symbol's edges.
    EXPECT_TRUE(covers(regions, {32, 52, 208, 118}));
}

// A page of rows: white (0), print (0.2), a full-width rule (0.9).
PageEvidence profile(const std::vector<std::pair<int, float>>& runs) {
    PageEvidence ev;
    ev.scanned = true;
    ev.row_height = 72.0 / 50.0;
    for (const auto& [rows, ink] : runs) ev.row_ink.insert(ev.row_ink.end(), std::size_t(rows), ink);
    return ev;
}

TEST(ScannedGap, FindsTheWidestWhiteBandNearTheExpectedCut) {
    const Rect page{0, 0, 595, 842};
    const SplitConfig cfg;  // band 210.5 to 631.5, ideal 387.32
    const double k = 72.0 / 50.0;
    struct Case {
        const char* name;
        PageEvidence ev;
        std::optional<double> cut;
    };
    const Case cases[] = {
        // Print down to row 200 (288 pt), white to row 240 (345.6), print to the end.
        {"one band", profile({{200, 0.2f}, {40, 0.0f}, {345, 0.2f}}), (200 + 240) / 2.0 * k},
        // The same band split by a separator two rows thick: one band.
        {"a separator in the band", profile({{200, 0.2f}, {19, 0.0f}, {2, 0.9f}, {19, 0.0f}, {345, 0.2f}}),
         (200 + 240) / 2.0 * k},
        // Two rows of light ink are print, not a separator.
        {"print in the band", profile({{200, 0.2f}, {19, 0.0f}, {2, 0.1f}, {19, 0.0f}, {345, 0.2f}}),
         (221 + 240) / 2.0 * k},
        // A narrow band at the ideal cut loses to a wide one further off.
        {"wide beats near", profile({{160, 0.2f}, {50, 0.0f}, {60, 0.2f}, {6, 0.0f}, {309, 0.2f}}),
         (160 + 210) / 2.0 * k},
        // White from the last print to the page's foot is a margin.
        {"the bottom margin is not a gap", profile({{300, 0.2f}, {285, 0.0f}}), std::nullopt},
        {"no band of 6 points", profile({{270, 0.2f}, {3, 0.0f}, {312, 0.2f}}), std::nullopt},
        {"nothing drawn", PageEvidence{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = scanned_gap(c.ev, page, cfg);
        ASSERT_EQ(got.has_value(), c.cut.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.cut, 0.01) << c.name;
        }
    }
}

TEST(ScannedGap, ThePictureOfARealPage) {
    // Order pages of the varied corpus drawn to pixels and embedded whole.
    for (unsigned seed : {2u, 3u}) {
        const fixture::VariedCorpus c = fixture::varied_page(fixture::VariedKind::Scanned, seed);
        const OnePage page(c.pdf);
        PageEvidence ev;
        read_row_ink(page, ev);
        ASSERT_FALSE(ev.row_ink.empty());
        EXPECT_NEAR(ev.row_height * double(ev.row_ink.size()), 842, 2);
        const auto cut = scanned_gap(ev, page.page().rect(), SplitConfig{});
        ASSERT_TRUE(cut) << seed;
        EXPECT_GT(*cut, c.truth[0].gap_top) << seed;
        EXPECT_LT(*cut, c.truth[0].gap_bottom) << seed;
    }
}

// A scan is read from its picture when the picture lies upright on the
// page (stored turned and shown upright counts), and drawn otherwise (shown
// on its side); every way reads the same symbols.
TEST(ScannedEvidence, TheSameSymbolsFromThePictureOrFromTheDrawnPage) {
    PdfBuilder label;
    a4(label)
        .text(30, 42, "Delhivery", 16, Font::HelveticaBold)
        .code128({40, 60, 200, 110}, "59000007919")
        .qr_code({420, 60, 490, 130}, "https://example.in/1");
    const Document drawn = Document::open_memory(label.bytes(), "label.pdf");
    const GrayImage px = to_gray(render_page(Page(drawn, 0), 200.0 / 72.0));
    const std::vector<unsigned char> pixels(px.pixels.begin(), px.pixels.end());

    PdfBuilder scans;
    scans.add_page(595, 842).gray_image({0, 0, 595, 842}, px.width, px.height, pixels);
    fixture::add_turned_page(scans, 595, 842, 90).gray_image({0, 0, 595, 842}, px.width, px.height, pixels);
    scans.add_page(595, 842).rotate(90).gray_image({0, 0, 595, 842}, px.width, px.height, pixels);
    const Document doc = Document::open_memory(scans.bytes(), "scans.pdf");
    for (int i = 0; i < 3; ++i) {
        const Page page(doc, i);
        EXPECT_EQ(scan_picture(page).has_value(), i < 2) << "page " << i + 1;
        const PageEvidence ev = read_page_evidence(page);
        EXPECT_TRUE(ev.scanned);
        EXPECT_FALSE(ev.row_ink.empty());
        std::vector<std::string> values;
        for (const PageBarcode& b : ev.barcodes) values.push_back(b.value);
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, (std::vector<std::string>{"59000007919", "https://example.in/1"})) << "page " << i + 1;
        for (const PageBarcode& b : ev.barcodes) {
            if (i == 2) break;  // on its side: the symbols run down the page
            // Found where they were drawn, in page space.
            EXPECT_GT(b.rect.y0, 55) << b.value;
            EXPECT_LT(b.rect.y1, 135) << b.value;
        }
    }
}

TEST(DetectCut, TheCheckedModeStartsFromTheCascade) {
    for (fixture::VariedKind kind : {fixture::VariedKind::Rule, fixture::VariedKind::TableRules,
                                     fixture::VariedKind::NoRule, fixture::VariedKind::Scanned}) {
        const fixture::VariedCorpus c = fixture::varied_page(kind, 6);
        const OnePage page(c.pdf);
        SplitConfig checked, cascade;
        checked.mode = DetectionMode::Checked;
        EXPECT_EQ(detect_cut(page, checked, 0), detect_cut(page, cascade, 0)) << fixture::kind_name(kind);
    }
}

}  // namespace
}  // namespace pw
