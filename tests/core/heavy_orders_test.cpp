// The heavy benchmark pages stay what the benchmarks take them for: order
// pages that the auto detection cuts at their rule, whose label crop reads
// as the two Code 128 symbols and the QR code it shows in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis.h"
#include "base/gray_image.h"
#include "heavy_orders.h"
#include "pdf/document.h"
#include "reading/barcodes.h"
#include "reading/page_content.h"

namespace pw {
namespace {

// The rows and columns of `img` inside `r` (points), at `dpi`.
GrayImage crop(const GrayImage& img, const Rect& r, double dpi) {
    const double k = dpi / 72.0;
    const int x0 = std::max(0, int(r.x0 * k)), y0 = std::max(0, int(r.y0 * k));
    const int x1 = std::min(img.width, int(r.x1 * k)), y1 = std::min(img.height, int(r.y1 * k));
    GrayImage out{x1 - x0, y1 - y0, x1 - x0, {}};
    for (int y = y0; y < y1; ++y)
        out.pixels.insert(out.pixels.end(), img.pixels.begin() + std::ptrdiff_t(y) * img.stride + x0,
                          img.pixels.begin() + std::ptrdiff_t(y) * img.stride + x1);
    return out;
}

TEST(HeavyOrders, EveryPageCutsAtItsRuleAndItsLabelReads) {
    // Six pages: two, three and four invoice items, cash and prepaid, air
    // waybills of 11 to 14 characters, every courier.
    fixture::PdfBuilder pdf;
    const int pages = 6;
    for (int k = 1; k <= pages; ++k) fixture::draw_heavy_order(pdf.add_page(595, 842), k);
    const Document doc = Document::open_memory(pdf.bytes(), "heavy.pdf");
    ASSERT_EQ(doc.page_count(), pages);

    std::vector<std::string> awbs;
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const Page page(doc, i);
        const PageResult r = analyse_page(page, SplitConfig{}, i);
        EXPECT_EQ(r.method, Method::Line);
        EXPECT_NEAR(r.y_cut, fixture::HEAVY_RULE_Y, 0.01);
        EXPECT_TRUE(r.label_on_top);
        ASSERT_TRUE(r.label_rect.has_value());

        const double dpi = 203;
        const std::vector<Barcode> found =
            decode_barcodes(crop(to_gray(render_page(page, dpi / 72)), *r.label_rect, dpi));
        std::vector<std::string> linear, qr;
        for (const Barcode& b : found) (b.format == "QR-Code" ? qr : linear).push_back(b.value);
        ASSERT_EQ(linear.size(), 2u);
        ASSERT_EQ(qr.size(), 1u);
        // The label prints what its symbols hold, and its QR code holds the
        // air waybill of the first Code 128.
        const std::string text = PageContent(page).text_in(*r.label_rect);
        for (const std::string& v : linear) EXPECT_NE(text.find(v), std::string::npos) << v;
        EXPECT_NE(std::find(linear.begin(), linear.end(), qr[0]), linear.end()) << qr[0];
        awbs.push_back(qr[0]);
    }
    std::sort(awbs.begin(), awbs.end());
    EXPECT_EQ(std::unique(awbs.begin(), awbs.end()), awbs.end()) << "pages share an air waybill";
}

}  // namespace
}  // namespace pw
