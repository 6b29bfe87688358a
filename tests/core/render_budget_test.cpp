// Every bitmap of the program (preview, viewer, print dialog preview, print
// job) comes from render_page, which refuses pages beyond the pixel budget
// and holds the page in one buffer only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "../cli/isolated_run.h"
#include "base/errors.h"
#include "hostile.h"
#include "pdf/document.h"
#include "pdf_builder.h"

namespace pw {
namespace {

long own_peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(RenderBudget, PrintResolutionsFitAndAGiantPageIsRefusedWithItsNameAndSize) {
    fixture::PdfBuilder pdf;
    pdf.add_page(595, 842).text(40, 80, "Tax Invoice");
    const auto a4_bytes = pdf.bytes();
    const Document a4 = Document::open_memory(a4_bytes, "a4.pdf");
    // The dialogs print at up to 600 dpi, the command line at up to 1200.
    for (int dpi : {600, 1200}) {
        const double px = (595.0 * dpi / 72) * (842.0 * dpi / 72);
        EXPECT_LT(px, double(RENDER_PIXEL_BUDGET)) << dpi << " dpi";
    }
    const RgbImage img = render_page(Page(a4, 0), 600 / 72.0);
    EXPECT_NEAR(img.width, 4959, 2);
    EXPECT_NEAR(img.height, 7017, 2);
    EXPECT_EQ(img.pixels.size(), std::size_t(img.stride) * std::size_t(img.height));

    const auto giant_bytes = fixture::giant_page_pdf();
    const Document giant = Document::open_memory(giant_bytes, "giant.pdf");
    const Page page(giant, 0);
    try {
        render_page(page, 300 / 72.0);
        FAIL() << "a 60000 x 60000 bitmap was drawn";
    } catch (const Error& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("giant.pdf: page 1 is too large to draw", 0), 0u) << m;
        EXPECT_NE(m.find("60001 x 60001 pixels"), std::string::npos) << m;
        EXPECT_NE(m.find("at most 150 million"), std::string::npos) << m;
    }
    // The preview and the viewer draw it at their own, small scale.
    const RgbImage small = render_page(page, 800.0 / 14400);
    EXPECT_EQ(small.width, 800);
}

TEST(RenderBudget, APageIsHeldOnceWhileItIsDrawn) {
    if (testing::UNDER_SANITIZER) GTEST_SKIP() << "peak memory means nothing under a sanitizer";
    fixture::PdfBuilder pdf;
    pdf.add_page(595, 842).text(40, 80, "Ship To");
    const auto bytes = pdf.bytes();
    const double bitmap_kb = (595.0 * 600 / 72) * (842.0 * 600 / 72) * 3 / 1024;  // about 102 MB
    const std::string dir = ::testing::TempDir();
    const testing::Isolated o = testing::run_isolated(
        [&] {
            const Document doc = Document::open_memory(bytes, "a4.pdf");
            const Page page(doc, 0);
            render_page(page, 0.5);  // the library warmed up
            const long before = own_peak_kb();
            const RgbImage img = render_page(page, 600 / 72.0);
            std::printf("%ld\n", own_peak_kb() - before);
            return img.width > 0 ? 0 : 1;
        },
        dir);
    ASSERT_EQ(o.code, 0) << o.err;
    const long grew_kb = std::stol(o.out);
    std::printf("[ figures  ] A4 at 600 dpi: bitmap %.0f MB, peak grew %.0f MB\n", bitmap_kb / 1024, grew_kb / 1024.0);
    // One bitmap and change; drawing into a pixmap and copying it out took two.
    EXPECT_LT(grew_kb, bitmap_kb * 1.3);
    EXPECT_GT(grew_kb, bitmap_kb * 0.9);
}

}  // namespace
}  // namespace pw
