// Crops of pages that other programs wrote (tests/fixtures/producers: pdfTeX,
// LibreOffice, Ghostscript, Cairo, Qt, reportlab, qpdf, mutool) hold exactly
// what they show: each output draws like its region of the source, keeps
// every word lying inside the crop, and holds no word, picture or path lying
// wholly outside it, read the way an extractor reads it (no clip, forms
// included).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output_checks.h"
#include "split.h"
#include "writing/emitter.h"
#include "writing/placement.h"
#include "writing/placement_cache.h"
#include "writing/save.h"
#include "writing/writer_options.h"

namespace pw {
namespace {

using namespace pw::testing;

const std::string CORPUS = std::string(PW_SOURCE_DIR) + "/tests/fixtures/producers/";

std::string show(const Rect& r) {
    char s[96];
    std::snprintf(s, sizeof s, "[%.1f %.1f %.1f %.1f]", r.x0, r.y0, r.x1, r.y1);
    return s;
}

// What a page draws, as boxes in the space of `ctm`'s target: paths
// (widened by their stroke), pictures, image masks and shadings. Glyphs are
// left to the text checks.
struct Drawn {
    std::string what;
    Rect box;
    double pixel = 0;  // pictures: the size of one of their pixels
};

struct CountingDevice {
    fz_device super;
    std::vector<Drawn>* out;
};

void note(fz_device* dev, const char* what, fz_rect r, const fz_image* img = nullptr) noexcept {
    if (fz_is_infinite_rect(r)) return;  // unbounded: cannot lie outside anything
    const double pixel =
        img && img->w > 0 && img->h > 0 ? std::max(double(r.x1 - r.x0) / img->w, double(r.y1 - r.y0) / img->h) : 0.0;
    try {
        reinterpret_cast<CountingDevice*>(dev)->out->push_back({what, mu::to_rect(r), pixel});
    } catch (...) {}
}
void count_fill(fz_context* c, fz_device* d, const fz_path* p, int, fz_matrix ctm, fz_colorspace*, const float*, float,
                fz_color_params) {
    note(d, "filled path", fz_bound_path(c, p, nullptr, ctm));
}
void count_stroke(fz_context* c, fz_device* d, const fz_path* p, const fz_stroke_state* s, fz_matrix ctm,
                  fz_colorspace*, const float*, float, fz_color_params) {
    note(d, "stroked path", fz_bound_path(c, p, s, ctm));
}
void count_shade(fz_context* c, fz_device* d, fz_shade* sh, fz_matrix ctm, float, fz_color_params) {
    note(d, "shading", fz_bound_shade(c, sh, ctm));
}
// The part of a picture holding anything but blank paper, in its unit
// square as devices get it (pixel row 0 at the top, v = 0): a picture cut to
// a crop keeps its size and resolution, its pixels beyond the crop white.
fz_rect inked_part(fz_context* c, fz_image* img) {
    fz_rect part = fz_unit_rect;
    fz_pixmap* pix = nullptr;
    fz_pixmap* gray = nullptr;
    fz_var(pix);
    fz_var(gray);
    fz_try(c) {
        pix = fz_get_pixmap_from_image(c, img, nullptr, nullptr, nullptr, nullptr);
        gray = fz_convert_pixmap(c, pix, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
        const int w = gray->w, h = gray->h;
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (gray->samples[std::ptrdiff_t(y) * gray->stride + x] < 250) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        if (x1 >= 0)
            part = {float(x0) / float(w), float(y0) / float(h), float(x1 + 1) / float(w), float(y1 + 1) / float(h)};
        else
            part = {0, 0, 0, 0};
    }
    fz_always(c) {
        fz_drop_pixmap(c, gray);
        fz_drop_pixmap(c, pix);
    }
    fz_catch(c) {
        fz_ignore_error(c);  // judged by its whole box
    }
    return part;
}

void count_image(fz_context* c, fz_device* d, fz_image* img, fz_matrix ctm, float, fz_color_params) {
    const fz_rect inked = inked_part(c, img);
    if (fz_is_empty_rect(inked)) return;  // nothing on it
    note(d, "image", fz_transform_rect(inked, ctm), img);
}
void count_mask(fz_context*, fz_device* d, fz_image* img, fz_matrix ctm, fz_colorspace*, const float*, float,
                fz_color_params) {
    note(d, "image mask", fz_transform_rect(fz_unit_rect, ctm), img);
}
void count_clip_mask(fz_context*, fz_device* d, fz_image* img, fz_matrix ctm, fz_rect) {
    note(d, "image mask", fz_transform_rect(fz_unit_rect, ctm), img);
}

std::vector<Drawn> drawn_on(const Page& page, fz_matrix ctm) {
    std::vector<Drawn> items;
    fz_page* p = mu::handle(page);
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_device* dev = nullptr;
        fz_var(dev);
        fz_try(c) {
            auto* cd = reinterpret_cast<CountingDevice*>(fz_new_device_of_size(c, sizeof(CountingDevice)));
            dev = &cd->super;
            cd->out = &items;
            dev->fill_path = count_fill;
            dev->stroke_path = count_stroke;
            dev->fill_shade = count_shade;
            dev->fill_image = count_image;
            dev->fill_image_mask = count_mask;
            dev->clip_image_mask = count_clip_mask;
            fz_run_page(c, p, dev, ctm, nullptr);
            fz_close_device(c, dev);
        }
        fz_always(c) { fz_drop_device(c, dev); }
        fz_catch(c) { fz_rethrow(c); }
    });
    return items;
}

Rect grown(const Rect& r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// One crop of one source page and what its output page holds against it.
struct Crop {
    std::string what;  // "top half", "around \"1\""
    Rect rect;         // source page space
};

struct Findings {
    double pixel_difference = 0;         // mean per channel, 0..255
    long pixels_unlike = 0;              // pixels off by more than a third of the range
    std::vector<std::string> missing;    // words wholly inside, absent from the output or moved
    std::vector<std::string> leaked;     // words wholly outside, present in the output
    std::vector<std::string> unseen;     // words of the output the source page does not show
    std::vector<std::string> outside;    // paths, pictures, shadings wholly outside
    std::vector<std::string> overreach;  // pictures holding pixels beyond the crop
    bool whole = false;                  // the writer could not filter the page

    bool clean() const {
        return pixel_difference < 1.0 && pixels_unlike <= 8 && missing.empty() && leaked.empty() && unseen.empty() &&
               outside.empty() && overreach.empty();
    }
};

long pixels_unlike(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return long(a.width) * a.height;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = std::size_t(y) * a.stride + std::size_t(x) * 3 + k;
                if (std::abs(int(a.pixels[at]) - int(b.pixels[at])) > 85) {
                    ++n;
                    break;
                }
            }
    return n;
}

// Output page `out_page` (the crop at its own size, unturned) against the
// crop `crop` of page `src_page`.
Findings check_crop(const Page& src_page, const Crop& crop, const Page& out_page) {
    Findings f;
    const RgbImage reference = render_region(src_page, crop.rect, 2.0);
    const RgbImage got = render_region(out_page, out_page.rect(), 2.0);
    f.pixel_difference = mean_difference(got, reference);
    f.pixels_unlike = pixels_unlike(got, reference);

    // Output page space back to the source page's.
    const double s = crop.rect.width() / out_page.rect().width();
    const fz_matrix back =
        fz_concat(fz_scale(float(s), float(s)), fz_translate(float(crop.rect.x0), float(crop.rect.y0)));
    const Rect out_in_source = mu::to_rect(fz_transform_rect(mu::to_fz(out_page.rect()), back));
    EXPECT_LT(std::abs(out_in_source.height() - crop.rect.height()), 0.5) << "the crop went out at its own size";

    const std::vector<Word> source = words_of(src_page);
    std::set<std::string> own, other;
    std::vector<Word> inside;
    for (const Word& w : source) {
        // A word near the edge may keep a glyph whose ink reaches in: it
        // counts as the crop's own.
        const Rect near = grown(w.box, w.box.height() / 2);
        (near.intersect(crop.rect).is_empty() ? other : own).insert(w.text);
        if (w.box.intersect(crop.rect) == w.box) inside.push_back(w);
    }
    std::vector<Word> shown = words_of(out_page);
    for (Word& w : shown) w.box = mu::to_rect(fz_transform_rect(mu::to_fz(w.box), back));
    // Each word inside must be there, where the source has it.
    for (const Word& w : inside) {
        std::string seen_at;
        bool in_place = false;
        for (const Word& o : shown)
            if (o.text == w.text) {
                in_place = in_place || !grown(w.box, 1.0).intersect(o.box).is_empty();
                seen_at = show(o.box);
            }
        if (!in_place)
            f.missing.push_back("\"" + w.text + "\" at " + show(w.box) +
                                (seen_at.empty() ? std::string() : " (found at " + seen_at + ")"));
    }
    std::set<std::string> shown_texts;
    for (const Word& o : shown) shown_texts.insert(o.text);
    for (const auto& t : other)
        if (!own.contains(t) && shown_texts.contains(t)) f.leaked.push_back(t);
    // A crop's edge may cut a word: what remains of it is part of a word of
    // the source. Anything else is text the source does not show (hidden
    // content that came to light).
    for (const auto& t : shown_texts)
        if (std::none_of(source.begin(), source.end(),
                         [&](const Word& w) { return w.text.find(t) != std::string::npos; }))
            f.unseen.push_back(t);

    for (const Drawn& d : drawn_on(out_page, back))
        if (grown(d.box, 1.0).intersect(crop.rect).is_empty()) f.outside.push_back(d.what + " at " + show(d.box));
        // A picture crossing the edge keeps only the part the crop shows (a
        // scan's other half stays out), give or take the two pixels of its
        // own the writer keeps for the smoothing at the edge.
        else if (d.pixel > 0 && !(grown(crop.rect, 2 * d.pixel + 0.5).intersect(d.box) == d.box))
            f.overreach.push_back(d.what + " at " + show(d.box));
    return f;
}

std::string report(const std::string& where, const Findings& f) {
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size() && i < 8; ++i) s += (i ? ", " : "") + v[i];
        if (v.size() > 8) s += ", ... (" + std::to_string(v.size()) + " in all)";
        return s;
    };
    std::string r = where + (f.whole ? " (the writer could not filter this page: it went whole)" : "") + ":";
    r += "\n  against the source region: mean pixel difference " + std::to_string(f.pixel_difference) + ", " +
         std::to_string(f.pixels_unlike) + " pixels unlike";
    if (!f.missing.empty()) r += "\n  words inside the crop missing from the output or moved: " + list(f.missing);
    if (!f.unseen.empty()) r += "\n  words in the output the source page does not show: " + list(f.unseen);
    if (!f.leaked.empty()) r += "\n  words wholly outside the crop found in the output: " + list(f.leaked);
    if (!f.outside.empty()) r += "\n  drawn wholly outside the crop, still in the output: " + list(f.outside);
    if (!f.overreach.empty()) r += "\n  pictures reaching past the crop, hidden only by its clip: " + list(f.overreach);
    return r;
}

// Writes every crop of `crops` (page, crop) of `path` with the split's crop
// writer, one output page each, into one output document, as a split writes
// one output; saves it, reads it back and checks each page.
std::vector<Findings> write_and_check(const std::string& path, const std::vector<std::pair<int, Crop>>& crops,
                                      const std::string& out_path, const WriterOptions& options = {}) {
    Document src = Document::open(path);
    std::vector<bool> whole;
    auto out = new_output_document();
    {
        PlacementCache cache(out.get(), options);
        for (const auto& [pno, crop] : crops) {
            _place(out.get(), src, pno, crop.rect, PageChoice(), Rotation::R0, std::nullopt, &cache);
            whole.push_back(cache.take_unfiltered());
        }
    }
    Document placed = save_and_open(out.get(), out_path);
    EXPECT_EQ(placed.page_count(), int(crops.size())) << out_path;
    std::vector<Findings> found;
    for (std::size_t k = 0; k < crops.size() && int(k) < placed.page_count(); ++k) {
        Findings f = check_crop(Page(src, crops[k].first), crops[k].second, Page(placed, int(k)));
        f.whole = whole[k];
        found.push_back(std::move(f));
    }
    return found;
}

// The crops a page of the corpus is cut into: above and below its cut, and
// tight around one word.
struct PageCase {
    const char* file;
    int page;          // 0-based
    double cut;        // page space, y down: where the label ends
    const char* word;  // the word to crop tightly around, or null
};

// The composed pages have their rule at 421 pt from the top (the middle of
// A4): that is where their label ends. Pages of one document are cut at their
// middle, a crop like any other.
const PageCase CORPUS_PAGES[] = {
    {"pdftex_letter_a4.pdf", 0, 421, "1"},  // the page number alone at the foot
    {"pdftex_letter_a4.pdf", 1, 421, "2"},
    {"pdftex_label_4x6.pdf", 0, 216, "ZK7"},
    {"libreoffice_invoice_a4.pdf", 0, 421, "106.98"},
    {"libreoffice_label_4x6.pdf", 0, 216, "RX4"},
    {"ps2pdf_order_a4.pdf", 0, 421, "JW3"},  // Type 3 glyphs
    {"cairo_order_a4.pdf", 0, 421, "HT8"},
    {"qt_invoice_a4.pdf", 0, 421, "INV-2026-00702"},
    {"qt_invoice_a4.pdf", 1, 421, "51"},
    {"reportlab_label_4x6.pdf", 0, 216, "NB6"},
    {"reportlab_invoice_a4.pdf", 0, 421, "83.55"},
    {"qpdf_overlay_order_a4.pdf", 0, 421, "NB6"},
    {"qpdf_overlay_order_a4.pdf", 1, 421, "NB6"},
    {"mutool_composed_orders_a4.pdf", 0, 421, "NB6"},
    {"mutool_composed_orders_a4.pdf", 1, 421, "RX4"},
    {"mutool_composed_orders_a4.pdf", 2, 421, "ZK7"},
    {"ghostscript_scanned_order_a4.pdf", 0, 421, nullptr},
};

std::vector<Crop> crops_of(const PageCase& pc) {
    Document doc = Document::open(CORPUS + pc.file);
    Page page(doc, pc.page);
    const Rect r = page.rect();
    std::vector<Crop> crops{{"top half", {r.x0, r.y0, r.x1, r.y0 + pc.cut}},
                            {"bottom half", {r.x0, r.y0 + pc.cut, r.x1, r.y1}}};
    if (pc.word) {
        std::optional<Rect> box;
        for (const Word& w : words_of(page))
            if (w.text == pc.word) {
                EXPECT_FALSE(box) << pc.file << " page " << pc.page + 1 << ": \"" << pc.word << "\" is not unique";
                box = w.box;
            }
        EXPECT_TRUE(box) << pc.file << " page " << pc.page + 1 << " has no word \"" << pc.word << "\"";
        if (box) crops.push_back({std::string("around \"") + pc.word + "\"", grown(*box, 1.0).intersect(r)});
    }
    return crops;
}

TEST(ProducerCorpus, CropsHoldExactlyWhatTheyShow) {
    TempDir dir;
    std::vector<std::string> files;
    for (const PageCase& pc : CORPUS_PAGES)
        if (std::find(files.begin(), files.end(), pc.file) == files.end()) files.push_back(pc.file);
    // Every page of every file of the corpus has its row.
    for (const auto& e : fs::directory_iterator(CORPUS)) {
        if (e.path().extension() != ".pdf") continue;
        EXPECT_NE(std::find(files.begin(), files.end(), e.path().filename().string()), files.end())
            << e.path().filename() << " has no row in the table";
    }
    int checked = 0;
    for (const std::string& file : files) {
        std::vector<std::pair<int, Crop>> crops;
        std::set<int> pages;
        for (const PageCase& pc : CORPUS_PAGES)
            if (file == pc.file) {
                pages.insert(pc.page);
                for (Crop& c : crops_of(pc)) crops.emplace_back(pc.page, std::move(c));
            }
        EXPECT_EQ(int(pages.size()), Document::open(CORPUS + file).page_count()) << file << ": a page without its row";
        const std::vector<Findings> found = write_and_check(CORPUS + file, crops, dir / ("out-" + file));
        for (std::size_t k = 0; k < found.size(); ++k) {
            ++checked;
            const std::string where = file + " page " + std::to_string(crops[k].first + 1) + ", " +
                                      crops[k].second.what + " " + show(crops[k].second.rect);
            EXPECT_TRUE(found[k].clean()) << report(where, found[k]);
        }
    }
    EXPECT_GE(checked, int(std::size(CORPUS_PAGES)) * 2);
}

TEST(ProducerCorpus, SampleCropsAtTheEnginesCutHoldExactlyWhatTheyShow) {
    // The cut the engine finds on each sample page, both crops written as a
    // split writes them.
    const std::vector<std::string> inputs = samples();
    ASSERT_GE(inputs.size(), 2u);

    TempDir dir;
    std::map<std::string, std::vector<std::pair<int, Crop>>> crops;
    SplitHooks hooks;
    hooks.page = [&](const PageDone& d) {
        if (d.result.label_rect) crops[d.path].emplace_back(d.result.index, Crop{"label", *d.result.label_rect});
        if (d.result.invoice_rect) crops[d.path].emplace_back(d.result.index, Crop{"invoice", *d.result.invoice_rect});
    };
    split_many(SplitRun{inputs, dir / "split", SplitConfig{}, true, {}}, hooks);
    int checked = 0;
    for (const std::string& path : inputs) {
        const std::string name = std::filesystem::path(path).filename().string();
        ASSERT_FALSE(crops[path].empty()) << name;
        const std::vector<Findings> found = write_and_check(path, crops[path], dir / ("out-" + name));
        for (std::size_t k = 0; k < found.size(); ++k) {
            ++checked;
            const auto& [pno, crop] = crops[path][k];
            const std::string where =
                name + " page " + std::to_string(pno + 1) + ", " + crop.what + " " + show(crop.rect);
            EXPECT_TRUE(found[k].clean()) << report(where, found[k]);
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(ProducerCorpus, TheChecksSeeLeaksLossesAndDifferences) {
    // The control, on a page drawn straight (Qt's composed page). Cropped the
    // old way, the whole page behind a clip: the invoice's words and table
    // rules are in the label's output, unseen; so is a scan's lower half.
    // And the label's output held against the invoice's crop: words
    // missing, pixels unlike.
    const PageCase pc{"qt_invoice_a4.pdf", 1, 421, nullptr};
    const std::vector<Crop> halves = crops_of(pc);
    TempDir dir;
    const WriterOptions old_way{.whole_page_crops = true};
    const std::vector<Findings> found =
        write_and_check(CORPUS + pc.file, {{pc.page, halves[0]}}, dir / "whole.pdf", old_way);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(found[0].pixel_difference, 1.0) << "the clip shows only the crop";
    EXPECT_TRUE(found[0].missing.empty());
    EXPECT_FALSE(found[0].leaked.empty()) << report("whole page behind a clip", found[0]);
    EXPECT_FALSE(found[0].outside.empty()) << report("whole page behind a clip", found[0]);
    {
        // A scan behind a clip: the whole picture, both halves, in the label.
        const PageCase scan{"ghostscript_scanned_order_a4.pdf", 0, 421, nullptr};
        const std::vector<Findings> scanned =
            write_and_check(CORPUS + scan.file, {{scan.page, crops_of(scan)[0]}}, dir / "scan.pdf", old_way);
        ASSERT_EQ(scanned.size(), 1u);
        EXPECT_LT(scanned[0].pixel_difference, 1.0);
        EXPECT_FALSE(scanned[0].overreach.empty()) << report("scan behind a clip", scanned[0]);
    }

    write_and_check(CORPUS + pc.file, {{pc.page, halves[0]}}, dir / "label.pdf");
    Document src = Document::open(CORPUS + pc.file);
    Document label = Document::open(dir / "label.pdf");
    const Findings swapped = check_crop(Page(src, pc.page), halves[1], Page(label, 0));
    EXPECT_GT(swapped.pixel_difference, 1.0);
    EXPECT_GT(swapped.pixels_unlike, 1000);
    EXPECT_FALSE(swapped.missing.empty()) << report("label output held against the invoice crop", swapped);
    EXPECT_FALSE(swapped.clean());
}

}  // namespace
}  // namespace pw
