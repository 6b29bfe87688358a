/*
 * Places crops of source PDF pages on output pages and checks the result by picture, by page size
 * and by counting the PDF objects stored. The tests enter either through _place, with or without a
 * PlacementCache, or through an Emitter, which holds its own cache, item count and tiling
 * settings. Where the output is rendered or its objects are counted, it is first saved and
 * reopened, so the checks see the written file rather than the document in memory. A cache or
 * emitter used before such a save lives in an inner block that ends first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "named.h"
#include "orders.h"
#include "output_checks.h"
#include "pdf_builder.h"
#include "writing/emitter.h"
#include "writing/layout_rules.h"
#include "writing/placement.h"
#include "writing/placement_cache.h"
#include "writing/save.h"

namespace pw {
namespace {

using namespace pw::testing;

// An emitter carries a pointer to its output document next to its own items and _slot counts, so a
// copy would be a second writer on the same document with counts that drift apart. Moving stays
// allowed.
static_assert(!std::is_copy_constructible_v<Emitter> && !std::is_copy_assignable_v<Emitter>);
static_assert(std::is_nothrow_move_constructible_v<Emitter>);

Document open_built(const fixture::PdfBuilder& pdf, const char* name = "src.pdf") {
    return Document::open_memory(pdf.bytes(), name);
}

// An order page twice: plain, and with an offset MediaBox, a smaller CropBox
// and /Rotate 90 (820 x 575 as seen). An image makes the pictures lopsided.
fixture::PdfBuilder plain_and_rotated_source() {
    fixture::PdfBuilder pdf;
    for (int k = 0; k < 2; ++k) {
        fixture::OrderSpec order;
        order.number = 7;
        auto& page = fixture::add_order_page(pdf, order);
        page.image({400, 560, 560, 640}, 16, 8);
        page.filled_rect({480, 700, 560, 720}, 0.3);
        // The CropBox is 685 - 110 = 575 wide and 880 - 60 = 820 high; the quarter turn swaps the
        // two. Both boxes start away from the origin, so a placement that ignored the offset would
        // show another region.
        if (k == 1) page.media_box({100, 50, 695, 892}).crop_box({110, 60, 685, 880}).rotate(90);
    }
    return pdf;
}

// Each of the two crops is placed at four angles, then the placed box is compared with a direct
// rendering of the source region turned by the same angle.
TEST(Placement, CropMatchesTheSourceRegionAtEveryTurn) {
    TempDir dir;
    auto src_pdf = plain_and_rotated_source();
    Document src = open_built(src_pdf);
    ASSERT_EQ(Page(src, 1).rect(), (Rect{0, 0, 820, 575}));

    // Regions with the invoice heading, the table and the image in them.
    const Rect clips[2] = {{20, 390, 575, 760}, {230, 20, 810, 555}};
    const int angles[4] = {0, 90, 180, 270};
    auto out = new_output_document();
    {
        PlacementCache cache(out.get());
        for (int p = 0; p < 2; ++p)
            for (int a : angles)
                _place(out.get(), src, p, clips[p], page_named("4x6 in (thermal)"), turn_named(std::to_string(a)),
                       std::nullopt, &cache);
        // Eight placements but two distinct crops: the turn must not be part of what tells one
        // form from another.
        EXPECT_EQ(cache.forms_made(), 2) << "one form per crop of a page, reused at every turn";
    }
    Document placed = save_and_open(out.get(), dir / "placed.pdf");
    ASSERT_EQ(placed.page_count(), 8);

    const double zoom = 2.0;
    for (int p = 0; p < 2; ++p) {
        const RgbImage reference = render_region(Page(src, p), clips[p], zoom);
        // Two blank pictures would match at every angle, so the reference must hold enough ink for
        // the comparison to mean something.
        ASSERT_GT(dark_pixels(reference), 1000);
        for (int k = 0; k < 4; ++k) {
            const int angle = angles[k];
            SCOPED_TRACE("source page " + std::to_string(p) + ", angle " + std::to_string(angle));
            // A quarter turn swaps the sides of the crop before it is fitted. The first crop is
            // 555 x 370: upright it is scaled by 288/555 to 288 x 192, while turned, as 370 x 555,
            // it fills the whole 288 x 432 page.
            const bool quarter = angle % 180 == 90;
            const double tw = quarter ? clips[p].height() : clips[p].width();
            const double th = quarter ? clips[p].width() : clips[p].height();
            const Rect box = _fit(tw, th, {0, 0, 288, 432});
            const double s = box.width() / tw;
            // The placing loop ran over the angles inside the pages, so source page p at angles[k]
            // is output page p * 4 + k.
            Page out_page(placed, p * 4 + k);
            EXPECT_EQ(out_page.rect(), (Rect{0, 0, 288, 432}));
            // Dividing by the placement scale undoes it, so both pictures have the same size in
            // pixels. For the first crop upright, s is about 0.519 and the zoom about 3.85: 288
            // points become 1110 pixels, the same as 555 points at zoom 2.
            const RgbImage got = render_region(out_page, box, zoom / s);

            EXPECT_LT(mean_difference(got, turn_ccw(reference, angle)), 1.0);
            // Controls: the other turn sense, or no turn at all, must be far off.
            const int wrong = quarter ? 360 - angle : (angle + 180) % 360;
            EXPECT_GT(mean_difference(got, turn_ccw(reference, wrong)), 5.0);
            // Text stays text.
            EXPECT_GE(text_hits(out_page, "tax invoice"), 1);
        }
    }
}

TEST(Placement, EachCropBecomesOneFormAndResourcesAreGraftedOnce) {
    TempDir dir;
    auto src_pdf = fixture::orders_document(6);
    src_pdf.save(dir / "orders.pdf");
    Document src = Document::open(dir / "orders.pdf");
    const int source_fonts = objects_of_type(mu::pdf(src), "Font");
    ASSERT_GT(source_fonts, 0);

    // The label and the invoice of a page hide different halves, so each
    // gets a form of its own; the same crop again reuses its form.
    const Rect label{20, 20, 575, 380}, invoice{20, 396, 575, 800};
    auto shared = new_output_document();
    {
        Emitter em(shared.get(), PageChoice(), Rotation::R0, Tiling(), SplitConfig{});
        for (int p = 0; p < 6; ++p) {
            em.add(src, p, label);
            em.add(src, p, invoice);
            em.add(src, p, label);
        }
        // Three adds on each of six pages make 18 items, but the repeated label crop finds its
        // form again, which leaves 6 x 2 = 12 forms.
        EXPECT_EQ(em.items, 18);
        EXPECT_EQ(em.forms().forms_made(), 12);
    }
    Document shared_out = save_and_open(shared.get(), dir / "shared.pdf");
    EXPECT_EQ(shared_out.page_count(), 18);
    EXPECT_EQ(objects_of_type(mu::pdf(shared_out), "Form"), 12);
    EXPECT_LE(objects_of_type(mu::pdf(shared_out), "Font"), source_fonts) << "fonts stored once, for all forms";

    // The control: a form per placement, which the check sees.
    auto separate = new_output_document();
    // The same 18 placements without a cache argument. They end in 18 forms, which shows that the
    // 12 above come from reuse and not from the way objects are counted.
    for (int p = 0; p < 6; ++p) {
        _place(separate.get(), src, p, label, PageChoice(), Rotation::R0, std::nullopt);
        _place(separate.get(), src, p, invoice, PageChoice(), Rotation::R0, std::nullopt);
        _place(separate.get(), src, p, label, PageChoice(), Rotation::R0, std::nullopt);
    }
    Document separate_out = save_and_open(separate.get(), dir / "separate.pdf");
    EXPECT_EQ(objects_of_type(mu::pdf(separate_out), "Form"), 18);
}

// Source pages whose crops are solid black, so the ink of an output page is
// exactly where the crop was placed.
struct SolidCrops {
    fixture::PdfBuilder pdf;
    Rect portrait{50, 50, 330, 450};            // 280 x 400
    Rect landscape{10, 400, 585, 780};          // 575 x 380
    Rect wide{20, 40, 270, 220};                // 250 x 180
    Rect big{10, 300, 590, 840};                // 580 x 540
    Rect tiling_landscape{100, 500, 480, 770};  // 380 x 270
    // The page on which a rectangle is drawn is the pno a test must pass with it: portrait is on
    // page 0, landscape and wide on page 1. Rectangles sharing a page do not overlap, so each crop
    // is filled by its own ink alone.
    SolidCrops() {
        pdf.add_page().filled_rect(portrait).filled_rect(tiling_landscape);
        pdf.add_page().filled_rect(landscape).filled_rect(wide);
        pdf.add_page().filled_rect(big);
    }
};

TEST(OnePerPage, PageSizesAndBoxes) {
    struct Case {
        const char* what;
        int pno;
        Rect clip;
        const char* preset;
        const char* rotate;
        std::optional<Size> override_size;
        Size page;
        Rect box;
    };
    SolidCrops s;
    // The expected boxes are the crop scaled to fit and centred. Auto onto 4x6 turns 575 x 380 to
    // 380 x 575, scales by 432/575 to 285.5 x 432 and leaves 1.25 on each side. The wide crop
    // grows by 595/250 = 2.38 to a height of 428.4, which puts its top at (842 - 428.4) / 2 =
    // 206.8.
    const Case cases[] = {
        {"source size", 0, s.portrait, "source", "0", {}, {280, 400}, {0, 0, 280, 400}},
        {"source size turned 90", 0, s.portrait, "source", "90", {}, {400, 280}, {0, 0, 400, 280}},
        {"source size turned 270", 0, s.portrait, "source", "270", {}, {400, 280}, {0, 0, 400, 280}},
        {"source size turned 180", 0, s.portrait, "source", "180", {}, {280, 400}, {0, 0, 280, 400}},
        {"auto onto 4x6", 1, s.landscape, "4x6 in (thermal)", "auto", {}, {288, 432}, {1.25, 0, 286.75, 432}},
        {"auto on a source-sized page", 1, s.landscape, "source", "auto", {}, {575, 380}, {0, 0, 575, 380}},
        {"override beats the preset", 0, s.portrait, "A4 portrait", "0", Size{280, 400}, {280, 400}, {0, 0, 280, 400}},
        {"label-sized invoice",
         1,
         s.landscape,
         "same as label",
         "auto",
         Size{280, 400},
         {280, 400},
         {7.83, 0, 272.17, 400}},
        {"small crop enlarged onto A4", 1, s.wide, "A4 portrait", "0", {}, {595, 842}, {0, 206.8, 595, 635.2}},
    };
    Document src = open_built(s.pdf);
    TempDir dir;
    auto out = new_output_document();
    {
        PlacementCache cache(out.get());
        for (const auto& c : cases)
            _place(out.get(), src, c.pno, c.clip, page_named(c.preset), turn_named(c.rotate), c.override_size, &cache);
    }
    Document placed = save_and_open(out.get(), dir / "sizes.pdf");
    // Must stop the test on a mismatch, since the loop uses the page number as an index into
    // cases.
    ASSERT_EQ(placed.page_count(), int(std::size(cases)));
    for (int i = 0; i < placed.page_count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Page page(placed, i);
        EXPECT_NEAR(page.rect().width(), c.page.w, 0.01);
        EXPECT_NEAR(page.rect().height(), c.page.h, 0.01);
        // Rendered at zoom 2, a pixel is half a point, so the 0.6 point tolerance below allows an
        // edge to be about one pixel off.
        const Rect ink = ink_box(render_page(page, 2.0), 2.0);
        EXPECT_NEAR(ink.x0, c.box.x0, 0.6);
        EXPECT_NEAR(ink.y0, c.box.y0, 0.6);
        EXPECT_NEAR(ink.x1, c.box.x1, 0.6);
        EXPECT_NEAR(ink.y1, c.box.y1, 0.6);
    }
}

TEST(OnePerPage, WriterCountsOnlyPlacedCropsAndPagesFollowTheAddOrder) {
    SolidCrops s;
    Document src = open_built(s.pdf);
    auto out = new_output_document();
    Emitter em(out.get(), PageChoice(), Rotation::R0, Tiling(), SplitConfig{});
    EXPECT_FALSE(em.tiling());
    em.add(src, 1, s.landscape);
    em.add(src, 0, s.portrait, Size{100, 100});
    EXPECT_THROW(em.add(src, 0, {700, 900, 800, 1000}), Error) << "a crop outside its page";
    EXPECT_THROW(em.add(src, 9, s.portrait), Error);
    // The two adds that threw are not counted, so a caller can catch the error and still rely on
    // items.
    EXPECT_EQ(em.items, 2);
    // Output page 0 is the first crop added, although it came from source page 1. Without an
    // override the page takes the size of the crop, 575 x 380; the second add asked for 100 x 100.
    EXPECT_EQ(page_size(out.get(), 0), (Size{575, 380}));
    EXPECT_EQ(page_size(out.get(), 1), (Size{100, 100}));
    EXPECT_FALSE(em._grid) << "one crop a page plans no grid";
}

TEST(Emitters, MadeInPairsFromTheConfiguration) {
    SplitConfig cfg;
    cfg.label_page = page_named("4x6 in (thermal)");
    cfg.label_rotate = Rotation::Auto;
    cfg.label_nup = Tiling::per_sheet(4);
    cfg.invoice_page = PageChoice::match_label();
    cfg.invoice_rotate = Rotation::R90;
    cfg.nup_sheet = page_named("Letter landscape");
    cfg.nup_guides = false;
    auto labels = new_output_document();
    auto invoices = new_output_document();

    // Page, rotation and tiling are taken separately for labels and invoices, while sheet and
    // guides are common to both. The documents stay owned by the caller, as the emitters get plain
    // pointers.
    auto [lab, inv] = make_emitters(labels.get(), invoices.get(), cfg);
    ASSERT_TRUE(lab && inv);
    EXPECT_EQ(lab->doc, labels.get());
    EXPECT_EQ(lab->preset, page_named("4x6 in (thermal)"));
    EXPECT_EQ(lab->rotate, Rotation::Auto);
    EXPECT_EQ(lab->nup.count(), 4);
    EXPECT_TRUE(lab->tiling());
    EXPECT_EQ(inv->doc, invoices.get());
    // The choice is passed on as it stands and not turned into a size here.
    EXPECT_TRUE(inv->preset.is_match_label());
    EXPECT_EQ(inv->rotate, Rotation::R90);
    EXPECT_EQ(inv->nup.count(), 1);
    EXPECT_FALSE(inv->tiling());
    for (const Emitter* em : {&*lab, &*inv}) {
        // Letter landscape in points: 11 x 72 by 8.5 x 72. The margin and gutter below were not
        // set in cfg, so they are its defaults.
        EXPECT_EQ(em->sheet, (Size{792, 612}));
        EXPECT_EQ(em->margin, 14.0);
        EXPECT_EQ(em->gutter, 8.0);
        EXPECT_FALSE(em->guides);
        EXPECT_FALSE(em->_grid);
        EXPECT_EQ(em->_slot, 0);
        EXPECT_EQ(em->items, 0);
    }

    // A null document is how a caller leaves out one kind of output: its emitter comes back empty
    // and must be tested before use, while the other is made as usual.
    auto [only_lab, no_inv] = make_emitters(labels.get(), nullptr, cfg);
    EXPECT_TRUE(only_lab);
    EXPECT_FALSE(no_inv);
    auto [no_lab, only_inv] = make_emitters(nullptr, invoices.get(), cfg);
    EXPECT_FALSE(no_lab);
    EXPECT_TRUE(only_inv);
}

}  // namespace
}  // namespace pw
