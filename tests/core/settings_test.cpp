/*
 * Pins the choices a user can make to literal expectations: tiling counts, page sizes, the default
 * split settings, and the names the enums carry on screen, on the command line and in JSON. Most
 * tests walk a table of cases and stream the case's text into the failure message, so a broken row
 * names itself. For the enums, expect_round_trips walks name_table and sends the names back
 * through their parsers. Lists are compared in order, so reordering or renaming a choice breaks
 * these tests as surely as removing one.
 */
#include <gtest/gtest.h>

#include "base/text_util.h"
#include "page_result.h"
#include "settings.h"

namespace pw {
namespace {

// The result is a number of pages per sheet, with 0 standing for automatic. Text that is no usable
// count falls back to 1 instead of failing: "0", "-4", "x", "4.0" and a missing setting all give
// 1, while " 6 " is read as 6 despite its blanks.
TEST(NupCount, ReadsEveryKindOfChoice) {
    struct Case {
        std::optional<std::string> setting;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {NUP_OFF, 1}, {NUP_AUTO, 0}, {"2", 2}, {"16", 16}, {"0", 1},
        {"-4", 1},    {"x", 1},      {std::nullopt, 1},    {" 6 ", 6}, {"4.0", 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The view points into the string held by the case, which lives until the loop ends, so
        // nothing dangles during the call.
        const auto arg = c.setting ? std::optional<std::string_view>(*c.setting) : std::nullopt;
        EXPECT_EQ(nup_count(arg), c.expected) << (c.setting ? *c.setting : "<none>");
    }
}

TEST(Tables, SheetAndInvoiceChoicesFollowThePresetTable) {
    const std::vector<std::string> sheets = {"4x6 in (thermal)", "6x4 in (thermal landscape)",
                                             "A4 portrait",      "A5 portrait",
                                             "A4 landscape",     "Letter portrait",
                                             "Letter landscape"};
    EXPECT_EQ(SHEET_CHOICES, sheets);
    // Nine entries leave room for seven between the two ends checked below, as many as the sheet
    // list has.
    ASSERT_EQ(INVOICE_PAGE_CHOICES.size(), 9u);
    EXPECT_EQ(INVOICE_PAGE_CHOICES.front(), "source");
    EXPECT_EQ(INVOICE_PAGE_CHOICES.back(), "same as label");
    // Sizes are in points, 72 to the inch: 4 x 72 = 288 and 6 x 72 = 432.
    EXPECT_EQ(preset_size("4x6 in (thermal)"), (Size{288.0, 432.0}));
    // These two choices take their size from the page or label at hand, so the table has no fixed
    // size to give.
    EXPECT_EQ(preset_size("source"), std::nullopt);
    EXPECT_EQ(preset_size(MATCH_LABEL), std::nullopt);
    EXPECT_EQ(NUP_CHOICES.size(), 9u);
}

TEST(SplitConfigRecord, DefaultsAndIndependentManualCuts) {
    SplitConfig a, b;
    // A cut set in one record must not show up in another, which would happen if the default were
    // shared.
    a.manual_cuts[0] = 300.0;
    EXPECT_TRUE(b.manual_cuts.empty());
    EXPECT_EQ(b.mode, DetectionMode::Auto);
    EXPECT_DOUBLE_EQ(b.ratio, 0.46);
    EXPECT_DOUBLE_EQ(b.margin, 6.0);
    EXPECT_DOUBLE_EQ(b.cut_inset, 3.0);
    EXPECT_EQ(b.label_nup.name(), NUP_OFF);
    EXPECT_EQ(b.nup_sheet.name(), "A4 portrait");
    EXPECT_EQ(b.label_rotate, Rotation::R0);
    EXPECT_EQ(b.label_position, LabelPosition::Auto);
    EXPECT_TRUE(b.tight_crop && b.make_labels && b.make_invoices && b.nup_guides);
    // Fields left out of the braces keep their defaults, as invoice_page shows. Designators must
    // follow the order of declaration, so moving ratio before mode in the struct would stop this
    // from compiling.
    SplitConfig named{.mode = DetectionMode::Gap, .ratio = 0.5};
    EXPECT_EQ(named.mode, DetectionMode::Gap);
    EXPECT_EQ(named.invoice_page.name(), "source");
    EXPECT_EQ(PageResult{}.note, "");
}

// Every choice is named once on screen, once on the command line and once in
// JSON, and each name leads back to its own choice.
template <class E>
void expect_round_trips(const std::vector<std::string>& screen) {
    // Screen names are gathered in table order, so the comparison after the loop catches a
    // missing, an extra and a moved row alike.
    std::vector<std::string> shown;
    for (const auto& row : name_table<E>()) {
        shown.emplace_back(row.screen);
        // Two choices sharing a name would fail here too, as one lookup cannot return both values.
        EXPECT_EQ(from_screen<E>(row.screen), row.value) << row.screen;
        EXPECT_EQ(from_cli<E>(row.cli), row.value) << row.cli;
        EXPECT_EQ(screen_name(row.value), row.screen);
        EXPECT_EQ(json_name(row.value), row.json);
    }
    EXPECT_EQ(shown, screen);
    // Unknown or empty text has to give no value, not some default choice, so that the caller can
    // refuse it.
    EXPECT_EQ(from_screen<E>("sideways"), std::nullopt);
    EXPECT_EQ(from_cli<E>(""), std::nullopt);
}

TEST(NameTables, EveryChoiceRoundTripsAndTheWindowOrderIsKept) {
    // "checked" comes last, so the window lists it after the cascade's steps.
    expect_round_trips<DetectionMode>({"auto", "line", "anchor", "gap", "ratio", "checked"});
    expect_round_trips<Method>({"manual", "line", "anchor", "gap", "ratio", "whole page"});
    expect_round_trips<PageHolds>({"label and invoice", "label only", "invoice only"});
    expect_round_trips<BarcodePlace>({"label", "invoice", "across the cut"});
    expect_round_trips<LabelPosition>({"auto", "top", "bottom"});
    expect_round_trips<Rotation>({"0", "90", "180", "270", "auto"});
    expect_round_trips<OutputOrder>({"as in the files", "by courier", "by SKU"});
    // The list is made of command-line names, "files" and not "as in the files", with commas
    // between and "or" before the last.
    EXPECT_EQ(cli_choices<OutputOrder>(), "files, courier or sku");
    // Command-line names are matched without regard to case; "GAP" below is the same rule for
    // another enum.
    EXPECT_EQ(from_cli<OutputOrder>("SKU"), OutputOrder::Sku);
    EXPECT_EQ(cli_choices<DetectionMode>(), "auto, line, anchor, gap, ratio or checked");
    EXPECT_EQ(cli_choices<PageHolds>(), "both, label or invoice");
    EXPECT_EQ(json_name(Method::WholePage), "whole-page");
    // A check's code is its spelling in JSON and on the command line.
    for (const auto& row : name_table<CheckCode>()) EXPECT_EQ(row.cli, row.json) << row.screen;
    EXPECT_EQ(json_name(CheckCode::CutCrossesContent), "cut-crosses-content");
    EXPECT_EQ(json_name(CheckCode::OneDocument), "one-document");
    EXPECT_EQ(from_cli<DetectionMode>("GAP"), DetectionMode::Gap);
}

TEST(NameTables, PageChoicesByScreenNameAndByShortName) {
    struct Case {
        const char* cli;
        std::optional<std::string> name;  // none: refused
    };
    // clang-format off
    const Case cases[] = {
        {"source", "source"},          {"4x6", "4x6 in (thermal)"},     {"6X4", "6x4 in (thermal landscape)"},
        {"a4", "A4 portrait"},         {"A4 portrait", "A4 portrait"},  {"a4-landscape", "A4 landscape"},
        {"a5", "A5 portrait"},         {"letter", "Letter portrait"},   {"letter-landscape", "Letter landscape"},
        {"same-as-label", MATCH_LABEL}, {MATCH_LABEL.c_str(), MATCH_LABEL}, {"a4 PORTRAIT", std::nullopt},
        {"b5", std::nullopt},          {"", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Short names are read in any letter case ("6X4"), but a full screen name has to match
        // exactly: "A4 portrait" is taken and "a4 PORTRAIT" is refused.
        const auto got = PageChoice::from_cli(c.cli);
        // This has to stop the test on a mismatch, because the name is dereferenced below whenever
        // a choice came back.
        ASSERT_EQ(got.has_value(), c.name.has_value()) << c.cli;
        if (got) {
            EXPECT_EQ(got->name(), *c.name) << c.cli;
        }
    }
    // Every preset is reachable by both of its names, and sizes follow the table.
    for (const auto& p : PAGE_PRESETS) {
        EXPECT_EQ(PageChoice::named(p.name)->cli(), p.cli);
        EXPECT_EQ(PageChoice::from_cli(p.cli)->size(), p.size);
    }
    EXPECT_TRUE(PageChoice::match_label().is_match_label());
    EXPECT_EQ(PageChoice::match_label().size(), std::nullopt);
    EXPECT_EQ(PageChoice().name(), "source");
}

TEST(NameTables, TilingChoices) {
    struct Case {
        const char* text;
        bool from_screen;  // read as the window names it (else as typed on the command line)
        std::optional<std::string> name;
    };
    // clang-format off
    const Case cases[] = {
        {"off (one per page)", true, NUP_OFF}, {"auto (max that fit)", true, NUP_AUTO}, {"4", true, "4"},
        {"16", true, "16"},                    {"lots", true, std::nullopt},             {"0", true, std::nullopt},
        {"off", false, NUP_OFF},               {"AUTO", false, NUP_AUTO},                {"100", false, "100"},
        {"101", false, std::nullopt},          {"0", false, std::nullopt},               {"+4", false, std::nullopt},
        {" 4", false, std::nullopt},           {"4.0", false, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The two readers accept different text. The window's takes its own entries and refuses
        // "0" and "lots"; the command line's takes "off" and "auto" in any case and plain digits,
        // with 100 accepted and 0 and 101 refused. Signs, blanks and decimals are refused there,
        // although nup_count forgives blanks.
        const auto got = c.from_screen ? Tiling::named(c.text) : Tiling::from_cli(c.text);
        ASSERT_EQ(got.has_value(), c.name.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->name(), *c.name) << c.text;
        }
    }
    EXPECT_FALSE(Tiling().tiles());
    EXPECT_EQ(Tiling().count(), 1);
    // The count 0 means "as many as fit", the same convention nup_count follows, so code that
    // divides by the count has to treat it apart.
    EXPECT_EQ(Tiling::autofit().count(), 0);
    EXPECT_EQ(Tiling::per_sheet(9).cli(), "9");
    // The setting's text can be read by either route, and both must agree for every entry the
    // window offers.
    for (const auto& choice : NUP_CHOICES) EXPECT_EQ(Tiling::named(choice)->count(), nup_count(choice)) << choice;
}

TEST(TextUtil, WholeNumbersAndHalfEvenRounding) {
    // Blanks around the number and a leading sign are accepted; a blank between sign and digits, a
    // decimal point or empty text gives no value.
    EXPECT_EQ(parse_whole_number(" -90 "), -90);
    EXPECT_EQ(parse_whole_number("+450"), 450);
    EXPECT_EQ(parse_whole_number("90.0"), std::nullopt);
    EXPECT_EQ(parse_whole_number(""), std::nullopt);
    EXPECT_EQ(parse_whole_number("- 5"), std::nullopt);
    // A tie goes to the even neighbour: 88.5 lies between 88 and 89 and becomes 88, while 89.5
    // becomes 90. Rounding halves up would give 89 for the first.
    EXPECT_EQ(round_half_even(88.5), 88);
    EXPECT_EQ(round_half_even(89.5), 90);
    EXPECT_EQ(round_half_even(-0.5), 0);
}

}  // namespace
}  // namespace pw
