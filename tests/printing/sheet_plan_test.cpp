// Sheet planning: where a page lands on the printable area, worked out by
// hand; the whole-pixel box the job draws into; and the same answer from
// the print dialogs' side (a page in points) and the job's side (the page's
// bitmap, turned and drawn through a recording device).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_job.h"
#include "fake_device.h"
#include "pdf/document.h"
#include "print_files.h"
#include "printers.h"
#include "sheet_plan.h"

namespace pw {
namespace {

using test::DeviceLog;
using test::DeviceScript;
using test::FakeDevice;

struct Exact {
    double x0, y0, x1, y1;
};

TEST(SheetPlan, PlacesPagesAsWorkedOutByHand) {
    struct Case {
        const char* name;
        double page_w, page_h;
        int area_w, area_h;
        bool auto_rotate, fit;
        bool turned;
        Exact exact;
        Box box;
        double used;
    };
    // A4 invoices on the office queue's printable area at 300 dpi (2379 x
    // 3408): the page is 595 / 2379 wide, so it scales by 3.998319 and is
    // 3366.58 px tall, 20.71 px below the top; whole pixels 3366 tall, 21 down.
    // clang-format off
    const Case cases[] = {
        {"4x6 label on 4x6 stock at 203 dpi", 288, 432, 812, 1218, true, true, false, {0, 0, 812, 1218},
         {0, 0, 812, 1218}, 100.0},
        {"landscape 4x6 label on 4x6 stock: turned", 432, 288, 812, 1218, true, true, true, {0, 0, 812, 1218},
         {0, 0, 812, 1218}, 100.0},
        {"A4 invoice on A4 at 300 dpi", 595, 842, 2379, 3408, true, true, false,
         {0, 20.707563, 2379, 3387.292437}, {0, 21, 2379, 3387}, 98.784767},
        {"landscape A4 invoice on A4: turned", 842, 595, 2379, 3408, true, true, true,
         {0, 20.707563, 2379, 3387.292437}, {0, 21, 2379, 3387}, 98.784767},
        {"landscape A4 invoice, turning off: shrunk to the width", 842, 595, 2379, 3408, false, true, false,
         {0, 863.438836, 2379, 2544.561164}, {0, 863, 2379, 2544}, 49.328707},
        {"A4 invoice on 4x6 stock: shrunk to the width", 595, 842, 812, 1218, true, true, false,
         {0, 34.458824, 812, 1183.541176}, {0, 34, 812, 1183}, 94.341737},
        {"square page on portrait paper: turned, a square counts as landscape", 300, 300, 2000, 3000, true, true,
         true, {0, 500, 2000, 2500}, {0, 500, 2000, 2500}, 66.666667},
        {"square page on landscape paper: as it is", 300, 300, 3000, 2000, true, true, false,
         {500, 0, 2500, 2000}, {500, 0, 2500, 2000}, 66.666667},
        {"fit off: stretched over the whole area, still turned", 842, 595, 812, 1218, true, false, true,
         {0, 0, 812, 1218}, {0, 0, 812, 1218}, 100.0},
        {"fit off, turning off", 842, 595, 812, 1218, false, false, false, {0, 0, 812, 1218}, {0, 0, 812, 1218},
         100.0},
        {"page with no area: the whole area", 0, 500, 812, 1218, true, true, false, {0, 0, 812, 1218},
         {0, 0, 812, 1218}, 100.0},
        {"area with no size: nothing used", 288, 432, 0, 0, true, true, true, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetPlan p = plan_sheet(c.page_w, c.page_h, c.area_w, c.area_h, c.auto_rotate, c.fit);
        EXPECT_EQ(p.turned, c.turned);
        EXPECT_NEAR(p.x0, c.exact.x0, 1e-5);
        EXPECT_NEAR(p.y0, c.exact.y0, 1e-5);
        EXPECT_NEAR(p.x1, c.exact.x1, 1e-5);
        EXPECT_NEAR(p.y1, c.exact.y1, 1e-5);
        EXPECT_EQ(p.box, c.box);
        EXPECT_NEAR(p.used, c.used, 1e-5);
    }
}

TEST(SheetPlan, WholePixelBoxIsTheLargestCentredBoxWithThePagesProportions) {
    struct Case {
        int sw, sh, dw, dh;
        Box box;
    };
    // clang-format off
    const Case cases[] = {
        {1200, 1800, 4800, 6600, {200, 0, 4600, 6600}},
        {1800, 1200, 4800, 6600, {0, 1700, 4800, 4900}},
        {2480, 3508, 4960, 7015, {0, 0, 4959, 7015}},  // sizes are truncated, never rounded up
        {3, 3, 10, 7, {1, 0, 8, 7}},                     // the odd pixel of margin goes right
        {0, 500, 4800, 6600, {0, 0, 4800, 6600}},
        {500, -1, 4800, 6600, {0, 0, 4800, 6600}},
        {812, 1218, 812, 1218, {0, 0, 812, 1218}},
        {100, 10, 51, 1000, {0, 497, 51, 502}},  // odd margin goes down
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(plan_sheet(c.sw, c.sh, c.dw, c.dh, /*auto_rotate=*/false, /*fit=*/true).box, c.box)
            << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
}

// A bitmap of w x h whose pixels all differ from their neighbours', so a
// turned copy never checks the same as the original.
RgbImage pattern(int w, int h) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.stride = w * 3 + 1;
    img.pixels.resize(std::size_t(img.stride) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                img.pixels[std::size_t(y) * std::size_t(img.stride) + std::size_t(x) * 3 + std::size_t(k)] =
                    std::uint8_t(x * 7 + y * 13 + k * 101);
    return img;
}

std::uint64_t checksum(const RgbImage& img) {
    return test::checksum({img.width, img.height, img.stride, img.pixels.data()});
}

struct Paper {
    int w, h;
};
constexpr Paper THERMAL_203{812, 1218};  // 4 x 6 in at 203 dpi
constexpr Paper OFFICE_300{2379, 3408};  // A4 less 12 pt margins at 300 dpi

// Every sheet the job draws: the bitmap's page turned as the plan says, into
// exactly the plan's box.
TEST(SheetPlan, JobDrawsThePlannedBoxWithThePageTurnedAsPlanned) {
    struct Case {
        const char* name;
        int bitmap_w, bitmap_h;
        Paper paper;
        bool auto_rotate, fit;
    };
    // clang-format off
    const Case cases[] = {
        {"4x6 label at 203 dpi on 4x6", 812, 1218, THERMAL_203, true, true},
        {"landscape label on 4x6", 1218, 812, THERMAL_203, true, true},
        {"A4 at 150 dpi, enlarged onto A4 at 300 dpi", 1240, 1755, OFFICE_300, true, true},
        {"landscape A4 at 150 dpi on A4: turned", 1755, 1240, OFFICE_300, true, true},
        {"A4 at 203 dpi, shrunk onto 4x6", 1679, 2375, THERMAL_203, true, true},
        {"square on portrait paper", 400, 400, THERMAL_203, true, true},
        {"square on landscape paper", 400, 400, {1218, 812}, true, true},
        {"odd margins both ways", 333, 500, {1001, 1003}, true, true},
        {"turning off", 1755, 1240, OFFICE_300, false, true},
        {"fit off", 1755, 1240, OFFICE_300, true, false},
        {"fit and turning off", 1218, 812, THERMAL_203, false, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetPlan plan = plan_sheet(c.bitmap_w, c.bitmap_h, c.paper.w, c.paper.h, c.auto_rotate, c.fit);
        const RgbImage page = pattern(c.bitmap_w, c.bitmap_h);
        auto log = std::make_shared<DeviceLog>();
        DeviceScript script;
        script.caps[HORZRES] = c.paper.w;
        script.caps[VERTRES] = c.paper.h;
        script.keep_pixels_up_to = 0;
        FakeDevice device(log, script);
        ASSERT_EQ(print_pages_on(device, {.printer = "P", .auto_rotate = c.auto_rotate, .fit = c.fit}, 1,
                                 [&](int) { return page; }),
                  1);
        ASSERT_EQ(log->sheets.size(), 1u);
        const auto& drawn = log->sheets[0];
        EXPECT_EQ(drawn.box, plan.box);
        EXPECT_EQ(drawn.width, plan.turned ? c.bitmap_h : c.bitmap_w);
        EXPECT_EQ(drawn.height, plan.turned ? c.bitmap_w : c.bitmap_h);
        EXPECT_EQ(drawn.checksum != checksum(page), plan.turned) << "turned, or drawn as it came";
    }
}

// What the print dialogs predict from a page's size in points is what the
// job does with the page's bitmap at the chosen resolution: the same turn,
// a box within the rounding of the bitmap's size, the same share of the
// paper to within half a percent (the dialogs show whole percentages).
TEST(SheetPlan, PredictionFromThePageInPointsMatchesWhatTheJobDraws) {
    struct Case {
        const char* name;
        double page_w, page_h;
        int dpi;
        Paper paper;
        bool auto_rotate, fit;
    };
    // clang-format off
    const Case cases[] = {
        {"4x6 label on the thermal at 203 dpi", 288, 432, 203, THERMAL_203, true, true},
        {"landscape 4x6 label on the thermal: turned", 432, 288, 203, THERMAL_203, true, true},
        {"A4 invoice on the office printer at 300 dpi", 595, 842, 300, OFFICE_300, true, true},
        {"landscape A4 invoice on A4: turned", 842, 595, 300, OFFICE_300, true, true},
        {"A4 invoice on the thermal at 203 dpi", 595, 842, 203, THERMAL_203, true, true},
        {"square page on portrait paper: turned", 200, 200, 203, THERMAL_203, true, true},
        {"square page on landscape paper", 200, 200, 300, {3408, 2379}, true, true},
        {"turning off", 842, 595, 300, OFFICE_300, false, true},
        {"fit off", 842, 595, 203, THERMAL_203, true, false},
    };
    // clang-format on
    test::PrintTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::PdfBuilder pdf;
        // A mark at the top-left, so a turned bitmap differs from the page's.
        pdf.add_page(c.page_w, c.page_h).filled_rect({0, 0, 30, 20});
        const std::string path = dir.save("page.pdf", pdf);
        const SheetPlan preview = plan_sheet(c.page_w, c.page_h, c.paper.w, c.paper.h, c.auto_rotate, c.fit);

        // The page as the job renders it (print_job.cpp), kept to compare.
        const Document doc = Document::open(path);
        RgbImage rendered;
        auto log = std::make_shared<DeviceLog>();
        DeviceScript script;
        script.caps[HORZRES] = c.paper.w;
        script.caps[VERTRES] = c.paper.h;
        script.keep_pixels_up_to = 0;
        FakeDevice device(log, script);
        print_pages_on(device, {.printer = "P", .auto_rotate = c.auto_rotate, .fit = c.fit}, 1, [&](int index) {
            rendered = render_page(Page(doc, index), c.dpi / 72.0);
            return rendered;
        });
        ASSERT_EQ(log->sheets.size(), 1u);
        const auto& drawn = log->sheets[0];

        const bool job_turned = drawn.checksum != checksum(rendered);
        EXPECT_EQ(job_turned, preview.turned);
        // The job's box is the plan of the bitmap it had...
        EXPECT_EQ(drawn.box,
                  plan_sheet(rendered.width, rendered.height, c.paper.w, c.paper.h, c.auto_rotate, c.fit).box);
        // ...and that bitmap is the page to within a pixel, which the fit
        // scales by the paper's pixels per bitmap pixel; whole pixels of the
        // box add one more.
        const double scale = std::max(preview.width() / drawn.width, preview.height() / drawn.height);
        const double slack = 1.0 + scale;
        EXPECT_NEAR(drawn.box.x0, preview.x0, slack);
        EXPECT_NEAR(drawn.box.y0, preview.y0, slack);
        EXPECT_NEAR(drawn.box.x1, preview.x1, slack);
        EXPECT_NEAR(drawn.box.y1, preview.y1, slack);
        const double drawn_used =
            100.0 * drawn.box.width() * drawn.box.height() / (double(c.paper.w) * double(c.paper.h));
        EXPECT_NEAR(drawn_used, preview.used, 0.5);
    }
}

}  // namespace
}  // namespace pw
