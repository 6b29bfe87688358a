// What an output page holds, read the way a copy-and-paste or an extractor
// reads it: every glyph of its content, clipped or not, inside the page box
// or not. A labels file handed to a courier must hold no word that only the
// invoice half of its source page shows, and an invoices file none of the
// label's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "hand_pdf.h"
#include "named.h"
#include "orders.h"
#include "output_checks.h"
#include "pdf_builder.h"
#include "split.h"
#include "varied_orders.h"
#include "writing/emitter.h"
#include "writing/placement.h"
#include "writing/placement_cache.h"
#include "writing/save.h"
#include "writing/writer_options.h"

namespace pw {
namespace {

using namespace pw::testing;

struct Crop {
    int file;
    int pno;
    Rect rect;
};

struct Outcome {
    int leaked = 0;   // words on an output page that only other crops show
    int missing = 0;  // words wholly inside a crop that its output page lacks
    std::set<int> leaking_pages;
    std::vector<std::string> examples;
};

// Checks each page of `out_path` against the crops it holds, `per_page` of
// them in order on each page.
Outcome check_output(const std::string& out_path, const std::vector<Crop>& crops, int per_page,
                     const std::vector<std::string>& inputs) {
    Outcome o;
    std::vector<Document> sources;
    for (const auto& in : inputs) sources.push_back(Document::open(in));
    std::map<std::pair<int, int>, std::vector<Word>> source_words;
    auto words_at = [&](int file, int pno) -> const std::vector<Word>& {
        auto [it, fresh] = source_words.try_emplace({file, pno});
        if (fresh) it->second = words_of(Page(sources[file], pno));
        return it->second;
    };

    Document out = Document::open(out_path);
    EXPECT_EQ(out.page_count(), int((crops.size() + per_page - 1) / per_page)) << out_path;
    for (int j = 0; j < out.page_count(); ++j) {
        std::set<std::string> own, other, wholly_inside;
        for (std::size_t k = j * per_page; k < crops.size() && k < std::size_t(j + 1) * per_page; ++k) {
            const Crop& crop = crops[k];
            for (const Word& w : words_at(crop.file, crop.pno)) {
                // A word near the edge may keep a glyph whose ink could reach
                // in: it counts as the crop's own.
                const double m = w.box.height() / 2;
                const Rect near{w.box.x0 - m, w.box.y0 - m, w.box.x1 + m, w.box.y1 + m};
                (near.intersect(crop.rect).is_empty() ? other : own).insert(w.text);
                if (w.box.intersect(crop.rect) == w.box) wholly_inside.insert(w.text);
            }
        }
        std::set<std::string> shown;
        for (const Word& w : words_of(Page(out, j))) shown.insert(w.text);
        for (const auto& t : other)
            if (!own.contains(t) && shown.contains(t)) {
                ++o.leaked;
                o.leaking_pages.insert(j);
                if (o.examples.size() < 6)
                    o.examples.push_back("page " + std::to_string(j + 1) + " shows \"" + t + "\"");
            }
        for (const auto& t : wholly_inside)
            if (!shown.contains(t)) {
                ++o.missing;
                if (o.examples.size() < 6)
                    o.examples.push_back("page " + std::to_string(j + 1) + " lacks \"" + t + "\"");
            }
    }
    return o;
}

struct SplitSeen {
    std::vector<Crop> labels, invoices;
    std::vector<std::string> log;
    std::vector<std::vector<PageCheck>> checks;  // each page's, as reported
};

SplitSeen split_into(const std::vector<std::string>& inputs, const SplitConfig& cfg, const std::string& dir,
                     const WriterOptions& writer = {}) {
    SplitSeen r;
    SplitHooks hooks;
    std::map<std::string, int> file_of;
    for (std::size_t k = 0; k < inputs.size(); ++k) file_of[inputs[k]] = int(k);
    hooks.page = [&](const PageDone& d) {
        const int file = file_of.at(d.path);
        if (d.result.label_rect) r.labels.push_back({file, d.result.index, *d.result.label_rect});
        if (d.result.invoice_rect) r.invoices.push_back({file, d.result.index, *d.result.invoice_rect});
        r.checks.push_back(d.result.checks);
    };
    hooks.log = [&](const std::string& line) { r.log.push_back(line); };
    SplitRun run{inputs, dir, cfg, true, {}};
    run.writer = writer;
    split_many(run, hooks);
    return r;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(CropPrivacy, EveryOutputPageHoldsOnlyTheWordsOfItsOwnCrops) {
    TempDir dir;
    fixture::varied_orders(11, 28).pdf.save(dir / "corpus.pdf");
    const std::vector<std::string> inputs_of[] = {samples(), {dir / "corpus.pdf"}};
    ASSERT_GE(inputs_of[0].size(), 2u);

    SplitConfig tiled;
    tiled.label_nup = Tiling::per_sheet(4);
    tiled.invoice_nup = Tiling::per_sheet(4);
    struct Case {
        const char* what;
        const std::vector<std::string>& inputs;
        SplitConfig cfg;
        int per_page;
    };
    const Case cases[] = {
        {"samples, one per page", inputs_of[0], SplitConfig{}, 1},
        {"samples, 2x2 sheets", inputs_of[0], tiled, 4},
        {"corpus, one per page", inputs_of[1], SplitConfig{}, 1},
        {"corpus, 2x2 sheets", inputs_of[1], tiled, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out_dir = dir / (std::string("out-") + std::to_string(&c - cases));
        const SplitSeen run = split_into(c.inputs, c.cfg, out_dir);
        ASSERT_FALSE(run.labels.empty());
        ASSERT_FALSE(run.invoices.empty());
        EXPECT_EQ(join(run.log).find("could not be removed"), std::string::npos) << join(run.log);
        for (const auto& [name, crops] :
             {std::pair{"labels.pdf", &run.labels}, std::pair{"invoices.pdf", &run.invoices}}) {
            SCOPED_TRACE(name);
            const Outcome o = check_output(out_dir + "/" + name, *crops, c.per_page, c.inputs);
            EXPECT_EQ(o.leaked, 0) << join(o.examples);
            EXPECT_EQ(o.missing, 0) << join(o.examples);
        }
    }
}

TEST(CropPrivacy, TheCheckFindsTheHiddenHalfOfWholePageCrops) {
    // The control: crops placed the old way, the whole page behind a clip,
    // leak the other half's words, and the check above must see that.
    TempDir dir;
    const std::vector<std::string> inputs = samples();
    const SplitSeen run = split_into(inputs, SplitConfig{}, dir / "out", WriterOptions{.whole_page_crops = true});
    for (const auto& [name, crops] : {std::pair{"labels.pdf", &run.labels}, std::pair{"invoices.pdf", &run.invoices}}) {
        SCOPED_TRACE(name);
        const Outcome o = check_output(dir / "out" + "/" + name, *crops, 1, inputs);
        EXPECT_GE(o.leaked, int(crops->size())) << "at least a word a page";
        EXPECT_EQ(o.missing, 0);
    }
}

TEST(CropPrivacy, FilteredOutputsAreNoLargerThanWholePageOnes) {
    TempDir dir;
    const std::vector<std::string> inputs = samples();
    split_into(inputs, SplitConfig{}, dir / "filtered");
    split_into(inputs, SplitConfig{}, dir / "whole", WriterOptions{.whole_page_crops = true});
    for (const char* name : {"labels.pdf", "invoices.pdf"}) {
        const auto filtered = std::filesystem::file_size(dir / "filtered" + "/" + name);
        const auto whole = std::filesystem::file_size(dir / "whole" + "/" + name);
        EXPECT_LE(filtered, whole) << name;
    }
}

TEST(CropPrivacy, APageThatCannotBeFilteredGoesAsAPictureWithACheck) {
    // Page 2 holds an operator no reader knows: viewers skip it, MuPDF's
    // filter counts it an error. Its crops go as 600 dpi pictures of what
    // they show, never whole, and the page carries a check saying so.
    TempDir dir;
    fixture::PdfBuilder pdf;
    for (int n = 1; n <= 3; ++n) {
        fixture::OrderSpec order;
        order.number = n;
        auto& page = fixture::add_order_page(pdf, order);
        if (n == 2) page.raw("1 2 pwbogus\n");
    }
    pdf.save(dir / "orders.pdf");
    const std::vector<std::string> inputs{dir / "orders.pdf"};
    SplitSeen run = split_into(inputs, SplitConfig{}, dir / "out");
    ASSERT_EQ(run.labels.size(), 3u);
    ASSERT_EQ(run.invoices.size(), 3u);

    for (const char* half : {"label", "invoice"}) {
        const std::string line = std::string("page 2: the ") + half +
                                 " crop was written as a 600 dpi picture: its content could not be filtered";
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), line), 1) << join(run.log);
    }
    EXPECT_EQ(join(run.log).find("page 1:"), std::string::npos);
    EXPECT_EQ(join(run.log).find("page 3:"), std::string::npos);
    ASSERT_EQ(run.checks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const int pictured = int(std::count_if(run.checks[i].begin(), run.checks[i].end(),
                                               [](const PageCheck& k) { return k.code == CheckCode::CropAsPicture; }));
        EXPECT_EQ(pictured, i == 1 ? 2 : 0) << "page " << i + 1;
    }

    const Document src = Document::open(inputs[0]);
    for (const auto& [name, crops] : {std::pair{"labels.pdf", &run.labels}, std::pair{"invoices.pdf", &run.invoices}}) {
        SCOPED_TRACE(name);
        const Outcome o = check_output(dir / "out" + "/" + name, *crops, 1, inputs);
        EXPECT_EQ(o.leaked, 0) << join(o.examples);
        const Document out = Document::open(dir / "out" + "/" + name);
        // Page 2 holds no text at all, one picture, and looks like its crop.
        EXPECT_TRUE(words_of(Page(out, 1)).empty());
        EXPECT_FALSE(words_of(Page(out, 0)).empty());
        const Rect clip = (*crops)[1].rect;
        const RgbImage reference = render_region(Page(src, 1), clip, 2.0);
        ASSERT_GT(dark_pixels(reference), 100);
        const Page placed(out, 1);
        const RgbImage got = render_region(placed, {0, 0, placed.rect().width(), placed.rect().height()}, 2.0);
        // A picture's edges are smoothed where the vectors' were drawn.
        EXPECT_LT(mean_difference(got, reference), 8.0);
        EXPECT_NEAR(dark_pixels(got), dark_pixels(reference), dark_pixels(reference) / 10);
    }
}

// The courier's words at the top, the buyer's words and a picture at the
// bottom; drawn straight on the page, or all through a form XObject with
// its own /Matrix, as some label printers write them.
std::vector<unsigned char> courier_and_buyer(bool in_a_form) {
    const std::string resources =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im 6 0 R >> >>";
    const std::string drawing =
        "BT /F1 12 Tf 40 760 Td (Courier Waybill ZX123) Tj ET\n"
        "BT /F1 12 Tf 40 300 Td (Buyer Secret Address) Tj ET\n"
        "q 300 0 0 120 40 120 cm /Im Do Q";
    return hand_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources " +
            (in_a_form ? std::string("<< /XObject << /Fx 5 0 R >> >>") : resources) + " >>",
        hand_stream("", in_a_form ? "q 1 0 0 1 10 -20 cm /Fx Do Q" : drawing),
        hand_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 1190 1684] /Matrix [2 0 0 2 -40 -800] /Resources " + resources,
            "q 0.5 0 0 0.5 20 400 cm " + drawing + " Q"),
        hand_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    std::string("\x00\x80\x40\xc0", 4)),
    });
}

TEST(CropPrivacy, WhatLiesOutsideTheCropIsNotStoredAlsoInsideForms) {
    TempDir dir;
    // Page space, y down: the courier's line near y = 80, the buyer's near
    // y = 540, the picture from y = 602 to 722.
    const Rect top{20, 20, 575, 400}, bottom{20, 420, 575, 822};
    struct Case {
        const char* what;
        bool in_a_form;
        Rect clip;
        int images;  // pictures stored in the output
        const char* shown;
        const char* hidden;  // a word of the other half
    };
    // The form draws under a scaling /Matrix and a translation: its words are
    // kept and dropped where they show, not where the transforms composed in
    // the wrong order would put them.
    const Case cases[] = {
        {"top of a plain page", false, top, 0, "Waybill", "Secret"},
        {"bottom of a plain page", false, bottom, 1, "Secret", "Waybill"},
        {"top of a page drawn through a form", true, top, 0, "Waybill", "Secret"},
        {"bottom of a page drawn through a form", true, bottom, 1, "Secret", "Waybill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document src = Document::open_memory(courier_and_buyer(c.in_a_form), "page.pdf");
        auto out = new_output_document();
        bool whole = false;
        {
            PlacementCache cache(out.get());
            _place(out.get(), src, 0, c.clip, PageChoice(), Rotation::R0, std::nullopt, &cache);
            whole = cache.take_unfiltered();
            EXPECT_FALSE(cache.take_unfiltered()) << "told once";
        }
        EXPECT_FALSE(whole);
        Document placed = save_and_open(out.get(), dir / "placed.pdf");
        ASSERT_EQ(placed.page_count(), 1);
        EXPECT_EQ(objects_of_type(mu::pdf(placed), "Image"), c.images);

        const RgbImage reference = render_region(Page(src, 0), c.clip, 2.0);
        ASSERT_GT(dark_pixels(reference), 100);
        const RgbImage got = render_region(Page(placed, 0), {0, 0, c.clip.width(), c.clip.height()}, 2.0);
        EXPECT_LT(mean_difference(got, reference), 1.0);

        std::set<std::string> shown;
        for (const Word& w : words_of(Page(placed, 0))) shown.insert(w.text);
        EXPECT_TRUE(shown.contains(c.shown));
        EXPECT_FALSE(shown.contains(c.hidden));
    }
}

TEST(CropPrivacy, WhatCrossesTheCropEdgeStaysAndDrawsAsBefore) {
    // Large italic-free text, cut by crop edges through the middle of its
    // glyphs, just past their advance, and just under their baseline; each
    // crop must draw exactly what the source shows there, at every turn.
    fixture::PdfBuilder pdf;
    pdf.add_page()
        .text(40, 200, "WAVY Jumping Fox", 48)
        .text(40, 420, "Agility", 60, fixture::Font::HelveticaBold)
        .image({300, 500, 500, 700}, 16, 16)
        .media_box({100, 50, 695, 892})
        .rotate(90);
    Document src = Document::open_memory(pdf.bytes(), "edges.pdf");
    const Rect page = Page(src, 0).rect();
    struct Case {
        const char* what;
        Rect clip;  // page space of the turned page
    };
    // The page turned 90: what was drawn at (x, y) shows at (842 - y, x).
    const Case cases[] = {
        {"edge through the glyphs of a line", {600, 30, 680, 500}},
        {"edge just past a line's descenders", {10, 10, 630, 560}},
        {"edge through a picture", {100, 300, 400, 420}},
        {"thin strip across both lines", {400, 150, 660, 170}},
    };
    TempDir dir;
    // Filtered, and the way crops were placed before: the whole page behind
    // a clip.
    std::optional<Document> placed[2];
    for (int whole = 0; whole < 2; ++whole) {
        auto out = new_output_document();
        {
            PlacementCache cache(out.get(), WriterOptions{.whole_page_crops = whole == 1});
            for (const Case& c : cases)
                for (int a : {0, 90, 180, 270})
                    _place(out.get(), src, 0, c.clip.intersect(page), PageChoice(), turn_named(std::to_string(a)),
                           std::nullopt, &cache);
            EXPECT_FALSE(cache.take_unfiltered());
        }
        placed[whole].emplace(save_and_open(out.get(), dir / (whole ? "whole.pdf" : "filtered.pdf")));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Rect clip = cases[i].clip.intersect(page);
        const RgbImage reference = render_region(Page(src, 0), clip, 3.0);
        ASSERT_GT(dark_pixels(reference), 50) << cases[i].what;
        for (int k = 0; k < 4; ++k) {
            const int angle = k * 90;
            SCOPED_TRACE(std::string(cases[i].what) + ", turned " + std::to_string(angle));
            RgbImage got[2];
            for (int whole = 0; whole < 2; ++whole) {
                Page p(*placed[whole], int(i) * 4 + k);
                got[whole] = render_region(p, {0, 0, p.rect().width(), p.rect().height()}, 3.0);
            }
            // As before, to the pixel; and what the source shows (pictures
            // resample a little differently once turned, filtered or not).
            EXPECT_LT(mean_difference(got[0], got[1]), 0.05);
            EXPECT_LT(mean_difference(got[0], turn_ccw(reference, angle)), 2.0);
        }
    }
}

TEST(CropPrivacy, EachOutputIsTheSameWhateverElseIsAsked) {
    // Each output document is filtered on its own: the labels file of a
    // split that also writes invoices is the labels file of one that does
    // not, byte for byte (nothing one writer does reaches the other's).
    TempDir dir;
    fixture::varied_orders(7, 12).pdf.save(dir / "corpus.pdf");
    std::vector<std::string> inputs = samples();
    inputs.push_back(dir / "corpus.pdf");
    SplitConfig labels_only, invoices_only;
    labels_only.make_invoices = false;
    invoices_only.make_labels = false;
    split_into(inputs, SplitConfig{}, dir / "both");
    split_into(inputs, labels_only, dir / "labels");
    split_into(inputs, invoices_only, dir / "invoices");
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* name : {"labels", "invoices"}) {
        SCOPED_TRACE(name);
        const std::string together = bytes(dir / "both" + "/" + name + ".pdf");
        ASSERT_FALSE(together.empty());
        EXPECT_TRUE(together == bytes(dir / name + "/" + name + ".pdf"));
    }
}

}  // namespace
}  // namespace pw
