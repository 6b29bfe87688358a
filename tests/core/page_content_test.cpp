#include "detection/detection.h"
#include "reading/page_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis_pages.h"
#include "hand_pdf.h"
#include "reading/page_marks.h"
#include "reading/recording_device.h"
#include "turned_page.h"

namespace pw {
namespace {

using testing::expect_rect_near;
using testing::OnePage;

// Text, a stroked rule, a table frame, a barcode, a curve and an image: one
// of everything the engine reads.
void draw_sample(fixture::PageSpec& p) {
    p.text(40, 60, "Ship To: Priya Sharma", 12);
    p.barcode({30, 100, 330, 160}, 3);
    p.rule(20, 575, 400, 2.0);
    p.text(40, 430, "Total TAX", 12);
    p.text(40, 446, "INVOICE No 42", 12);
    p.stroked_rect({30, 460, 565, 580}, 0.6);
    p.image({60, 600, 140, 640});
}

TEST(PageContent, ReadsDrawingsUnwidenedWithTheirLineItems) {
    fixture::PdfBuilder pdf;
    auto& p = testing::a4(pdf);
    p.rule(20, 575, 300, 2.0);                           // a 2 pt stroke must stay zero high
    p.stroked_rect({30, 460, 565, 580});                 // "re": a rectangle, never lines
    p.raw("100 100 m 300 100 l 300 50 l 100 50 l h S");  // closepath adds no segment
    p.raw("400 100 m 420 150 480 150 500 100 c S");      // a curve: box includes control points
    p.image({60, 600, 140, 640});
    OnePage page(pdf);
    const PageContent content(page);
    const Graphics& g = content.graphics();
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.drawings.size(), 4u);

    expect_rect_near(g.drawings[0].bbox, {20, 300, 575, 300}, 1e-3, "rule");
    ASSERT_EQ(g.drawings[0].line_count, 1u);
    const LineItem& rule = g.lines[g.drawings[0].first_line];
    EXPECT_NEAR(rule.p1.x, 20, 1e-3);
    EXPECT_NEAR(rule.p2.x, 575, 1e-3);
    EXPECT_NEAR(rule.p1.y, 300, 1e-3);
    EXPECT_NEAR(rule.p2.y, 300, 1e-3);

    expect_rect_near(g.drawings[1].bbox, {30, 460, 565, 580}, 1e-3, "table frame");
    EXPECT_EQ(g.drawings[1].line_count, 0u);

    // User space y 100 and 50 are page y 742 and 792.
    expect_rect_near(g.drawings[2].bbox, {100, 742, 300, 792}, 1e-3, "closed path");
    EXPECT_EQ(g.drawings[2].line_count, 3u);

    expect_rect_near(g.drawings[3].bbox, {400, 692, 500, 742}, 1e-3, "curve");
    EXPECT_EQ(g.drawings[3].line_count, 0u);

    ASSERT_EQ(g.images.size(), 1u);
    expect_rect_near(g.images[0], {60, 600, 140, 640}, 1e-3, "image");
}

TEST(PageContent, SearchIgnoresCaseAndFollowsAPhraseOverALineBreak) {
    fixture::PdfBuilder pdf;
    draw_sample(testing::a4(pdf));
    OnePage page(pdf);
    const PageContent content(page);

    const auto hits = content.search("tax invoice");
    ASSERT_EQ(hits.size(), 2u);  // "TAX" ends one line, "INVOICE" starts the next
    EXPECT_LT(hits[0].y0, 430);
    EXPECT_GT(hits[0].y0, 415);
    EXPECT_GT(hits[1].y0, hits[0].y1 - 1);
    EXPECT_EQ(content.search("ship to").size(), 1u);
    EXPECT_TRUE(content.search("bill of supply").empty());
}

// The fixture's ligature font advances every glyph by the same width, so
// MuPDF puts spaces between some letters; letters are what these tests count.
std::string letters(std::string s) {
    std::erase(s, ' ');
    return s;
}

TEST(PageContent, TextInsideARectangleGoesByTheCentreOfEachLetter) {
    fixture::PdfBuilder pdf;
    auto& p = testing::a4(pdf);
    p.text(40, 300,
           "Certi\x1F"
           "cate",
           12, fixture::Font::Ligature);
    p.text(40, 500, "Ship To", 12);
    OnePage page(pdf);
    const PageContent content(page);
    ASSERT_EQ(content.text_blocks().size(), 2u);
    const Rect line = content.text_blocks()[0].bbox;
    EXPECT_EQ(letters(content.text_blocks()[0].text), "Certificate");

    // The expanded ligature's second letter has no width; it is still read.
    EXPECT_EQ(letters(content.text_in({0, 0, 595, 400})), "Certificate");
    EXPECT_EQ(letters(content.text_in({0, 0, 595, 842})), "Certificate\nShipTo");

    // A line counts for the rectangle that holds the middle of its letters.
    const double middle = (line.y0 + line.y1) / 2;
    EXPECT_EQ(content.text_in({0, 0, 595, middle - 0.5}), "");
    EXPECT_EQ(content.text_in({0, middle + 0.5, 595, 842}), "Ship To");
    EXPECT_EQ(letters(content.text_in({0, 0, 595, middle + 0.5})), "Certificate");
}

TEST(PageContent, TextBeyondTheCropBoxIsNotRead) {
    fixture::PdfBuilder pdf;
    auto& p = testing::a4(pdf);
    p.text(40, 100, "Ship To", 12);
    p.text(40, 838, "OUTSIDE CROPBOX", 12);  // user y 4, wholly below the crop box
    p.crop_box({10, 20, 585, 822});
    OnePage page(pdf);
    const PageContent content(page);
    EXPECT_EQ(content.rect(), (Rect{0, 0, 575, 802}));
    ASSERT_EQ(content.text_blocks().size(), 1u);
    EXPECT_EQ(content.text_blocks()[0].text, "Ship To");
    EXPECT_TRUE(content.search("outside").empty());
}

TEST(PageContent, AnImageDeclaringMorePixelsThanItHoldsIsReadLikeAnyOther) {
    OnePage page(testing::absurd_image_pdf());
    const PageContent content(page);
    const Graphics& g = content.graphics();
    EXPECT_TRUE(g.ok);
    ASSERT_EQ(g.images.size(), 1u);
    EXPECT_NEAR(g.images[0].y0, 442.0, 0.01);
    const auto rules = _full_width_lines(content, SplitConfig{});
    EXPECT_TRUE(
        std::any_of(rules.begin(), rules.end(), [](const RuleCandidate& r) { return std::abs(r.y - 400.0) < 0.5; }));
    ASSERT_EQ(content.text_blocks().size(), 1u);
    EXPECT_EQ(content.search("ship to").size(), 1u);
}

TEST(PageContent, APageThatCannotBeRunToTheEndGivesNoRules) {
    OnePage page(testing::unrunnable_pdf());
    const PageContent content(page);
    const Graphics& g = content.graphics();
    EXPECT_FALSE(g.ok);
    ASSERT_FALSE(g.drawings.empty());  // the rule drawn before the forms
    EXPECT_NEAR(g.drawings[0].bbox.y0, 400.0, 0.01);
    // An unfinished pass yields no rules, whatever it gathered.
    EXPECT_TRUE(_full_width_lines(content, SplitConfig{}).empty());
}

// Everything read from a page, flattened, so twins can be compared whole.
struct Reading {
    Rect rect;
    std::vector<std::string> texts;
    std::vector<Rect> boxes;  // text blocks, images, drawings, line ends, search hits
};

// `shift` moves the twin's coordinates onto the plain page's.
Reading read_all(const Page& page, Point shift = {}) {
    const auto map = [&](Rect r) { return Rect{r.x0 + shift.x, r.y0 + shift.y, r.x1 + shift.x, r.y1 + shift.y}; };
    const PageContent content(page);
    Reading r{content.rect(), {}, {}};
    for (const TextBlock& b : content.text_blocks()) {
        r.texts.push_back(b.text);
        r.boxes.push_back(map(b.bbox));
    }
    const Graphics& g = content.graphics();
    for (const Rect& i : g.images) r.boxes.push_back(map(i));
    for (const Drawing& d : g.drawings) r.boxes.push_back(map(d.bbox));
    for (const LineItem& l : g.lines) r.boxes.push_back(map({l.p1.x, l.p1.y, l.p2.x, l.p2.y}));
    for (const Rect& h : content.search("tax invoice")) r.boxes.push_back(map(h));
    r.texts.push_back(content.text_in({0 - shift.x, 380 - shift.y, 595 - shift.x, 842 - shift.y}));
    return r;
}

void expect_same_reading(const Reading& got, const Reading& want, const std::string& what) {
    EXPECT_EQ(got.texts, want.texts) << what;
    ASSERT_EQ(got.boxes.size(), want.boxes.size()) << what;
    for (std::size_t i = 0; i < got.boxes.size(); ++i)
        expect_rect_near(got.boxes[i], want.boxes[i], 0.02, what + " box " + std::to_string(i));
}

TEST(PageContent, TurnedAndOffsetPagesReadLikeTheirPlainTwin) {
    fixture::PdfBuilder plain_pdf;
    draw_sample(testing::a4(plain_pdf));
    OnePage plain(plain_pdf);
    const Reading want = read_all(plain);
    // 2 text blocks, 1 image, 3 drawings, 1 line item, 2 search hits.
    ASSERT_EQ(want.boxes.size(), 9u);

    for (int degrees : {0, 90, 180, 270}) {
        for (Point origin : {Point{0, 0}, Point{100, 50}}) {
            const std::string what = "rotate " + std::to_string(degrees) + " origin " + std::to_string(origin.x);
            fixture::PdfBuilder pdf;
            draw_sample(fixture::add_turned_page(pdf, 595, 842, degrees, origin));
            OnePage twin(pdf);
            const Reading got = read_all(twin);
            expect_rect_near(got.rect, want.rect, 1e-3, what);
            expect_same_reading(got, want, what);
        }
    }
}

TEST(PageContent, ACropBoxMovesEverythingByItsCorner) {
    fixture::PdfBuilder plain_pdf;
    draw_sample(testing::a4(plain_pdf));
    OnePage plain(plain_pdf);
    const Reading want = read_all(plain);

    fixture::PdfBuilder pdf;
    auto& p = testing::a4(pdf);
    draw_sample(p);
    p.crop_box({10, 2, 585, 822});  // page space: 10 off the left, 20 off the top
    OnePage cropped(pdf);
    const Reading got = read_all(cropped, {10, 20});
    expect_rect_near(got.rect, {0, 0, 575, 820}, 1e-3);
    expect_same_reading(got, want, "crop box");
}

}  // namespace
}  // namespace pw
