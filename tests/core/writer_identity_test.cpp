// The outputs of a split draw, pixel for pixel, what the same split draws
// when written the reference way (every form decoded and stored plain,
// nothing shared by content, contents cleaned and equal objects merged at the
// save), and stay within 1.15 times the size of their input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "heavy_orders.h"
#include "hostile.h"
#include "named.h"
#include "orders.h"
#include "output_checks.h"
#include "turned_page.h"

namespace pw {
namespace {

using namespace pw::testing;

// Order pages of every kind the writer meets: plain, turned and offset,
// cropped, with images, label below, heavy with real barcodes.
void write_varied(const std::string& path) {
    fixture::PdfBuilder pdf;
    int n = 0;
    for (int degrees : {0, 90, 180, 270}) {
        fixture::OrderSpec order;
        order.number = ++n;
        order.label_on_top = degrees != 180;
        auto& page = fixture::add_turned_page(pdf, 595, 842, degrees, degrees == 90 ? Point{100, 50} : Point{});
        fixture::draw_order(page, order);
        page.image({400, 560, 560, 640}, 16, 8);
    }
    fixture::OrderSpec cropped;
    cropped.number = ++n;
    fixture::add_order_page(pdf, cropped).crop_box({10, 20, 585, 822}).filled_rect({480, 700, 560, 720}, 0.3);
    fixture::OrderSpec no_rule;
    no_rule.number = ++n;
    no_rule.with_rule = false;
    fixture::add_order_page(pdf, no_rule);
    for (int k = 1; k <= 2; ++k) fixture::draw_heavy_order(pdf.add_page(595, 842), k);
    pdf.save(path);
}

struct Case {
    std::string name;
    SplitConfig cfg;
    bool combine;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"defaults, merged", SplitConfig{}, true});
    SplitConfig thermal;
    thermal.label_page = page_named("4x6 in (thermal)");
    thermal.label_rotate = turn_named("auto");
    thermal.invoice_nup = Tiling::autofit();
    out.push_back({"thermal labels, invoices tiled", thermal, true});
    SplitConfig a5;
    a5.label_page = page_named("A5 portrait");
    a5.label_nup = Tiling::per_sheet(4);
    a5.invoice_page = PageChoice::match_label();
    out.push_back({"A5 labels four a sheet, invoices the same size, per input", a5, false});
    SplitConfig whole;
    whole.tight_crop = false;
    whole.label_rotate = turn_named("90");
    whole.invoice_rotate = turn_named("270");
    whole.label_nup = Tiling::per_sheet(2);
    whole.nup_guides = false;
    out.push_back({"whole halves turned, two labels a sheet", whole, true});
    return out;
}

// Pixels of `a` and `b` that differ in any channel.
long differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* p = &a.pixels[std::size_t(y) * a.stride + std::size_t(x) * 3];
            const unsigned char* q = &b.pixels[std::size_t(y) * b.stride + std::size_t(x) * 3];
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++n;
        }
    return n;
}

TEST(WriterIdentity, OutputsDrawWhatTheReferenceWayOfWritingDraws) {
    TempDir dir;
    const std::string varied = dir / "varied.pdf";
    write_varied(varied);
    const std::vector<std::string> inputs = {varied, std::string(PW_SOURCE_DIR) + "/examples/sample-orders.pdf",
                                             std::string(PW_SOURCE_DIR) + "/examples/sample-label-below.pdf"};
    std::uintmax_t all_inputs = 0;
    for (const auto& in : inputs) all_inputs += fs::file_size(in);

    int pages_compared = 0;
    const std::vector<Case> all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        SCOPED_TRACE(c.name);
        const std::string fast = dir / ("fast-" + std::to_string(i));
        const std::string slow = fast + "-reference";
        const BatchSplit got = split_many(SplitRun{inputs, fast, c.cfg, c.combine, {}});
        SplitRun reference{inputs, slow, c.cfg, c.combine, {}};
        reference.writer.reference = true;
        const BatchSplit want = split_many(reference);
        EXPECT_EQ(got.labels, want.labels);
        EXPECT_EQ(got.invoices, want.invoices);
        EXPECT_EQ(got.orders, want.orders);
        ASSERT_EQ(got.written.size(), want.written.size());
        ASSERT_FALSE(want.written.empty());
        for (std::size_t k = 0; k < want.written.size(); ++k) {
            const std::string name = fs::path(want.written[k]).filename().string();
            SCOPED_TRACE(name);
            ASSERT_EQ(fs::path(got.written[k]).filename().string(), name);
            const Document a = Document::open(got.written[k]);
            const Document b = Document::open(want.written[k]);
            ASSERT_EQ(a.page_count(), b.page_count());
            for (int p = 0; p < a.page_count(); ++p) {
                const Page pa(a, p), pb(b, p);
                EXPECT_EQ(pa.rect(), pb.rect()) << "page " << p + 1;
                const RgbImage ia = render_page(pa, 1.5), ib = render_page(pb, 1.5);
                EXPECT_GT(dark_pixels(ia), 500) << "page " << p + 1;
                EXPECT_EQ(differing(ia, ib), 0) << "page " << p + 1;
                ++pages_compared;
            }
            // A merged output against all inputs together, one per input
            // against its own.
            std::uintmax_t input = all_inputs;
            if (!c.combine)
                for (const auto& in : inputs)
                    if (name.rfind(fs::path(in).stem().string() + "_", 0) == 0) input = fs::file_size(in);
            EXPECT_LE(double(fs::file_size(got.written[k])), 1.15 * double(input));
        }
    }
    EXPECT_GT(pages_compared, 60);
}

// The files whose fonts once met renumbered or damaged documents' fonts in
// MuPDF's store while outputs were cleaned at the save (the merged split hung,
// or wrote past a table's end), split through the real save: merged, twice
// on one thread so the second run meets what the first left in the store, and
// per input. Run under AddressSanitizer by `make test-sanitize`.
TEST(WriterIdentity, FilesThatOnceBrokeTheSaveSplitAndReadBack) {
    TempDir dir;
    const std::string regression =
        std::string(PW_TEST_DATA_DIR) + "/fuzz-regressions/self-drawing-pages-node-split.pdf";
    const std::string orders = dir / "orders.pdf";
    fixture::orders_document(3, true, true).save(orders);
    const std::string recursive = dir / "recursive.pdf";
    fixture::write_file(recursive, fixture::recursive_form_pdf());
    const std::string giant = dir / "giant.pdf";
    fixture::write_file(giant, fixture::giant_page_pdf());
    const std::vector<std::string> inputs = {regression, orders, recursive, giant, regression, orders};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const std::string out = dir / ("merged-" + std::to_string(round));
        const BatchSplit b = split_many(SplitRun{inputs, out, SplitConfig{}, true, {}});
        ASSERT_EQ(b.written.size(), 2u);
        EXPECT_EQ(Document::open(b.written[0]).page_count(), b.labels);
        EXPECT_EQ(Document::open(b.written[1]).page_count(), b.invoices);
        EXPECT_GE(b.labels, 9);
        for (const std::string& path : b.written) {
            const Document doc = Document::open(path);
            for (int p = 0; p < doc.page_count(); ++p) EXPECT_GT(render_page(Page(doc, p), 0.5).width, 0);
        }
    }
    const BatchSplit per = split_many(SplitRun{inputs, dir / "per-input", SplitConfig{}, false, {}});
    EXPECT_GE(per.written.size(), 8u);
    for (const std::string& path : per.written) EXPECT_GT(Document::open(path).page_count(), 0) << path;
}

}  // namespace
}  // namespace pw
