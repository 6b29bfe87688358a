/*
 * Checks how crops are laid out in a grid on sheets, first as arithmetic and then on the finished
 * pages. The helper builds an Emitter over an output document; some tests ask it directly for
 * cells and grids, others add crops and look at its state and at the page contents. Those then let
 * the Emitter go out of scope, save and reopen the document, render it and measure where the ink
 * lies. The first crop fixes the grid, and later crops have to fit its cells. Expected positions
 * follow from an A4 sheet of 595 x 842 with margins of 14 and gaps of 8 between cells.
 */
#include <gtest/gtest.h>

#include "named.h"
#include "output_checks.h"
#include "pdf_builder.h"
#include "writing/emitter.h"
#include "writing/save.h"

namespace pw {
namespace {

using namespace pw::testing;

// Compares the edges one by one, so a failure shows which side is off. Callers use a tiny
// tolerance for pure arithmetic and 0.6 pt for positions read from pixels.
void expect_rect_near(const Rect& got, const Rect& want, double tol) {
    EXPECT_NEAR(got.x0, want.x0, tol);
    EXPECT_NEAR(got.y0, want.y0, tol);
    EXPECT_NEAR(got.x1, want.x1, tol);
    EXPECT_NEAR(got.y1, want.y1, tol);
}

// The document is passed as a bare pointer and stays owned by the caller, who must keep it alive
// longer than the Emitter.
Emitter tiler(pdf_document* doc, const std::string& nup, const std::string& rotate = "0",
              const SplitConfig& cfg = SplitConfig{}) {
    return Emitter(doc, PageChoice(), turn_named(rotate), tiling_named(nup), cfg);
}

TEST(Tiling, CellsOfTheA4Sheet) {
    auto out = new_output_document();
    const Emitter em = tiler(out.get(), NUP_AUTO);
    struct Case {
        int rows, cols, slot;
        Rect cell;
    };
    // Slots run along a row first, then down. For 4 x 2 a cell is (567 - 8) / 2 = 279.5 wide and
    // (814 - 3 * 8) / 4 = 197.5 high, so slot 7, in row 3 and column 1, starts at x = 14 + 287.5 =
    // 301.5 and y = 14 + 3 * 205.5 = 630.5.
    const Case cases[] = {
        {1, 1, 0, {14, 14, 581, 828}},      {2, 2, 0, {14, 14, 293.5, 417}},    {2, 2, 1, {301.5, 14, 581, 417}},
        {2, 2, 2, {14, 425, 293.5, 828}},   {2, 2, 3, {301.5, 425, 581, 828}},  {4, 2, 0, {14, 14, 293.5, 211.5}},
        {4, 2, 1, {301.5, 14, 581, 211.5}}, {4, 2, 2, {14, 219.5, 293.5, 417}}, {4, 2, 7, {301.5, 630.5, 581, 828}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " slot " + std::to_string(c.slot));
        expect_rect_near(em._cell(c.rows, c.cols, c.slot), c.cell, 1e-9);
    }
}

TEST(Tiling, GridIsPlannedFromTheFirstCrop) {
    struct Case {
        const char* what;
        double w, h;
        const char* rotate;
        std::string nup;
        Grid grid;
    };
    // Automatic takes the most cells that hold the crop at full size. For 250 x 180, three columns
    // would be 183.7 wide and five rows 156.4 high, both too small, which leaves 4 x 2. Turning
    // 380 x 270 makes it 270 x 380, which fits 2 x 2 instead of 2 x 1. A fixed count ignores full
    // size, and a crop too large for any grid gets one cell.
    const Case cases[] = {
        {"automatic, 250 x 180", 250, 180, "0", NUP_AUTO, {4, 2}},
        {"fixed 9 shrinks", 250, 180, "0", "9", {3, 3}},
        {"fixed 1", 250, 180, "0", "1", {1, 1}},
        {"landscape, unturned", 380, 270, "0", NUP_AUTO, {2, 1}},
        {"landscape, auto turn", 380, 270, "auto", NUP_AUTO, {2, 2}},
        {"portrait, unturned", 180, 250, "0", NUP_AUTO, {3, 3}},
        {"portrait planned turned by 90", 180, 250, "90", NUP_AUTO, {4, 2}},
        {"portrait planned turned by 270", 180, 250, "270", NUP_AUTO, {4, 2}},
        {"larger than the usable area", 600, 900, "0", NUP_AUTO, {1, 1}},
    };
    auto out = new_output_document();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Emitter em = tiler(out.get(), c.nup, c.rotate);
        // The crop starts at 10, 10 and not at the origin, so a plan that used its far corner in
        // place of its size would be noticed.
        EXPECT_EQ(em._plan({10, 10, 10 + c.w, 10 + c.h}), c.grid);
    }

    // Cells of 1 pt or less never qualify; a fixed count then falls back.
    Emitter cramped = tiler(out.get(), "4");
    cramped.margin = 297;  // 1 pt of usable width
    // Two columns would be (1 - 8) / 2 = -3.5 pt wide and one column exactly 1 pt, so none of the
    // ways to reach four cells is left.
    EXPECT_EQ(cramped._plan({0, 0, 10, 10}), (Grid{1, 1}));
}

TEST(Tiling, SheetSizeFromTheConfiguration) {
    auto out = new_output_document();
    SplitConfig source;
    source.nup_sheet = PageChoice();  // no size of its own: an A4 sheet
    EXPECT_EQ(tiler(out.get(), "4", "0", source).sheet, (Size{595, 842}));
    SplitConfig cfg;
    cfg.nup_sheet = page_named("4x6 in (thermal)");
    // Four by six inches at 72 points to the inch.
    EXPECT_EQ(tiler(out.get(), "4", "0", cfg).sheet, (Size{288, 432}));
    // One crop per sheet still counts as tiling; only the off setting turns it off.
    EXPECT_TRUE(tiler(out.get(), "1").tiling());
    EXPECT_FALSE(tiler(out.get(), NUP_OFF).tiling());
}

// Pages whose crops are solid black.
struct Solid {
    // The big rectangle has a page of its own because it would cover the landscape one. Solid
    // black crops make the ink on a sheet end exactly where the placed crop ends.
    fixture::PdfBuilder pdf;
    Rect wide{20, 40, 270, 220};         // 250 x 180
    Rect landscape{100, 500, 480, 770};  // 380 x 270
    Rect big{10, 300, 590, 840};         // 580 x 540
    Solid() {
        pdf.add_page().filled_rect(wide).filled_rect(landscape);
        pdf.add_page().filled_rect(big);
    }
};

// Non-white pixels within `r` (points) of a page rendered at `zoom`.
long marks_in(const RgbImage& img, const Rect& r, double zoom) {
    // Anything below 250 in a channel counts, so light grey guides are found as well as black
    // crops. The rectangle is not clipped and must lie within the picture.
    long n = 0;
    for (int y = int(r.y0 * zoom); y < int(r.y1 * zoom); ++y)
        for (int x = int(r.x0 * zoom); x < int(r.x1 * zoom); ++x) {
            const unsigned char* p = &img.pixels[std::size_t(y) * img.stride + x * 3];
            if (p[0] < 250 || p[1] < 250 || p[2] < 250) ++n;
        }
    return n;
}

// The picture with everything outside `keep` (points) painted white.
RgbImage only(RgbImage img, const Rect& keep, double zoom) {
    // Works on its own copy, so the caller's picture stays whole. A pixel is judged by its centre:
    // at zoom 2 and an edge at x = 297, pixel 593 (296.75) falls to the left and pixel 594
    // (297.25) to the right, so no pixel belongs to both halves.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double px = (x + 0.5) / zoom, py = (y + 0.5) / zoom;
            if (px >= keep.x0 && px < keep.x1 && py >= keep.y0 && py < keep.y1) continue;
            for (int k = 0; k < 3; ++k) img.pixels[std::size_t(y) * img.stride + x * 3 + k] = 255;
        }
    return img;
}

TEST(Tiling, FiveCropsOnTwoByTwoStartASecondSheetWithAllGuides) {
    Solid s;
    Document src = Document::open_memory(s.pdf.bytes(), "solid.pdf");
    TempDir dir;
    auto out = new_output_document();
    {
        Emitter em = tiler(out.get(), "4");
        EXPECT_FALSE(em._grid) << "the grid is planned from the first crop";
        for (int i = 0; i < 5; ++i) em.add(src, 0, s.wide);
        EXPECT_EQ(em.items, 5);
        EXPECT_EQ(em._grid, (Grid{2, 2}));
        // The fifth crop took slot 0 of the second sheet, so the next free slot is 1.
        EXPECT_EQ(em._slot, 1);
        ASSERT_EQ(pages_of(out.get()), 2);
        // Guides are one stroked rectangle per cell, drawn before any crop.
        const std::string second = page_contents(out.get(), 1);
        EXPECT_EQ(count_of(second, "re S"), 4);
        EXPECT_LT(second.find("[3 3] 0 d"), second.find("Do"));
        EXPECT_NE(second.find("0.75 0.75 0.75 RG"), std::string::npos);
        EXPECT_NE(second.find("0.4 w"), std::string::npos);
    }
    Document sheets = save_and_open(out.get(), dir / "sheets.pdf");
    ASSERT_EQ(sheets.page_count(), 2);
    const RgbImage first = render_page(Page(sheets, 0), 2.0);
    const RgbImage second = render_page(Page(sheets, 1), 2.0);
    const Rect slots[4] = {{14, 14, 293.5, 417}, {301.5, 14, 581, 417}, {14, 425, 293.5, 828}, {301.5, 425, 581, 828}};
    // Drawn in by 2 pt on each side to keep the guide lines out of the count, since an empty cell
    // must show no mark at all.
    auto inner = [](const Rect& r) { return Rect{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}; };
    for (int k = 0; k < 4; ++k) {
        // Each crop, enlarged by 1.118 into its cell, touches its sides.
        EXPECT_GT(marks_in(first, inner(slots[k]), 2.0), 100000) << k;
        EXPECT_EQ(marks_in(second, inner(slots[k]), 2.0) > 0, k == 0) << k;
        // The dashed outline shows around every cell, the empty ones too.
        const Rect top_edge{slots[k].x0 + 1, slots[k].y0 - 1, slots[k].x1 - 1, slots[k].y0 + 1};
        // The strip is 277.5 pt long, or 555 pixels, and dashes of 3 on and 3 off ink about half
        // of them in one row, some 277.
        EXPECT_GT(marks_in(second, top_edge, 2.0), 200) << k;
    }
    const Rect crop = ink_box(second, 2.0);
    // The crop fills the cell's width of 279.5, so it is 180 * 1.118 = 201.24 high, centred on the
    // cell's middle at y = 215.5.
    expect_rect_near(crop, {14, 114.88, 293.5, 316.12}, 0.6);
}

TEST(Tiling, OnePerSheetIsFittedInsideTheMarginsWithoutGuides) {
    Solid s;
    Document src = Document::open_memory(s.pdf.bytes(), "solid.pdf");
    TempDir dir;
    auto out = new_output_document();
    {
        Emitter em = tiler(out.get(), "1");
        em.add(src, 0, s.wide);
        em.add(src, 0, s.wide);
        EXPECT_EQ(em._grid, (Grid{1, 1}));
        EXPECT_EQ(pages_of(out.get()), 2);
        // No stroke colour is set anywhere in the page, which shows that no guide was drawn.
        EXPECT_EQ(page_contents(out.get(), 0).find("RG"), std::string::npos);
    }
    Document sheets = save_and_open(out.get(), dir / "one.pdf");
    for (int i = 0; i < 2; ++i) {
        Page page(sheets, i);
        EXPECT_EQ(page.rect(), (Rect{0, 0, 595, 842}));
        // The scale is 567 / 250 = 2.268, limited by the width, so the height is 408.24 around the
        // sheet's middle at y = 421.
        expect_rect_near(ink_box(render_page(page, 2.0), 2.0), {14, 216.88, 581, 625.12}, 0.6);
    }
}

TEST(Tiling, AutoTurnFillsTheCellsAndLaterCropsFitThePlannedCells) {
    Solid s;
    Document src = Document::open_memory(s.pdf.bytes(), "solid.pdf");
    TempDir dir;
    auto out = new_output_document();
    SplitConfig no_guides;
    // Without guides the only ink on the sheet comes from the crops, so their boxes can be
    // measured directly.
    no_guides.nup_guides = false;
    {
        Emitter turned = tiler(out.get(), NUP_AUTO, "auto", no_guides);
        turned.add(src, 0, s.landscape);
        EXPECT_EQ(turned._grid, (Grid{2, 2}));
        // A larger crop later: same grid, smaller scale, its own turn.
        turned.add(src, 1, s.big);
        EXPECT_EQ(turned._grid, (Grid{2, 2}));
        EXPECT_EQ(page_contents(out.get(), 0).find("re S"), std::string::npos) << "guides are off";
    }
    Document sheets = save_and_open(out.get(), dir / "turned.pdf");
    ASSERT_EQ(sheets.page_count(), 1);
    const RgbImage img = render_page(Page(sheets, 0), 2.0);
    // Slot 0: 380 x 270 turned into the 279.5 x 403 cell at about 1.035.
    expect_rect_near(ink_box(only(img, {0, 0, 297, 842}, 2.0), 2.0), {14, 18.81, 293.5, 412.19}, 0.6);
    // Slot 1: 580 x 540 is landscape in a portrait cell, so it turns too;
    // scale min(279.5 / 540, 403 / 580) = 0.5176.
    const double h = 580 * (279.5 / 540);
    expect_rect_near(ink_box(only(img, {297, 0, 595, 842}, 2.0), 2.0), {301.5, 215.5 - h / 2, 581, 215.5 + h / 2}, 0.6);
}

TEST(Tiling, ALargerLaterCropShrinksBelowFullSizeEvenUnderAutomatic) {
    Solid s;
    Document src = Document::open_memory(s.pdf.bytes(), "solid.pdf");
    TempDir dir;
    auto out = new_output_document();
    SplitConfig no_guides;
    no_guides.nup_guides = false;
    {
        Emitter em = tiler(out.get(), NUP_AUTO, "0", no_guides);
        em.add(src, 0, s.wide);  // plans 4 x 2: cells 279.5 x 197.5
        em.add(src, 1, s.big);   // slot 1 at scale min(279.5 / 580, 197.5 / 540) = 0.3657
        EXPECT_EQ(em._grid, (Grid{4, 2}));
    }
    Document sheets = save_and_open(out.get(), dir / "mixed.pdf");
    // Blanks the left column, where the first crop lies, so that the box measures slot 1 alone.
    const RgbImage img = only(render_page(Page(sheets, 0), 2.0), {297, 0, 595, 842}, 2.0);
    // The height limits the scale here, so the crop fills 14 to 211.5 and is about 212.1 wide,
    // centred in its column at (301.5 + 581) / 2 = 441.25.
    const double sc = 197.5 / 540, w = 580 * sc;
    expect_rect_near(ink_box(img, 2.0), {441.25 - w / 2, 14, 441.25 + w / 2, 211.5}, 0.6);
}

}  // namespace
}  // namespace pw
