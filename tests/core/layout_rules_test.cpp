#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "named.h"
#include "settings.h"
#include "writing/layout_rules.h"

namespace pw {
namespace {

void expect_rect_near(const Rect& got, const Rect& want, double tol = 0.01) {
    EXPECT_NEAR(got.x0, want.x0, tol);
    EXPECT_NEAR(got.y0, want.y0, tol);
    EXPECT_NEAR(got.x1, want.x1, tol);
    EXPECT_NEAR(got.y1, want.y1, tol);
}

const Rect LABEL{0, 0, 280, 400};       // portrait label crop
const Rect INVOICE{10, 400, 585, 780};  // 575 x 380 landscape invoice crop
const Rect SQUARE{0, 0, 300, 300};
const Size THERMAL{288, 432};
const Size SQUARE_PAGE{500, 500};

TEST(RotationRule, FixedTurnsIgnoreTheTarget) {
    const std::pair<Rotation, int> cases[] = {
        {Rotation::R0, 0}, {Rotation::R90, 90}, {Rotation::R180, 180}, {Rotation::R270, 270}};
    for (const auto& [setting, angle] : cases) {
        SCOPED_TRACE(angle);
        EXPECT_EQ(_resolve_rotation(setting, INVOICE, THERMAL), angle);
        EXPECT_EQ(_resolve_rotation(setting, LABEL, std::nullopt), angle);
    }
}

TEST(RotationRule, OnlyTheListedTurnsAreNamesOfATurn) {
    // What used to be read leniently ("450" as 90, "x" as 0) is now refused
    // where it is typed, so no text can turn a crop by surprise.
    const std::pair<const char*, std::optional<Rotation>> cases[] = {
        {"0", Rotation::R0},      {"90", Rotation::R90},    {"180", Rotation::R180}, {"270", Rotation::R270},
        {"auto", Rotation::Auto}, {"AUTO", Rotation::Auto}, {"-90", std::nullopt},   {"450", std::nullopt},
        {" +90 ", std::nullopt},  {"90.0", std::nullopt},   {"", std::nullopt},      {"x", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(from_cli<Rotation>(text), want) << text;
}

TEST(RotationRule, AutoTurnsOnlyWhenOrientationsDiffer) {
    struct Case {
        const char* what;
        Rect clip;
        std::optional<Size> target;
        int angle;
    };
    const Case cases[] = {
        {"no target", INVOICE, std::nullopt, 0},
        {"landscape crop on portrait page", INVOICE, THERMAL, 90},
        {"portrait crop on portrait page", LABEL, THERMAL, 0},
        {"portrait crop on landscape page", LABEL, Size{432, 288}, 90},
        {"square crop on portrait page", SQUARE, THERMAL, 90},
        {"landscape crop on square page", INVOICE, SQUARE_PAGE, 0},
        {"portrait crop on square page", LABEL, SQUARE_PAGE, 90},
        {"square crop on square page", SQUARE, SQUARE_PAGE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_resolve_rotation(Rotation::Auto, c.clip, c.target), c.angle);
    }
}

TEST(FitRule, LargestCentredBoxOfTheCropsProportions) {
    struct Case {
        const char* what;
        double w, h;
        Rect target, box;
    };
    const Case cases[] = {
        // The turned 575 x 380 invoice on a 4x6 in page: scale 0.7513.
        {"turned invoice on 4x6", 380, 575, {0, 0, 288, 432}, {1.2522, 0, 286.7478, 432}},
        // The same invoice on its 280 x 400 label's page: scale 0.6957.
        {"turned invoice on label size", 380, 575, {0, 0, 280, 400}, {7.8261, 0, 272.1739, 400}},
        // Small crops are enlarged, not only large ones shrunk.
        {"enlarged into a cell", 250, 180, {14, 14, 581, 828}, {14, 216.88, 581, 625.12}},
        {"offset target", 100, 100, {100, 50, 300, 450}, {100, 150, 300, 350}},
        {"no width", 0, 100, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"negative height", 10, -5, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_rect_near(_fit(c.w, c.h, c.target), c.box);
    }
}

TEST(OutputSize, PresetSizeElseTheTurnedCropSize) {
    struct Case {
        Rect clip;
        const char* preset;
        const char* rotate;
        Size size;
    };
    const Case cases[] = {
        {LABEL, "source", "0", {280, 400}},
        {LABEL, "source", "90", {400, 280}},
        {LABEL, "source", "270", {400, 280}},
        {LABEL, "source", "180", {280, 400}},
        {INVOICE, "source", "auto", {575, 380}},  // no target, so no turn
        {INVOICE, "4x6 in (thermal)", "0", {288, 432}},
        {INVOICE, "4x6 in (thermal)", "90", {288, 432}},
        {INVOICE, "4x6 in (thermal)", "auto", {288, 432}},
        {LABEL, "A5 portrait", "270", {420, 595}},
        {LABEL, "Letter landscape", "0", {792, 612}},
        {LABEL, "same as label", "0", {280, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " / " + c.rotate);
        EXPECT_EQ(output_size(c.clip, testing::page_named(c.preset), testing::turn_named(c.rotate)), c.size);
    }
}

TEST(BestGrid, AutomaticCountTableForA250x180CropOnA4) {
    struct Row {
        int n, rows, cols;
        double scale;
    };
    const Row table[] = {
        {1, 1, 1, 2.268}, {2, 2, 1, 2.239}, {3, 3, 1, 1.478}, {4, 2, 2, 1.118},
        {5, 5, 1, 0.869}, {6, 3, 2, 1.118}, {7, 7, 1, 0.608}, {8, 4, 2, 1.097},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.n);
        const auto a = _best_grid(r.n, 250, 180, 595, 842, 14, 8);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->rows, r.rows);
        EXPECT_EQ(a->cols, r.cols);
        EXPECT_NEAR(a->scale, r.scale, 0.001);
    }
    for (int n = 9; n <= 16; ++n) {
        const auto a = _best_grid(n, 250, 180, 595, 842, 14, 8);
        ASSERT_TRUE(a);
        EXPECT_LT(a->scale, 1.0) << n;
    }
}

TEST(BestGrid, TurningAndEdgeCases) {
    // Landscape 380 x 270 on A4: unturned, 2 per sheet stack vertically ...
    auto two = _best_grid(2, 380, 270, 595, 842, 14, 8);
    ASSERT_TRUE(two);
    EXPECT_EQ((Arrangement{2, 1, two->scale}), *two);
    EXPECT_NEAR(two->scale, 1.492, 0.001);
    // ... unturned 4 do not fit at full size, turned they do, in 2 x 2.
    auto four = _best_grid(4, 380, 270, 595, 842, 14, 8);
    ASSERT_TRUE(four);
    EXPECT_LT(four->scale, 1.0);
    auto four_turned = _best_grid(4, 380, 270, 595, 842, 14, 8, true);
    ASSERT_TRUE(four_turned);
    EXPECT_EQ(four_turned->rows, 2);
    EXPECT_EQ(four_turned->cols, 2);
    EXPECT_NEAR(four_turned->scale, 1.035, 0.001);

    // Fixed 9 shrinks the 250 x 180 crop into 3 x 3.
    auto nine = _best_grid(9, 250, 180, 595, 842, 14, 8);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->rows, 3);
    EXPECT_EQ(nine->cols, 3);
    EXPECT_NEAR(nine->scale, 0.735, 0.001);

    // A prime count has only the single column and the single row; a tall
    // crop prefers the single row.
    auto seven = _best_grid(7, 20, 400, 595, 842, 14, 8);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->rows, 1);
    EXPECT_EQ(seven->cols, 7);

    // Equal scales keep the arrangement with fewer columns.
    auto tie = _best_grid(2, 100, 100, 400, 400, 0, 0);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->cols, 1);

    EXPECT_FALSE(_best_grid(0, 250, 180, 595, 842, 14, 8));
    EXPECT_FALSE(_best_grid(-3, 250, 180, 595, 842, 14, 8));
    // Cells of 1 pt or less are skipped: on a 40 x 40 sheet with margin 14
    // only 12 pt are usable: 6 cells across are 2 pt wide, 12 would be 1 pt.
    auto six = _best_grid(6, 10, 10, 40, 40, 14, 0);
    ASSERT_TRUE(six);
    EXPECT_FALSE(_best_grid(144, 10, 10, 40, 40, 14, 0)) << "every arrangement has a cell of 1 pt or less";
}

}  // namespace
}  // namespace pw
