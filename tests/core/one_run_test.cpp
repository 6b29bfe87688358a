// One run of a page's contents feeds both the text and the drawings. Every
// page here must read exactly as it does with a run of its own for each,
// whether the shared run vouched for itself or the page fell back; and the
// engine's phrase search must find exactly what MuPDF's own search finds.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysis_pages.h"
#include "detection/detection.h"
#include "hand_pdf.h"
#include "heavy_orders.h"
#include "hostile.h"
#include "orders.h"
#include "pdf/doc_handles.h"
#include "reading/page_content.h"
#include "reading/recording_device.h"
#include "reading/text_search.h"
#include "turned_page.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using testing::hand_pdf;
using testing::hand_stream;

// Whether the shared run must have been kept for every page of a source.
enum class Kept { Yes, No, Either };

struct Source {
    std::string name;
    std::vector<unsigned char> bytes;
    Kept kept;
};

const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string ONE_KID = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const std::string TEXT_AROUND = "BT /F1 12 Tf 40 780 Td (Ship To Priya) Tj ET\n20 430 m 575 430 l S\n";
const std::string TEXT_AFTER = "\nBT /F1 12 Tf 40 300 Td (Tax Invoice 42) Tj ET\n";

// An image drawn under a soft mask whose group holds text: a run of the text
// device alone skips the image and never runs the mask.
std::vector<unsigned char> soft_mask_pdf() {
    return hand_pdf({
        CATALOG,
        ONE_KID,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Im 6 0 R >> /ExtGState << /G1 << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity "
        "/G 7 0 R >> >> >> >> >>",
        hand_stream("", TEXT_AROUND + "q /G1 gs 200 0 0 100 40 500 cm /Im Do Q" + TEXT_AFTER),
        HELVETICA,
        hand_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string("\x10\x80\xf0\x40", 4)),
        hand_stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Group << /S /Transparency /CS /DeviceGray >> "
                    "/Resources << /Font << /F1 5 0 R >> >>",
                    "BT /F1 20 Tf 40 520 Td (MASKTEXT) Tj ET 1 g 30 480 300 20 re f"),
    });
}

// A stencil mask filled with a tiling pattern that prints text.
std::vector<unsigned char> pattern_stencil_pdf() {
    return hand_pdf({
        CATALOG,
        ONE_KID,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /M 6 0 R >> /Pattern << /P1 7 0 R >> >> >>",
        hand_stream("", TEXT_AROUND + "q /Pattern cs /P1 scn 200 0 0 100 40 500 cm /M Do Q" + TEXT_AFTER),
        HELVETICA,
        hand_stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1",
                    std::string("\xaa\x55", 2)),
        hand_stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 60 30] /XStep 60 /YStep 30 "
                    "/Resources << /Font << /F1 5 0 R >> >>",
                    "BT /F1 8 Tf 2 10 Td (PATTEXT) Tj ET"),
    });
}

// A logo with an alpha channel (an image with a soft mask image of its own),
// and an image shown in the middle of a text object.
std::vector<unsigned char> alpha_and_inline_pdf() {
    return hand_pdf({
        CATALOG,
        ONE_KID,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /Logo 6 0 R /Im 8 0 R >> >> >>",
        hand_stream("", TEXT_AROUND + "q 120 0 0 60 400 740 cm /Logo Do Q\n" +
                            "BT /F1 12 Tf 40 600 Td (Before) Tj /Im Do ( After) Tj 0 -14 Td (Next line) Tj ET" +
                            TEXT_AFTER),
        HELVETICA,
        hand_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/SMask 7 0 R",
                    std::string("\xff\x00\x00\x00\x00\xff", 6)),
        hand_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string("\xff\x40", 2)),
        hand_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string("\x80", 1)),
    });
}

std::vector<unsigned char> file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<Source> sources() {
    std::vector<Source> out;
    out.push_back({"orders", fixture::orders_document(4).bytes(), Kept::Yes});
    out.push_back({"orders, invoice on top, no rule", fixture::orders_document(3, false, false).bytes(), Kept::Yes});
    {
        fixture::PdfBuilder pdf;
        for (int k = 1; k <= 3; ++k) fixture::draw_heavy_order(pdf.add_page(595, 842), k);
        out.push_back({"heavy", pdf.bytes(), Kept::Yes});
    }
    {
        fixture::PdfBuilder pdf;
        int n = 0;
        for (int degrees : {0, 90, 180, 270})
            for (Point origin : {Point{0, 0}, Point{100, 50}}) {
                fixture::OrderSpec order;
                order.number = ++n;
                order.label_on_top = n % 2 == 1;
                fixture::draw_order(fixture::add_turned_page(pdf, 595, 842, degrees, origin), order);
            }
        fixture::OrderSpec order;
        auto& cropped = fixture::add_order_page(pdf, order);
        cropped.crop_box({10, 20, 585, 822}).image({400, 560, 560, 640}, 16, 8);
        out.push_back({"turned, offset and cropped", pdf.bytes(), Kept::Yes});
    }
    for (const char* sample : {"sample-orders.pdf", "sample-label-below.pdf"})
        out.push_back({sample, file_bytes(fs::path(PW_SOURCE_DIR) / "examples" / sample), Kept::Yes});
    out.push_back({"logo with alpha, image inside text", alpha_and_inline_pdf(), Kept::Yes});
    out.push_back({"soft mask with text", soft_mask_pdf(), Kept::No});
    out.push_back({"pattern-filled stencil", pattern_stencil_pdf(), Kept::No});
    // MuPDF 1.25 refuses it only when it is drawn: a reading runs clean.
    out.push_back({"image MuPDF refuses", testing::absurd_image_pdf(), Kept::Yes});
    for (auto& c : fixture::hostile_corpus()) out.push_back({"hostile " + c.name, std::move(c.bytes), Kept::Either});
    const fs::path regressions = fs::path(PW_TEST_DATA_DIR) / "fuzz-regressions";
    for (const auto& e : fs::directory_iterator(regressions))
        if (e.path().extension() == ".pdf")
            out.push_back({"fuzz " + e.path().filename().string(), file_bytes(e.path()), Kept::Either});
    return out;
}

// Phrases the analysis searches, and a few that MuPDF's comparison treats in
// its own ways (case, runs of white space, full-width and non-breaking forms).
// clang-format off
const std::vector<std::string> PHRASES = {
    "tax invoice", "bill of supply", "invoice no", "invoice number", "ship to", "TAX  INVOICE",
    "Tax\tInvoice", "\xef\xbc\xb4\xef\xbc\xa1\xef\xbc\xb8",  // full-width "TAX"
    "tax\xc2\xa0invoice", "a", "e", "0", "order", "maskt", "pattext", "before after",
};
// clang-format on

std::string describe(const Rect& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," + std::to_string(r.y1);
}

// Everything one reading of a page gives, flattened for comparison. Text is
// read first, as the analysis does.
std::vector<std::string> everything(const PageContent& c) {
    std::vector<std::string> out;
    try {
        for (const TextBlock& b : c.text_blocks()) out.push_back("block " + describe(b.bbox) + " " + b.text);
    } catch (const Error& e) {
        out.push_back(std::string("text fails: ") + e.what());
    }
    const Rect r = c.rect();
    for (const Rect& probe : {r, Rect{r.x0, r.y0, r.x1, r.y0 + r.height() / 2}, Rect{r.x0, r.y0 + 400, r.x1, r.y1}}) {
        try {
            out.push_back("in " + describe(probe) + ": " + c.text_in(probe));
        } catch (const Error& e) {
            out.push_back(std::string("text_in fails: ") + e.what());
        }
    }
    for (const std::string& p : PHRASES)
        for (const Rect& h : c.search(p)) out.push_back("hit " + p + " " + describe(h));
    const Graphics& g = c.graphics();
    out.push_back(g.ok ? "graphics ok" : "graphics unfinished");
    for (const Rect& i : g.images) out.push_back("image " + describe(i));
    for (const Drawing& d : g.drawings)
        out.push_back("drawing " + describe(d.bbox) + " " + std::to_string(d.first_line) + "+" +
                      std::to_string(d.line_count));
    for (const LineItem& l : g.lines) out.push_back("line " + describe({l.p1.x, l.p1.y, l.p2.x, l.p2.y}));
    return out;
}

std::vector<SplitConfig> configs() {
    std::vector<SplitConfig> out(4);
    out[1].mode = DetectionMode::Gap;
    out[2].label_position = LabelPosition::Bottom;
    out[2].tight_crop = false;
    out[3].mode = DetectionMode::Anchor;
    out[3].margin = 0;
    return out;
}

TEST(OneRun, EveryPageReadsAsWithARunOfItsOwnForTextAndDrawings) {
    int pages = 0, kept = 0;
    for (const Source& s : sources()) {
        SCOPED_TRACE(s.name);
        std::optional<Document> doc;
        try {
            doc.emplace(Document::open_memory(s.bytes, s.name));
        } catch (const Error&) {
            ASSERT_EQ(s.kept, Kept::Either) << "only hostile files may fail to open";
            continue;
        }
        for (int i = 0; i < doc->page_count(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            std::optional<Page> page;
            try {
                page.emplace(*doc, i);
            } catch (const Error&) {
                continue;
            }
            const PageContent separate(*page, Runs::Separate);
            const std::vector<std::string> want = everything(separate);
            const PageContent shared(*page, Runs::Shared);
            EXPECT_EQ(everything(shared), want);
            EXPECT_FALSE(separate.read_in_one_run());
            if (s.kept == Kept::Yes) {
                EXPECT_TRUE(shared.read_in_one_run());
            } else if (s.kept == Kept::No) {
                EXPECT_FALSE(shared.read_in_one_run());
            }

            // The drawings asked for first, as detection's own tests do.
            const PageContent drawings_first(*page, Runs::Shared);
            const Graphics& g = drawings_first.graphics();
            const PageContent drawings_first_separate(*page, Runs::Separate);
            EXPECT_EQ(g.drawings.size(), drawings_first_separate.graphics().drawings.size());
            EXPECT_EQ(everything(drawings_first), everything(drawings_first_separate));

            for (const SplitConfig& cfg : configs()) {
                std::optional<PageResult> got, expected;
                std::string got_error, expected_error;
                try {
                    got = analyse_page(PageContent(*page, Runs::Shared), cfg, i);
                } catch (const Error& e) {
                    got_error = e.what();
                }
                try {
                    expected = analyse_page(PageContent(*page, Runs::Separate), cfg, i);
                } catch (const Error& e) {
                    expected_error = e.what();
                }
                EXPECT_EQ(got, expected);
                EXPECT_EQ(got_error, expected_error);
            }
            ++pages;
            kept += shared.read_in_one_run() ? 1 : 0;
        }
    }
    EXPECT_GT(pages, 40);
    EXPECT_GT(kept, 30);
}

// MuPDF's own search over the page's structured text, as the analysis read it
// before it searched by itself.
std::vector<Rect> mupdf_search(const Page& page, const std::string& phrase) {
    std::vector<Rect> hits;
    fz_page* p = mu::handle(page);
    std::vector<fz_quad> quads(65536);
    int n = 0;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_stext_page* st = nullptr;
        fz_var(st);
        fz_try(c) {
            fz_stext_options opts{};
            opts.flags = FZ_STEXT_MEDIABOX_CLIP;
            st = fz_new_stext_page_from_page(c, p, &opts);
            n = fz_search_stext_page(c, st, phrase.c_str(), nullptr, quads.data(), int(quads.size()));
        }
        fz_always(c) { fz_drop_stext_page(c, st); }
        fz_catch(c) { fz_rethrow(c); }
    });
    for (int i = 0; i < n; ++i) hits.push_back(mu::to_rect(fz_rect_from_quad(quads[std::size_t(i)])));
    return hits;
}

TEST(OneRun, TheSearchFindsWhatMuPdfsOwnFinds) {
    std::mt19937 rng(20261215);
    int compared = 0, found = 0;
    for (const Source& s : sources()) {
        if (s.kept == Kept::Either) continue;
        SCOPED_TRACE(s.name);
        const Document doc = Document::open_memory(s.bytes, s.name);
        for (int i = 0; i < doc.page_count(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Page page(doc, i);
            const PageContent content(page);
            // Pieces of the page's own text, also across line and block ends,
            // in other letter cases.
            std::string all;
            for (const TextBlock& b : content.text_blocks()) all += b.text + "\n\n";
            std::vector<std::string> phrases = PHRASES;
            for (int k = 0; k < 40 && all.size() > 2; ++k) {
                const std::size_t at = rng() % (all.size() - 1);
                std::string piece = all.substr(at, 1 + rng() % 14);
                // MuPDF reads past the end of the text for a phrase that ends
                // in white space: what it then finds is not defined.
                while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.pop_back();
                if (piece.empty()) continue;
                if (k % 3 == 1)
                    for (char& ch : piece) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                if (k % 5 == 2) piece = " " + piece;
                phrases.push_back(piece);
            }
            for (const std::string& p : phrases) {
                const std::vector<Rect> want = mupdf_search(page, p);
                EXPECT_EQ(content.search(p), want) << "\"" << p << "\"";
                ++compared;
                found += want.empty() ? 0 : 1;
            }
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(found, 500);
}

}  // namespace
}  // namespace pw
