/*
 * Drives page analysis from its smallest parts up to the whole: keyword scoring decides which half
 * is the label, a cut divides the page, and each half is trimmed to its ink to give the label and
 * invoice crops. The pages are small PDFs built in memory and opened through OnePage, so expected
 * rectangles can be worked out by hand in points, with y growing downwards. Later cases check
 * where the cut comes from (manual, rule or ratio), that turned pages give the upright result, and
 * that separate documents can be analysed on two threads.
 */
#include "analysis.h"
#include "reading/keywords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "analysis_pages.h"
#include "orders.h"
#include "turned_page.h"

namespace pw {
namespace {

using fixture::PageSpec;
using fixture::PdfBuilder;
using testing::a4;
using testing::expect_rect_near;
using testing::OnePage;

// The cut is stored under page index 0, so it takes effect when analyse_page is called with index
// 0 or with no index, as the tests using it do. Other settings in cfg are kept.
SplitConfig with_cut(double y, SplitConfig cfg = {}) {
    cfg.manual_cuts = {{0, y}};
    return cfg;
}

TEST(Keywords, NormalisingFoldsWhiteSpaceAndCase) {
    EXPECT_EQ(_norm(""), "");
    EXPECT_EQ(_norm({}), "");  // absent text
    EXPECT_EQ(_norm(" \t\n "), "");
    // Runs of mixed white space become one space and the ends are trimmed. The no-break space and
    // the em space count as white space too, so text spaced with them in a PDF still matches a
    // phrase.
    EXPECT_EQ(_norm("  TAX \n\t INVOICE\u00a0No\u2003 42 \n"), "tax invoice no 42");
    EXPECT_EQ(_norm("ÉTÉ Ünïcode"), "été ünïcode");
}

// A phrase adds its weight at most once however often it occurs, and it needs no word boundary. In
// the first case "cod" is found both in "COD" and inside "Pincode", yet adds its weight a single
// time.
TEST(Keywords, ScoresCountEachPhraseOnceAsAPlainSubstring) {
    struct Case {
        const char* text;
        int label;
        int invoice;
    };
    const Case cases[] = {
        {"SHIP TO: Priya\nAWB No 123\nCOD\nPincode 411001", 8, 0},  // "cod" counts once
        {"Tax Invoice HSN 6302 IGST 12% Invoice No 7 Grand Total", 0, 12},
        {"Routing Code: S-14", 4, 0},  // "routing code" and "cod" inside "code"
        {"TAX  INVOICE", 0, 3},
        {"Tax\nInvoice", 0, 3},
        {"HSNCode 6302", 2, 3},  // "hsn" and "cod" inside one word
        {"e. & o.e  declaration", 0, 3},
        {"shipping/customer address  hbd: cpd:", 7, 0},
        {"nothing to see", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_score(c.text, LABEL_KW), c.label) << c.text;
        EXPECT_EQ(_score(c.text, INVOICE_KW), c.invoice) << c.text;
    }
}

// Text is normalised before the search, so a phrase that is not already in normal form could never
// match. A phrase listed twice would add its weight twice, which the set catches because insert
// reports false for a repeat. The sizes are pinned, so adding or removing a phrase means changing
// the counts here.
TEST(Keywords, TablesHoldDistinctLowerCasePhrases) {
    EXPECT_EQ(INVOICE_KW.size(), 19u);
    EXPECT_EQ(LABEL_KW.size(), 26u);
    for (const auto* table : {&INVOICE_KW, &LABEL_KW}) {
        std::set<std::string_view> seen;
        for (const Keyword& k : *table) {
            EXPECT_EQ(_norm(k.phrase), k.phrase);
            EXPECT_TRUE(seen.insert(k.phrase).second) << k.phrase;
            EXPECT_GE(k.weight, 1);
        }
    }
}

// Label words above y = 400, invoice words below, or the other way round.
PdfBuilder two_halves(const std::string& upper, const std::string& lower) {
    PdfBuilder pdf;
    a4(pdf).text(40, 100, upper, 12).text(40, 600, lower, 12);
    return pdf;
}

// A fixed position wins over the words: "Tax Invoice" above "Ship To" gives label below on auto
// but label on top when set to top. A tie on auto, whether both scores are zero or equal and above
// zero, puts the label on top.
TEST(LabelPosition, DecidedByKeywordsUnlessFixed) {
    struct Case {
        const char* upper;
        const char* lower;
        const char* position;
        bool on_top;
    };
    const Case cases[] = {
        {"SHIP TO AWB No COD Pincode", "Tax Invoice HSN IGST Invoice No Grand Total", "auto", true},
        {"Tax Invoice", "Ship To", "auto", false},
        {"Tax Invoice", "Ship To", "top", true},
        {"Ship To", "Tax Invoice", "bottom", false},
        {"Order 12", "Thank you", "auto", true},      // both 0
        {"Ship To", "Return Address", "auto", true},  // equal, not 0
    };
    for (const Case& c : cases) {
        OnePage page(two_halves(c.upper, c.lower));
        SplitConfig cfg;
        cfg.label_position = from_screen<LabelPosition>(c.position).value();
        EXPECT_EQ(label_is_on_top(page, 400, cfg), c.on_top) << c.upper << " / " << c.lower << " / " << c.position;
    }
}

TEST(ContentBox, GrowsByTheMarginWithinTheClamp) {
    PdfBuilder pdf;
    auto& p = a4(pdf);
    p.filled_rect({30, 20, 565, 30}).filled_rect({30, 290, 565, 300});
    OnePage page(pdf);
    // The probe ends at 397, which is where the upper half stops for a cut at 400 with the
    // three-point gap.
    const Rect probe{0, 0, 595, 397};
    EXPECT_EQ(content_bbox(page, probe), (Rect{30, 20, 565, 300}));
    EXPECT_EQ(content_bbox(page, probe, 6.0), (Rect{24, 14, 571, 306}));
    // Growing by 40 gives -10, -20, 605 and 340; the first three pass the probe's edges and are
    // pulled back to 0, 0 and 595.
    EXPECT_EQ(content_bbox(page, probe, 40.0), (Rect{0, 0, 595, 340}));
    // Content is still gathered from the whole probe, down to y = 300, and the smaller clamp is
    // applied after the margin: 571 becomes 300 and 306 becomes 200.
    EXPECT_EQ(content_bbox(page, probe, 6.0, Rect{0, 0, 300, 200}), (Rect{24, 14, 300, 200}));
    // Nothing inside: the clamp, by default the probe itself.
    EXPECT_EQ(content_bbox(page, {0, 400, 595, 842}, 6.0), (Rect{0, 400, 595, 842}));
    EXPECT_EQ(content_bbox(page, {0, 400, 595, 842}, 6.0, Rect{0, 500, 100, 600}), (Rect{0, 500, 100, 600}));
}

// With a cut at 400 the halves are searched up to 397 and from 403, and the margin may not grow a
// crop back into that strip. For the block from 390 to 410 with margin 6, the label runs from 390
// - 6 = 384 to 397 and the invoice from 403 to 410 + 6 = 416. A half without ink keeps its whole
// probe and gets no note.
TEST(AnalysePage, TightCropsStayClearOfTheCut) {
    struct Case {
        const char* name;
        std::function<void(PageSpec&)> draw;
        double margin;
        Rect label;
        Rect invoice;
    };
    const Case cases[] = {
        {"content above, none below",
         [](PageSpec& p) {
             p.filled_rect({30, 20, 565, 30}).filled_rect({30, 290, 565, 300});
         },
         6.0,
         {24, 14, 571, 306},
         {0, 403, 595, 842}},
        {"block across the cut, margin 6",
         [](PageSpec& p) {
             p.filled_rect({100, 390, 300, 410});
         },
         6.0,
         {94, 384, 306, 397},
         {94, 403, 306, 416}},
        {"block across the cut, margin 0",
         [](PageSpec& p) {
             p.filled_rect({100, 390, 300, 410});
         },
         0.0,
         {100, 390, 300, 397},
         {100, 403, 300, 410}},
        {"block inside the strip belongs to neither",
         [](PageSpec& p) {
             p.filled_rect({100, 398, 300, 402});
         },
         6.0,
         {0, 0, 595, 397},
         {0, 403, 595, 842}},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        c.draw(a4(pdf));
        OnePage page(pdf);
        SplitConfig cfg = with_cut(400);
        cfg.margin = c.margin;
        const PageResult r = analyse_page(page, cfg);
        // The rectangles are optional, so the test must stop here before they are dereferenced
        // below.
        ASSERT_TRUE(r.label_rect && r.invoice_rect) << c.name;
        EXPECT_EQ(*r.label_rect, c.label) << c.name;
        EXPECT_EQ(*r.invoice_rect, c.invoice) << c.name;
        EXPECT_EQ(r.note, "") << c.name;
    }
}

TEST(AnalysePage, SmallCropsAreDroppedWithANote) {
    struct Case {
        const char* name;
        double margin;
        bool lower_mark;
        std::optional<Rect> label;
        bool invoice_present;
        const char* note;
    };
    // Size is judged after the margin is added. The same 5 x 8 mark is dropped at 40 square
    // points, but with margin 6 it becomes 17 x 20, or 340 square points, and is kept. When both
    // crops are dropped the notes are joined with "; ", label first.
    const Case cases[] = {
        // The only label content is 5 x 8: 40 square points.
        {"5 x 8 mark, margin 0", 0.0, false, std::nullopt, true, "no label content found"},
        {"5 x 8 mark, margin 6", 6.0, false, Rect{94, 94, 111, 114}, true, ""},
        {"both halves tiny", 0.0, true, std::nullopt, false, "no label content found; no invoice content found"},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        auto& p = a4(pdf);
        p.filled_rect({100, 100, 105, 108});
        if (c.lower_mark)
            p.filled_rect({100, 600, 105, 608});
        else
            p.filled_rect({30, 500, 565, 700});
        OnePage page(pdf);
        SplitConfig cfg = with_cut(400);
        cfg.margin = c.margin;
        const PageResult r = analyse_page(page, cfg);
        EXPECT_EQ(r.label_rect, c.label) << c.name;
        EXPECT_EQ(r.invoice_rect.has_value(), c.invoice_present) << c.name;
        EXPECT_EQ(r.note, c.note) << c.name;
    }

    // Only the invoice half short of content.
    PdfBuilder pdf;
    a4(pdf).filled_rect({30, 20, 565, 300}).filled_rect({100, 600, 105, 608});
    SplitConfig cfg = with_cut(400);
    cfg.margin = 0;
    // The temporary OnePage keeps the document open until the call has returned; the result is
    // read after it is gone, so it must not refer back to the page.
    const PageResult r = analyse_page(OnePage(pdf), cfg);
    EXPECT_TRUE(r.label_rect.has_value());
    EXPECT_FALSE(r.invoice_rect.has_value());
    EXPECT_EQ(r.note, "no invoice content found");
}

TEST(AnalysePage, CutsAreMovedInsideThePageAndKeepTheirMethod) {
    PdfBuilder pdf;
    a4(pdf).text(40, 600, "Tax Invoice", 12);
    OnePage page(pdf);
    struct Case {
        double manual;
        bool tight;
        double y;
        Rect upper;
    };
    // A cut outside the page is moved to one point from the nearer edge: -20 becomes 1 and 5000
    // becomes 842 - 1 = 841. At y = 1 the three-point gap would end above the page (1 - 3 = -2),
    // and the expected crop is then the full strip down to the cut, even with tight crops.
    const Case cases[] = {
        {-20, true, 1.0, {0, 0, 595, 1}},  // a one-point strip, 595 square points: kept
        {-20, false, 1.0, {0, 0, 595, 1}},
        {5000, false, 841.0, {0, 0, 595, 841}},
    };
    for (const Case& c : cases) {
        SplitConfig cfg = with_cut(c.manual);
        cfg.tight_crop = c.tight;
        // Fixed because the words would decide otherwise for the cut at 841, where "Tax Invoice"
        // falls in the upper half and would make that half the invoice.
        cfg.label_position = LabelPosition::Top;
        const PageResult r = analyse_page(page, cfg);
        EXPECT_EQ(r.method, Method::Manual);
        EXPECT_DOUBLE_EQ(r.y_cut, c.y);
        ASSERT_TRUE(r.label_rect.has_value()) << c.manual;
        EXPECT_EQ(*r.label_rect, c.upper) << c.manual;
        EXPECT_EQ(r.note, "") << c.manual;
    }
}

TEST(AnalysePage, WholeHalvesWithoutTightCrop) {
    PdfBuilder pdf;
    a4(pdf).text(40, 100, "Tax Invoice", 12).text(40, 600, "Ship To", 12);
    OnePage page(pdf);
    SplitConfig cfg = with_cut(400);
    // Without tight crops the halves meet exactly at 400: neither the gap nor the margin is
    // applied.
    cfg.tight_crop = false;
    const PageResult r = analyse_page(page, cfg, 0);
    EXPECT_FALSE(r.label_on_top);
    EXPECT_EQ(r.label_rect, (Rect{0, 400, 595, 842}));
    EXPECT_EQ(r.invoice_rect, (Rect{0, 0, 595, 400}));
    EXPECT_EQ(r.page_rect, (Rect{0, 0, 595, 842}));
}

TEST(AnalysePage, AScannedPageIsCutAtTheRatioWithWholeProbes) {
    PdfBuilder pdf;
    a4(pdf).image({0, 0, 595, 842}, 16, 16);
    const PageResult r = analyse_page(OnePage(pdf), SplitConfig{}, 3);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.method, Method::Ratio);
    // The default ratio puts the cut at 0.46 of the height: 842 x 0.46 = 387.32. With no text the
    // scores tie, so the label is on top.
    EXPECT_NEAR(r.y_cut, 387.32, 1e-9);
    EXPECT_TRUE(r.label_on_top);
    EXPECT_EQ(r.label_rect, (Rect{0, 0, 595, 387.32 - 3}));
    EXPECT_EQ(r.invoice_rect, (Rect{0, 387.32 + 3, 595, 842}));
}

TEST(AnalysePage, AnOrderPageIsCutAtItsRule) {
    PdfBuilder pdf;
    fixture::add_order_page(pdf, fixture::OrderSpec{});
    const PageResult r = analyse_page(OnePage(pdf), SplitConfig{});
    EXPECT_EQ(r.method, Method::Line);
    EXPECT_NEAR(r.y_cut, fixture::ORDER_RULE_Y, 1e-3);
    EXPECT_TRUE(r.label_on_top);
    ASSERT_TRUE(r.label_rect && r.invoice_rect);
    EXPECT_LE(r.label_rect->y1, fixture::ORDER_RULE_Y - 3);
    EXPECT_GE(r.invoice_rect->y0, fixture::ORDER_RULE_Y + 3);
    EXPECT_EQ(r.note, "");
}

// Rectangles are compared within 0.02 points, since coordinates taken through a rotation and an
// offset need not come out bit for bit equal. Presence is compared before the rectangles are read;
// a failed ASSERT leaves this helper but not the calling loop, so the remaining twins are still
// checked. The page index is not compared.
void expect_same_result(const PageResult& got, const PageResult& want, const std::string& what) {
    EXPECT_EQ(got.method, want.method) << what;
    EXPECT_NEAR(got.y_cut, want.y_cut, 0.02) << what;
    EXPECT_EQ(got.label_on_top, want.label_on_top) << what;
    EXPECT_EQ(got.note, want.note) << what;
    expect_rect_near(got.page_rect, want.page_rect, 0.02, what);
    ASSERT_EQ(got.label_rect.has_value(), want.label_rect.has_value()) << what;
    ASSERT_EQ(got.invoice_rect.has_value(), want.invoice_rect.has_value()) << what;
    if (got.label_rect) expect_rect_near(*got.label_rect, *want.label_rect, 0.02, what);
    if (got.invoice_rect) expect_rect_near(*got.invoice_rect, *want.invoice_rect, 0.02, what);
}

// The plain page is analysed once for each rule setting and serves as the reference for its eight
// twins, four turns by two origins. Orders without a rule cover the cut being found by other
// means. The second origin gives a page box that does not start at zero.
TEST(AnalysePage, TurnedAndOffsetTwinsGiveThePlainPagesResult) {
    for (bool with_rule : {true, false}) {
        fixture::OrderSpec order;
        order.number = 5;
        order.with_rule = with_rule;
        PdfBuilder plain;
        fixture::add_order_page(plain, order);
        const PageResult want = analyse_page(OnePage(plain), SplitConfig{});
        for (int degrees : {0, 90, 180, 270}) {
            for (Point origin : {Point{0, 0}, Point{-300, 120}}) {
                PdfBuilder pdf;
                fixture::draw_order(fixture::add_turned_page(pdf, 595, 842, degrees, origin), order);
                const std::string what = std::to_string(degrees) + " degrees, origin " + std::to_string(origin.x) +
                                         (with_rule ? ", rule" : ", no rule");
                expect_same_result(analyse_page(OnePage(pdf), SplitConfig{}), want, what);
            }
        }
    }
}

TEST(AnalysePage, TwoThreadsAnalysingTheirOwnDocumentsAgreeWithOneThread) {
    const auto one = fixture::orders_document(3, true, true).bytes();
    const auto two = fixture::orders_document(3, false, false).bytes();
    // Each call opens its own Document, so the threads share no document or page, just the bytes,
    // which they read. The results are used after the Document is closed.
    auto analyse_all = [](const std::vector<unsigned char>& bytes) {
        Document doc = Document::open_memory(bytes, "orders.pdf");
        std::vector<PageResult> out;
        for (int i = 0; i < doc.page_count(); ++i) out.push_back(analyse_page(Page(doc, i), SplitConfig{}, i));
        return out;
    };
    const auto want_one = analyse_all(one), want_two = analyse_all(two);
    // If both documents gave the same results, a mix-up between the threads could not be noticed.
    // It also has to come before the threads start, as returning with a thread still joinable
    // would end the program.
    ASSERT_NE(want_one, want_two);
    std::atomic<int> mismatches{0}, failures{0};
    auto worker = [&](const std::vector<unsigned char>& bytes, const std::vector<PageResult>& want) {
        for (int i = 0; i < 40; ++i) {
            try {
                if (analyse_all(bytes) != want) ++mismatches;
            } catch (...) {
                ++failures;
            }
        }
    };
    // std::thread copies its arguments unless they are wrapped in std::cref. The references stay
    // valid because both threads are joined before the vectors go out of scope.
    std::thread a(worker, std::cref(one), std::cref(want_one));
    std::thread b(worker, std::cref(two), std::cref(want_two));
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pw
