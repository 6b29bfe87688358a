// Barcodes read from rendered pages, as the page checks will read a label
// crop at the label printer's resolution. The pages carry real symbols from
// the fixture builder, drawn bar by bar as label PDFs draw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/gray_image.h"
#include "checks/barcode_size.h"
#include "pdf/document.h"
#include "pdf/gray_render.h"
#include "pdf_builder.h"
#include "reading/barcodes.h"
#include "symbols.h"

namespace pw {
namespace {

using fixture::PageSpec;
using fixture::PdfBuilder;

// A 4 x 6 in thermal label.
constexpr double LABEL_W = 288, LABEL_H = 432;

GrayImage render_gray(const PdfBuilder& pdf, double dpi) {
    const Document doc = Document::open_memory(pdf.bytes(), "barcodes.pdf");
    return to_gray(render_page(Page(doc, 0), dpi / 72.0));
}

GrayImage render_label(const std::function<void(PageSpec&)>& draw, double dpi) {
    PdfBuilder pdf;
    draw(pdf.add_page(LABEL_W, LABEL_H));
    return render_gray(pdf, dpi);
}

// Width of a Code 128 symbol of `value` with modules `module` points wide.
double code128_width(std::string_view value, double module) {
    int modules = 0;
    for (int w : fixture::code128_widths(value)) modules += w;
    return modules * module;
}

// What a symbol should read as and where it was drawn, in rendered page
// points (after any /Rotate).
struct Expected {
    std::string format;
    std::string value;
    Rect where;
};

std::string describe(const std::vector<Barcode>& found) {
    std::string s;
    for (const Barcode& b : found) s += "[" + b.format + " '" + b.value + "'] ";
    return s.empty() ? "nothing" : s;
}

// Each expected symbol read exactly once, nothing else read, and each box
// inside the drawn symbol (give or take a point and a half) and centred in it.
void expect_found(const std::vector<Barcode>& found, const std::vector<Expected>& expected, double dpi) {
    ASSERT_EQ(found.size(), expected.size()) << describe(found);
    for (const Expected& e : expected) {
        const auto hit = std::find_if(found.begin(), found.end(),
                                      [&](const Barcode& b) { return b.format == e.format && b.value == e.value; });
        ASSERT_NE(hit, found.end()) << e.format << " '" << e.value << "' not in " << describe(found);
        const double k = 72.0 / dpi, slack = 1.5;
        const Rect box{hit->x0 * k, hit->y0 * k, hit->x1 * k, hit->y1 * k};
        EXPECT_GE(box.x0, e.where.x0 - slack) << e.value;
        EXPECT_GE(box.y0, e.where.y0 - slack) << e.value;
        EXPECT_LE(box.x1, e.where.x1 + slack) << e.value;
        EXPECT_LE(box.y1, e.where.y1 + slack) << e.value;
        EXPECT_GT(box.width() * box.height(), 0.5 * e.where.area()) << e.value << ": box covers too little";
    }
}

TEST(Barcodes, ReadsTheSymbolsOfALabelAtPrinterResolutions) {
    // Typical air waybill numbers: all digits (set C with a set B tail when
    // odd), letters and digits, letters at both ends.
    const Rect awb_bars{30, 50, 258, 110};
    const Rect qr_box{170, 140, 250, 220};
    struct Case {
        const char* name;
        double dpi;
        std::function<void(PageSpec&)> draw;
        std::vector<Expected> expected;
    };
    const std::string url = "https://track.example.in/awb/59000007919";
    const double narrow = code128_width("59000007919", 0.55);
    // clang-format off
    const Case cases[] = {
        {"11-digit AWB, 203 dpi", 203, [&](PageSpec& p) { p.code128(awb_bars, "59000007919"); },
         {{"CODE-128", "59000007919", awb_bars}}},
        {"11-digit AWB, 300 dpi", 300, [&](PageSpec& p) { p.code128(awb_bars, "59000007919"); },
         {{"CODE-128", "59000007919", awb_bars}}},
        {"12-digit AWB, 203 dpi", 203, [&](PageSpec& p) { p.code128(awb_bars, "782154930016"); },
         {{"CODE-128", "782154930016", awb_bars}}},
        {"14-character alphanumeric AWB, 203 dpi", 203, [&](PageSpec& p) { p.code128(awb_bars, "FMPC0123456789"); },
         {{"CODE-128", "FMPC0123456789", awb_bars}}},
        {"14-character alphanumeric AWB, 300 dpi", 300, [&](PageSpec& p) { p.code128(awb_bars, "FMPC0123456789"); },
         {{"CODE-128", "FMPC0123456789", awb_bars}}},
        {"13-character postal AWB, 203 dpi", 203, [&](PageSpec& p) { p.code128(awb_bars, "EE123456785IN"); },
         {{"CODE-128", "EE123456785IN", awb_bars}}},
        {"lower case and punctuation, 203 dpi", 203, [&](PageSpec& p) { p.code128(awb_bars, "ord-7731/b x"); },
         {{"CODE-128", "ord-7731/b x", awb_bars}}},
        // About the narrowest modules that read at every sub-pixel offset at
        // 203 dpi (0.52 pt, 1.47 px, was the least in a sweep).
        {"0.55 pt modules, 203 dpi", 203, [&](PageSpec& p) { p.code128({30, 50, 30 + narrow, 110}, "59000007919"); },
         {{"CODE-128", "59000007919", {30, 50, 30 + narrow, 110}}}},
        {"QR code, 203 dpi", 203, [&](PageSpec& p) { p.qr_code(qr_box, url); }, {{"QR-Code", url, qr_box}}},
        {"QR code, 300 dpi", 300, [&](PageSpec& p) { p.qr_code(qr_box, url); }, {{"QR-Code", url, qr_box}}},
        // UTF-8 without an ECI, as most encoders write it.
        {"QR code of UTF-8 text, 203 dpi", 203, [&](PageSpec& p) { p.qr_code(qr_box, "Entrega: São Paulo, Größe M"); },
         {{"QR-Code", "Entrega: São Paulo, Größe M", qr_box}}},
        {"two Code 128 and a QR code, 203 dpi", 203,
         [&](PageSpec& p) {
             p.code128(awb_bars, "59000007919");
             p.qr_code(qr_box, url);
             p.code128({40, 300, 248, 350}, "OD432178658473219");
         },
         {{"CODE-128", "59000007919", awb_bars},
          {"QR-Code", url, qr_box},
          {"CODE-128", "OD432178658473219", {40, 300, 248, 350}}}},
        // Read by the column scans.
        {"AWB on a page turned a quarter, 203 dpi", 203,
         [&](PageSpec& p) {
             p.code128(awb_bars, "59000007919");
             p.rotate(90);
         },
         {{"CODE-128", "59000007919", {LABEL_H - 110, 30, LABEL_H - 50, 258}}}},
        {"blank label, 203 dpi", 203, [](PageSpec&) {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_found(decode_barcodes(render_label(c.draw, c.dpi)), c.expected, c.dpi);
    }
}

TEST(Barcodes, ReadsNothingFromHalfASymbolOrFromBarsThatAreNoSymbol) {
    struct Case {
        const char* name;
        std::function<void(PageSpec&)> draw;
    };
    // The crop cuts through the middle of the symbol (x = 144 of 30..258).
    const auto awb = [](PageSpec& p) { p.code128({30, 50, 258, 110}, "59000007919"); };
    // clang-format off
    const Case cases[] = {
        {"left half: start and data, no stop", [&](PageSpec& p) {
             awb(p);
             p.crop_box({0, 0, 144, LABEL_H});
         }},
        {"right half: data and stop, no start",
         [&](PageSpec& p) {
             awb(p);
             p.crop_box({144, 0, LABEL_W, LABEL_H});
         }},
        {"top half of a QR code",
         [](PageSpec& p) {
             p.qr_code({100, 100, 200, 200}, "https://track.example.in/awb/59000007919");
             p.crop_box({0, LABEL_H - 150, LABEL_W, LABEL_H});
         }},
    };
    // clang-format on
    for (const Case& c : cases)
        for (double dpi : {203.0, 300.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(dpi)) + " dpi");
            const std::vector<Barcode> found = decode_barcodes(render_label(c.draw, dpi));
            EXPECT_TRUE(found.empty()) << describe(found);
        }

    // The old stand-in barcode: bars of one to three modules, no symbology.
    for (unsigned seed = 1; seed <= 12; ++seed)
        for (double dpi : {203.0, 300.0}) {
            SCOPED_TRACE("random bars, seed " + std::to_string(seed) + " at " + std::to_string(int(dpi)) + " dpi");
            const GrayImage img = render_label([&](PageSpec& p) { p.barcode({30, 50, 258, 110}, seed); }, dpi);
            const std::vector<Barcode> found = decode_barcodes(img);
            EXPECT_TRUE(found.empty()) << describe(found);
        }
}

GrayImage filled(int w, int h, std::uint8_t value) {
    return GrayImage{w, h, w, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h), value)};
}

TEST(Barcodes, MalformedOrEmptyImagesGiveNothing) {
    GrayImage short_pixels = filled(100, 100, 255);
    short_pixels.pixels.resize(100 * 99 + 99);
    GrayImage short_stride = filled(100, 100, 255);
    short_stride.stride = 99;
    GrayImage huge_claim = filled(4, 4, 255);
    huge_claim.width = 1 << 30;
    huge_claim.stride = 1 << 30;
    huge_claim.height = 1 << 30;
    struct Case {
        const char* name;
        GrayImage img;
    };
    // clang-format off
    const Case cases[] = {
        {"0 x 0", GrayImage{}},
        {"0 x 0 with pixels", GrayImage{0, 0, 0, std::vector<std::uint8_t>(16, 0)}},
        {"white 812 x 1218 (4 x 6 in at 203 dpi)", filled(812, 1218, 255)},
        {"black 812 x 1218", filled(812, 1218, 0)},
        {"one pixel short", short_pixels},
        {"stride shorter than a row", short_stride},
        {"negative width", GrayImage{-5, 10, 10, std::vector<std::uint8_t>(100, 255)}},
        {"sizes far beyond the pixels", huge_claim},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decode_barcodes(c.img).empty());
    }
}

TEST(Barcodes, RowsWithPaddingReadLikePackedRows) {
    const GrayImage packed = render_label(
        [](PageSpec& p) {
            p.code128({30, 50, 258, 110}, "59000007919");
            p.qr_code({170, 140, 250, 220}, "AWB59000007919");
        },
        203);
    // Black padding: were it read as image, it would sit inside every row.
    GrayImage padded{packed.width, packed.height, packed.width + 13, {}};
    padded.pixels.assign(std::size_t(padded.stride) * std::size_t(padded.height), 0);
    for (int y = 0; y < packed.height; ++y)
        std::copy_n(packed.pixels.begin() + std::ptrdiff_t(y) * packed.width, packed.width,
                    padded.pixels.begin() + std::ptrdiff_t(y) * padded.stride);
    const std::vector<Barcode> want = decode_barcodes(packed);
    ASSERT_EQ(want.size(), 2u) << describe(want);
    EXPECT_EQ(decode_barcodes(padded), want);
}

TEST(Barcodes, GrayIsBt601LumaAndHonoursTheRgbStride) {
    struct Case {
        const char* name;
        std::uint8_t r, g, b;
        std::uint8_t gray;
    };
    // clang-format off
    const Case cases[] = {
        {"white", 255, 255, 255, 255}, {"black", 0, 0, 0, 0},   {"red", 255, 0, 0, 77},
        {"green", 0, 255, 0, 149},     {"blue", 0, 0, 255, 29}, {"mid grey", 128, 128, 128, 128},
    };
    // clang-format on
    // Two rows of two pixels each, rows padded by 2 bytes of junk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbImage rgb{2, 2, 8, std::vector<std::uint8_t>(16, 7)};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                std::uint8_t* px = rgb.pixels.data() + y * 8 + x * 3;
                px[0] = c.r, px[1] = c.g, px[2] = c.b;
            }
        const GrayImage g = to_gray(rgb);
        ASSERT_EQ(g.width, 2);
        ASSERT_EQ(g.height, 2);
        ASSERT_EQ(g.stride, 2);
        EXPECT_EQ(g.pixels, std::vector<std::uint8_t>(4, c.gray));
    }

    struct Bad {
        const char* name;
        RgbImage rgb;
    };
    // clang-format off
    const Bad bad[] = {
        {"0 x 0", RgbImage{}},
        {"stride shorter than a row", RgbImage{4, 2, 11, std::vector<std::uint8_t>(24, 0)}},
        {"one byte short", RgbImage{4, 2, 12, std::vector<std::uint8_t>(23, 0)}},
        {"negative height", RgbImage{4, -2, 12, std::vector<std::uint8_t>(24, 0)}},
    };
    // clang-format on
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const GrayImage g = to_gray(b.rgb);
        EXPECT_EQ(g.width, 0);
        EXPECT_EQ(g.height, 0);
        EXPECT_TRUE(g.pixels.empty());
    }
}

// The narrowest bar or module of each symbol, which the print dialog turns
// into printer dots: within a tenth of what was drawn, upright or on its
// side, down to bars of half a point.
TEST(BarcodeSizes, TheNarrowestModuleOfEachSymbolIsMeasuredAsDrawn) {
    struct Symbol {
        const char* kind;
        double module;  // points
    };
    const Symbol symbols[] = {{"code128", 0.5},        {"code128", 0.83}, {"code128", 1.5},
                              {"code128 turned", 0.9}, {"qr", 1.1},       {"qr", 2.0}};
    fixture::PdfBuilder pdf;
    const std::string awb = "AWB778899001";
    const double bars = 11 * (fixture::code128_values(awb).size() - 1) + 13;
    const int qr_side = fixture::qr_matrix("https://track.example/AWB778899001").size;
    for (const Symbol& s : symbols) {
        auto& page = pdf.add_page(595, 842);
        const std::string kind = s.kind;
        if (kind == "code128")
            page.code128({40, 100, 40 + s.module * bars, 160}, awb);
        else if (kind == "qr")
            page.qr_code({60, 100, 60 + s.module * qr_side, 100 + s.module * qr_side},
                         "https://track.example/AWB778899001");
        else  // bars lying across the page: drawn as thin wide rectangles
            for (std::size_t i = 0, y = 0; i < fixture::code128_widths(awb).size(); ++i) {
                const int w = fixture::code128_widths(awb)[i];
                if (i % 2 == 0) page.filled_rect({100, 100 + y * s.module, 160, 100 + (y + w) * s.module});
                y += std::size_t(w);
            }
    }
    const std::string path = ::testing::TempDir() + "barcode_sizes.pdf";
    pdf.save(path);
    const Document doc = Document::open(path);
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        SCOPED_TRACE(std::string(symbols[i].kind) + " " + std::to_string(symbols[i].module));
        const std::vector<BarcodeSize> found = measure_barcodes(Page(doc, int(i)));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].module_pt, symbols[i].module, symbols[i].module / 10);
        EXPECT_EQ(narrowest_module(found), found[0].module_pt);
    }
    EXPECT_FALSE(narrowest_module({}));
}

TEST(Code128Fixture, ChoosesCodeSetCForDigitRuns) {
    // Symbol values start to stop; checks worked by hand from the symbology:
    // (start + sum of position x value) mod 103.
    struct Case {
        const char* value;
        std::vector<int> symbols;
    };
    // clang-format off
    const Case cases[] = {
        // Start C, five pairs, code B for the odd last digit.
        {"59000007919", {105, 59, 0, 0, 7, 91, 100, 25, 83, 106}},
        // Letters in set B, then C for the four digits at the end.
        {"AB1234", {104, 33, 34, 99, 12, 34, 102, 106}},
        // A run of seven inside: one digit stays in B so that C gets pairs.
        {"A1234567B", {104, 33, 17, 99, 23, 45, 67, 100, 34, 99, 106}},
        // Too few digits to pay for a switch.
        {"A12B", {104, 33, 17, 18, 34, 52, 106}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fixture::code128_values(c.value), c.symbols);
    }
    EXPECT_THROW(fixture::code128_values(""), std::invalid_argument);
    EXPECT_THROW(fixture::code128_values("tab\there"), std::invalid_argument);
    EXPECT_THROW(fixture::code128_values("caf\xc3\xa9"), std::invalid_argument);
}

TEST(Code128Fixture, EveryBarPatternReadsBack) {
    // Values drawn until every pattern from 0 to 102 has been used as data
    // or as check value, and each symbol must read back as written. Start A
    // (103) is never drawn.
    std::mt19937 rng(20261215);
    const std::string alphabet = [] {
        std::string a;
        for (int c = 32; c <= 127; ++c) a += char(c);
        return a;
    }();
    std::set<int> used;
    int symbols = 0;
    while (used.size() < 103 && symbols < 400) {
        std::string value;
        const int len = 4 + int(rng() % 14);
        for (int i = 0; i < len; ++i)
            value += (rng() % 3 == 0) ? alphabet[rng() % alphabet.size()] : char('0' + rng() % 10);
        const std::vector<int> v = fixture::code128_values(value);
        std::set<int> fresh;
        for (std::size_t k = 1; k + 1 < v.size(); ++k)
            if (!used.count(v[k])) fresh.insert(v[k]);
        if (fresh.empty()) continue;
        ++symbols;
        used.insert(fresh.begin(), fresh.end());

        PdfBuilder pdf;
        pdf.add_page(400, 60).code128({20, 10, 20 + code128_width(value, 1.0), 50}, value);
        const std::vector<Barcode> found = decode_barcodes(render_gray(pdf, 203));
        ASSERT_EQ(found.size(), 1u) << "'" << value << "' read as " << describe(found);
        EXPECT_EQ(found[0].format, "CODE-128");
        EXPECT_EQ(found[0].value, value);
    }
    EXPECT_EQ(used.size(), 103u) << "after " << symbols << " symbols";
}

TEST(Concurrency, BarcodesDecodeOnTwoThreadsAtOnce) {
    // Two different labels so that crossed results would show.
    const GrayImage a = render_label(
        [](PageSpec& p) {
            p.code128({30, 50, 258, 110}, "59000007919");
            p.qr_code({170, 140, 250, 220}, "https://track.example.in/awb/59000007919");
            p.code128({40, 300, 248, 350}, "OD432178658473219");
        },
        203);
    const GrayImage b = render_label(
        [](PageSpec& p) {
            p.code128({30, 80, 258, 140}, "FMPC0123456789");
            p.qr_code({60, 200, 140, 280}, "AWB FMPC0123456789");
        },
        203);
    const std::vector<Barcode> want_a = decode_barcodes(a), want_b = decode_barcodes(b);
    ASSERT_EQ(want_a.size(), 3u) << describe(want_a);
    ASSERT_EQ(want_b.size(), 2u) << describe(want_b);

    std::atomic<int> mismatches{0};
    auto worker = [&](const GrayImage& img, const std::vector<Barcode>& want) {
        for (int round = 0; round < 10; ++round)
            if (decode_barcodes(img) != want) ++mismatches;
    };
    std::thread ta(worker, std::cref(a), std::cref(want_a));
    std::thread tb(worker, std::cref(b), std::cref(want_b));
    ta.join();
    tb.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pw
