#include <gtest/gtest.h>

#include "settings.h"
#include "text_util.h"

namespace pw {
namespace {

TEST(NupCount, ReadsEveryKindOfChoice) {
    struct Case {
        std::optional<std::string> setting;
        int expected;
    };
    const Case cases[] = {
        {NUP_OFF, 1}, {NUP_AUTO, 0}, {"2", 2}, {"16", 16}, {"0", 1},
        {"-4", 1},    {"x", 1},      {std::nullopt, 1},    {" 6 ", 6}, {"4.0", 1},
    };
    for (const auto& c : cases) {
        const auto arg = c.setting ? std::optional<std::string_view>(*c.setting) : std::nullopt;
        EXPECT_EQ(nup_count(arg), c.expected) << (c.setting ? *c.setting : "<none>");
    }
}

TEST(Tables, SheetAndInvoiceChoicesFollowThePresetTable) {
    const std::vector<std::string> sheets = {"4x6 in (thermal)", "6x4 in (thermal landscape)", "A4 portrait",
                                             "A5 portrait",      "A4 landscape",               "Letter portrait",
                                             "Letter landscape"};
    EXPECT_EQ(SHEET_CHOICES, sheets);
    ASSERT_EQ(INVOICE_PAGE_CHOICES.size(), 9u);
    EXPECT_EQ(INVOICE_PAGE_CHOICES.front(), "source");
    EXPECT_EQ(INVOICE_PAGE_CHOICES.back(), "same as label");
    EXPECT_EQ(preset_size("4x6 in (thermal)"), (Size{288.0, 432.0}));
    EXPECT_EQ(preset_size("source"), std::nullopt);
    EXPECT_EQ(preset_size(MATCH_LABEL), std::nullopt);
    EXPECT_EQ(NUP_CHOICES.size(), 9u);
}

TEST(SplitConfigRecord, DefaultsAndIndependentManualCuts) {
    SplitConfig a, b;
    a.manual_cuts[0] = 300.0;
    EXPECT_TRUE(b.manual_cuts.empty());
    EXPECT_EQ(b.mode, "auto");
    EXPECT_DOUBLE_EQ(b.ratio, 0.46);
    EXPECT_DOUBLE_EQ(b.margin, 6.0);
    EXPECT_DOUBLE_EQ(b.cut_inset, 3.0);
    EXPECT_EQ(b.label_nup, NUP_OFF);
    EXPECT_EQ(b.nup_sheet, "A4 portrait");
    EXPECT_TRUE(b.tight_crop && b.make_labels && b.make_invoices && b.nup_guides);
    SplitConfig named{.mode = "gap", .ratio = 0.5};
    EXPECT_EQ(named.mode, "gap");
    EXPECT_EQ(named.invoice_page, "source");
    EXPECT_EQ(PageResult{}.note, "");
}

TEST(TextUtil, WholeNumbersAndHalfEvenRounding) {
    EXPECT_EQ(parse_whole_number(" -90 "), -90);
    EXPECT_EQ(parse_whole_number("+450"), 450);
    EXPECT_EQ(parse_whole_number("90.0"), std::nullopt);
    EXPECT_EQ(parse_whole_number(""), std::nullopt);
    EXPECT_EQ(parse_whole_number("- 5"), std::nullopt);
    EXPECT_EQ(round_half_even(88.5), 88);
    EXPECT_EQ(round_half_even(89.5), 90);
    EXPECT_EQ(round_half_even(-0.5), 0);
}

}  // namespace
}  // namespace pw
