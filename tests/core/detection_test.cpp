#include "detection/detection.h"

#include <gtest/gtest.h>

#include <functional>

#include "analysis_pages.h"
#include "hand_pdf.h"
#include "reading/page_marks.h"

namespace pw {
namespace {

using fixture::PageSpec;
using fixture::PdfBuilder;
using testing::a4;
using testing::band;
using testing::expect_rect_near;
using testing::OnePage;

// With the defaults on A4: band 126.3 to 740.96, whitespace 210.5 to 631.5,
// ideal cut 387.32, shortest rule 357.
constexpr double RATIO_CUT = 387.32;

// How far above its baseline a 12 pt Helvetica line's boxes start, so a
// heading can be placed by the top of its search hit, as the cases are told.
double heading_ascent() {
    static const double ascent = [] {
        PdfBuilder pdf;
        a4(pdf).text(40, 400, "Tax Invoice", 12);
        OnePage page(pdf);
        return 400 - _invoice_anchor_y(page).value();
    }();
    return ascent;
}

PageSpec& heading(PageSpec& p, double top, const std::string& text = "Tax Invoice") {
    return p.text(60, top + heading_ascent(), text, 12);
}

PageSpec& rule(PageSpec& p, double y, double length = 400) { return p.rule(100, 100 + length, y, 1.0); }

TEST(ContentRects, KeepsWhatIsVisibleAndDropsBackgroundsSpecksAndBlanks) {
    struct Case {
        const char* name;
        std::function<void(PageSpec&)> draw;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"text of spaces only", [](PageSpec& p) { p.text(40, 100, "     ", 12); }, {}},
        {"drawing over 85% of the page",
         [](PageSpec& p) {
             p.filled_rect({0, 0, 506, 842}, 0.9);
         },
         {}},
        {"drawing of exactly 85%",
         [](PageSpec& p) {
             p.filled_rect({0, 0, 505.75, 842}, 0.9);
         },
         {{0, 0, 505.75, 842}}},
        {"3 x 3 speck",
         [](PageSpec& p) {
             p.filled_rect({100, 100, 103, 103});
         },
         {}},
        {"3 x 3.5 mark",
         [](PageSpec& p) {
             p.filled_rect({100, 100, 103, 103.5});
         },
         {{100, 100, 103, 103.5}}},
        {"hairline rule, zero high", [](PageSpec& p) { p.rule(20, 575, 300); }, {}},
        {"page-filling image, no size limit",
         [](PageSpec& p) {
             p.image({0, 0, 595, 842});
         },
         {{0, 0, 595, 842}}},
        {"order: text, then images, then drawings",
         [](PageSpec& p) {
             p.filled_rect({10, 10, 50, 50});
             p.image({100, 100, 200, 200});
             p.filled_rect({300, 300, 400, 310});
         },
         {{100, 100, 200, 200}, {10, 10, 50, 50}, {300, 300, 400, 310}}},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        c.draw(a4(pdf));
        OnePage page(pdf);
        const auto got = _content_rects(page);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) expect_rect_near(got[i], c.expected[i], 1e-3, c.name);
    }
}

TEST(ContentRects, AClipCutsEveryBoxAndDropsWhatFallsOutside) {
    PdfBuilder pdf;
    auto& p = a4(pdf);
    p.text(40, 405, "Tax Invoice No 12", 12);  // a block across y = 400
    p.filled_rect({40, 100, 200, 150});        // wholly above the clip
    p.filled_rect({40, 390, 200, 400});        // touches the clip's edge only
    OnePage page(pdf);
    const auto all = _content_rects(page);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_LT(all[0].y0, 400);
    const Rect clip{0, 400, 595, 842};
    const auto got = _content_rects(page, clip);
    ASSERT_EQ(got.size(), 1u);
    expect_rect_near(got[0], {all[0].x0, 400, all[0].x1, all[0].y1}, 1e-6);
}

TEST(FullWidthLines, ThicknessLevelAndLengthLimits) {
    struct Case {
        const char* name;
        std::string ops;  // user space: page y = 842 - user y
        std::vector<RuleCandidate> expected;
    };
    const Case cases[] = {
        // Filled rectangles are found by their path box only ("re" is no line).
        {"4.0 high, 357 wide", "100 540 357 4 re f", {{300, 357}}},
        {"4.5 high", "100 540 357 4.5 re f", {}},
        {"356.9 wide", "100 540 356.9 2 re f", {}},
        // A 4.5 high frame drawn with lines: its box fails, its level edges count.
        {"4.5 high, drawn as lines", "100 542 m 500 542 l 500 537.5 l 100 537.5 l h S", {{300, 400}, {304.5, 400}}},
        // A stroked line shows both ways: path box, then line item.
        {"line 1.0 out of level", "100 542 m 500 541 l S", {{300.5, 400}, {300.5, 400}}},
        // Kept apart from a tall path, so only the line item is tested.
        {"line item 1.0 out, in a tall path", "100 542 m 500 541 l 100 100 m 100 50 l S", {{300.5, 400}}},
        {"line item 1.5 out, in a tall path", "100 542 m 500 540.5 l 100 100 m 100 50 l S", {}},
        {"dashed rule", "[4 2] 0 d 100 442 m 500 442 l S", {{400, 400}, {400, 400}}},
        {"no band test here", "0 830 m 595 830 l S", {{12, 595}, {12, 595}}},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        a4(pdf).raw(c.ops);
        OnePage page(pdf);
        const auto got = _full_width_lines(page, SplitConfig{});
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-3) << c.name;
            EXPECT_NEAR(got[i].length, c.expected[i].length, 1e-3) << c.name;
        }
    }
}

TEST(FullWidthLines, NoneWhenThePageCannotBeRun) {
    OnePage page(testing::unrunnable_pdf());  // has a full-width rule at 400
    EXPECT_TRUE(_full_width_lines(page, SplitConfig{}).empty());
}

TEST(InvoiceAnchor, HighestHeadingAnywhereOnThePage) {
    PdfBuilder pdf;
    auto& p = a4(pdf);
    heading(p, 600, "Invoice Number: 42");
    heading(p, 500, "BILL OF SUPPLY");
    heading(p, 60, "tax invoice");
    heading(p, 300, "Invoice No");
    OnePage page(pdf);
    EXPECT_NEAR(_invoice_anchor_y(page).value(), 60, 1e-3);

    PdfBuilder none;
    a4(none).text(40, 100, "Invoice", 12).text(40, 200, "Tax", 12);
    EXPECT_FALSE(_invoice_anchor_y(OnePage(none)).has_value());
}

TEST(LargestGap, ScoresBandsByLengthAndNearnessToTheIdealCut) {
    struct Case {
        const char* name;
        std::function<void(PageSpec&)> draw;
        std::optional<double> mid;
        double run;
    };
    const Case cases[] = {
        // Rows 210 to 631 free: one band cut off at the search band's end.
        {"blank page", [](PageSpec&) {}, 421.0, 422.0},
        // Free rows 370..409 (score 36.13) and 510..609 (score 12.65).
        {"narrow band near the ideal beats a wide one far off",
         [](PageSpec& p) {
             band(p, 200, 369.5);
             band(p, 410, 509.5);
             band(p, 610, 700);
         },
         390.0, 40.0},
        {"best band 5 points long",
         [](PageSpec& p) {
             band(p, 200, 384.5);
             band(p, 390, 700);
         },
         std::nullopt, 0.0},
        // Free rows 385..389 (score 4.96) beat 600..606 (score 0.73), and
        // being short they give nothing: the runner-up is never taken.
        {"short winner, long runner-up",
         [](PageSpec& p) {
             band(p, 200, 384.5);
             band(p, 390, 599.5);
             band(p, 607, 700);
         },
         std::nullopt, 0.0},
        {"scanned page",
         [](PageSpec& p) {
             p.image({0, 0, 595, 842});
         },
         std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        c.draw(a4(pdf));
        OnePage page(pdf);
        const auto [mid, run] = _largest_gap(page, SplitConfig{});
        ASSERT_EQ(mid.has_value(), c.mid.has_value()) << c.name;
        if (mid) {
            EXPECT_DOUBLE_EQ(*mid, *c.mid) << c.name;
        }
        EXPECT_DOUBLE_EQ(run, c.run) << c.name;
    }
}

TEST(LargestGap, OfTwoBandsWithEqualScoresTheUpperWins) {
    // Free rows 377..386 (mid 382) and 388..397 (mid 393): both 10 long, the
    // first 5.32 and the second 5.68 from 387.32, so use an ideal of 387.5,
    // 5.5 from each.
    PdfBuilder pdf;
    auto& p = a4(pdf);
    band(p, 200, 376.5);
    band(p, 387, 387.5);
    band(p, 398, 700);
    OnePage page(pdf);
    SplitConfig cfg;
    cfg.ratio = 387.5 / 842.0;
    const auto [mid, run] = _largest_gap(page, cfg);
    ASSERT_TRUE(mid.has_value());
    EXPECT_DOUBLE_EQ(*mid, 382.0);
    EXPECT_DOUBLE_EQ(run, 10.0);
}

struct CutCase {
    const char* name;
    std::function<void(PageSpec&)> draw;
    std::string mode;
    double y;
    std::string method;
};

void expect_cuts(const std::vector<CutCase>& cases) {
    for (const CutCase& c : cases) {
        PdfBuilder pdf;
        c.draw(a4(pdf));
        OnePage page(pdf);
        SplitConfig cfg;
        cfg.mode = from_screen<DetectionMode>(c.mode).value();
        const auto [y, method] = detect_cut(page, cfg);
        EXPECT_EQ(screen_name(method), c.method) << c.name << " (" << c.mode << ")";
        EXPECT_NEAR(y, c.y, 1e-3) << c.name << " (" << c.mode << ")";
    }
}

TEST(DetectCut, RuleChoiceWithAndWithoutAHeading) {
    expect_cuts({
        // Only the rule at 300 lies at or above 452, though 500 is nearer.
        {"heading at 450", [](PageSpec& p) { rule(rule(heading(p, 450), 300), 500); }, "auto", 300, "line"},
        {"heading at 499", [](PageSpec& p) { rule(rule(heading(p, 499), 300), 500); }, "auto", 500, "line"},
        // No rule at or above 202: the pool is both and the nearer wins.
        {"heading at 200", [](PageSpec& p) { rule(rule(heading(p, 200), 300), 500); }, "auto", 300, "line"},
        {"no heading, longest wins", [](PageSpec& p) { rule(rule(p, 300), 600, 450); }, "auto", 600, "line"},
        {"no heading, equal lengths: nearer the middle", [](PageSpec& p) { rule(rule(p, 300), 500); }, "auto", 500,
         "line"},
        // In line mode the heading steers the choice but is never the cut.
        {"line mode steered", [](PageSpec& p) { rule(rule(heading(p, 450), 300), 500); }, "line", 300, "line"},
        {"line mode, heading only", [](PageSpec& p) { heading(p, 450); }, "line", RATIO_CUT, "ratio"},
    });
}

TEST(DetectCut, BandLimits) {
    expect_cuts({
        {"rule at the band's top", [](PageSpec& p) { rule(p, 126.3); }, "auto", 126.3, "line"},
        {"rule at the band's bottom", [](PageSpec& p) { rule(p, 740.96); }, "auto", 740.96, "line"},
        {"rule below the band", [](PageSpec& p) { rule(p, 741); }, "auto", 421, "gap"},
        {"rule above the band", [](PageSpec& p) { rule(p, 126.2); }, "auto", 421, "gap"},
        {"heading at 130", [](PageSpec& p) { heading(p, 130); }, "auto", 126.3, "anchor"},
        {"heading at 300", [](PageSpec& p) { heading(p, 300); }, "auto", 294, "anchor"},
        {"heading at 740.96", [](PageSpec& p) { heading(p, 740.96); }, "auto", 734.96, "anchor"},
        // Above the band the anchor step is skipped; the whitespace decides.
        {"heading at 60", [](PageSpec& p) { heading(p, 60); }, "auto", 421, "gap"},
    });
}

TEST(DetectCut, EachModeRunsItsOwnSteps) {
    // Heading rows from 450 on: the free rows above it run 210 to 449.
    const auto rule_and_heading = [](PageSpec& p) { rule(heading(p, 450.5), 300); };
    const auto blank = [](PageSpec&) {};
    const auto scanned = [](PageSpec& p) { p.image({0, 0, 595, 842}); };
    const auto five_points_free = [](PageSpec& p) {
        band(p, 200, 384.5);
        band(p, 390, 700);
    };
    expect_cuts({
        {"rule and heading", rule_and_heading, "auto", 300, "line"},
        {"rule and heading", rule_and_heading, "anchor", 444.5, "anchor"},
        {"rule and heading", rule_and_heading, "gap", 330, "gap"},
        {"rule and heading", rule_and_heading, "ratio", RATIO_CUT, "ratio"},
        {"blank", blank, "auto", 421, "gap"},
        {"blank", blank, "gap", 421, "gap"},
        {"blank", blank, "line", RATIO_CUT, "ratio"},
        {"blank", blank, "anchor", RATIO_CUT, "ratio"},
        {"blank", blank, "ratio", RATIO_CUT, "ratio"},
        {"scanned image", scanned, "auto", RATIO_CUT, "ratio"},
        {"only 5 points free", five_points_free, "auto", RATIO_CUT, "ratio"},
    });
}

TEST(DetectCut, AManualCutWinsInEveryModeWhereverItLies) {
    PdfBuilder pdf;
    rule(heading(a4(pdf), 450), 300);
    pdf.add_page(595, 842);
    OnePage page(pdf, 1);
    for (const auto& row : name_table<DetectionMode>()) {
        const DetectionMode mode = row.value;
        for (double cut : {-20.0, 5000.0, 300.0}) {
            SplitConfig cfg;
            cfg.mode = mode;
            cfg.manual_cuts = {{1, cut}};
            EXPECT_EQ(detect_cut(page, cfg, 1), std::make_pair(cut, Method::Manual)) << row.screen;
            // Cuts are per page: page index 0 has none.
            EXPECT_NE(detect_cut(page, cfg, 0).second, Method::Manual) << row.screen;
        }
    }
}

}  // namespace
}  // namespace pw
