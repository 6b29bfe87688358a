/*
 * Turns setting choices into text and back, for the screen, the command line and JSON. Each enum
 * has one constant table of rows, which its name_table specialisation hands to the lookup
 * templates in settings.h; those scan it from the front. Page sizes and tilings are not enums:
 * PageChoice keeps an index into PAGE_PRESETS and Tiling a count, both with reserved values that
 * the methods test before using the number. The two page size lists are built from the same
 * presets during static initialisation.
 */
#include "settings.h"

#include <algorithm>

#include "base/text_util.h"

namespace pw {

namespace {

// clang-format off
constexpr NameRow<DetectionMode> MODE_NAMES[] = {
    {DetectionMode::Auto, "auto", "auto", "auto"},       {DetectionMode::Line, "line", "line", "line"},
    {DetectionMode::Anchor, "anchor", "anchor", "anchor"}, {DetectionMode::Gap, "gap", "gap", "gap"},
    {DetectionMode::Ratio, "ratio", "ratio", "ratio"},     {DetectionMode::Checked, "checked", "checked", "checked"},
};
// clang-format on

// clang-format off
constexpr NameRow<Method> METHOD_NAMES[] = {
    {Method::Manual, "manual", "manual", "manual"}, {Method::Line, "line", "line", "line"},
    {Method::Anchor, "anchor", "anchor", "anchor"}, {Method::Gap, "gap", "gap", "gap"},
    {Method::Ratio, "ratio", "ratio", "ratio"},     {Method::WholePage, "whole page", "whole-page", "whole-page"},
};
// clang-format on

// clang-format off
constexpr NameRow<PageHolds> HOLDS_NAMES[] = {
    {PageHolds::Both, "label and invoice", "both", "both"},
    {PageHolds::Label, "label only", "label", "label"},
    {PageHolds::Invoice, "invoice only", "invoice", "invoice"},
};
// clang-format on

// clang-format off
constexpr NameRow<BarcodePlace> PLACE_NAMES[] = {
    {BarcodePlace::Label, "label", "label", "label"},
    {BarcodePlace::Invoice, "invoice", "invoice", "invoice"},
    {BarcodePlace::Across, "across the cut", "across", "across"},
};
// clang-format on

// The code is the spelling everywhere but on screen.
// clang-format off
constexpr NameRow<CheckCode> CHECK_NAMES[] = {
    {CheckCode::CutCrossesContent, "cut crosses content", "cut-crosses-content", "cut-crosses-content"},
    {CheckCode::BarcodeLost, "barcode lost", "barcode-lost", "barcode-lost"},
    {CheckCode::HalvesMixed, "halves mixed", "halves-mixed", "halves-mixed"},
    {CheckCode::Scanned, "scanned page", "scanned", "scanned"},
    {CheckCode::CropDropped, "crop dropped", "crop-dropped", "crop-dropped"},
    {CheckCode::BarcodeTextMismatch, "barcode and text differ", "barcode-text-mismatch", "barcode-text-mismatch"},
    {CheckCode::BarcodesUnread, "barcodes not read", "barcodes-unread", "barcodes-unread"},
    {CheckCode::OneDocument, "one document", "one-document", "one-document"},
    {CheckCode::NotAnOrder, "not an order", "not-an-order", "not-an-order"},
    {CheckCode::CropAsPicture, "crop as picture", "crop-as-picture", "crop-as-picture"},
};
// clang-format on

// clang-format off
constexpr NameRow<CheckSeverity> SEVERITY_NAMES[] = {
    {CheckSeverity::ToCheck, "to check", "to-check", "to-check"},
    {CheckSeverity::Info, "information", "info", "info"},
};
// clang-format on

// clang-format off
constexpr NameRow<LabelPosition> POSITION_NAMES[] = {
    {LabelPosition::Auto, "auto", "auto", "auto"},
    {LabelPosition::Top, "top", "top", "top"},
    {LabelPosition::Bottom, "bottom", "bottom", "bottom"},
};
// clang-format on

// clang-format off
constexpr NameRow<Rotation> ROTATION_NAMES[] = {
    {Rotation::R0, "0", "0", "0"},       {Rotation::R90, "90", "90", "90"},
    {Rotation::R180, "180", "180", "180"}, {Rotation::R270, "270", "270", "270"},
    {Rotation::Auto, "auto", "auto", "auto"},
};
// clang-format on

// clang-format off
constexpr NameRow<OutputOrder> ORDER_NAMES[] = {
    {OutputOrder::Files, "as in the files", "files", "files"},
    {OutputOrder::Courier, "by courier", "courier", "courier"},
    {OutputOrder::Sku, "by SKU", "sku", "sku"},
};
// clang-format on

constexpr std::string_view MATCH_LABEL_CLI = "same-as-label";

// Keeps table order and skips rows without a size, so "source" is left out: a sheet to tile on
// needs real dimensions.
std::vector<std::string> sized_presets() {
    std::vector<std::string> out;
    for (const auto& p : PAGE_PRESETS)
        if (p.size) out.emplace_back(p.name);
    return out;
}

std::vector<std::string> invoice_pages() {
    std::vector<std::string> out;
    for (const auto& p : PAGE_PRESETS) out.emplace_back(p.name);
    out.push_back(MATCH_LABEL);
    return out;
}

}  // namespace

// Folds both sides, so neither the table nor the caller has to be in lower case: "A4" equals "a4".
bool same_ascii_letters(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The span points at a constant array that lives as long as the program, so the row references
// name_row returns stay valid. A new enum value needs its row too, or name_row falls back to the
// first one.
template <>
std::span<const NameRow<DetectionMode>> name_table<DetectionMode>() {
    return MODE_NAMES;
}
template <>
std::span<const NameRow<Method>> name_table<Method>() {
    return METHOD_NAMES;
}
template <>
std::span<const NameRow<LabelPosition>> name_table<LabelPosition>() {
    return POSITION_NAMES;
}
template <>
std::span<const NameRow<Rotation>> name_table<Rotation>() {
    return ROTATION_NAMES;
}
template <>
std::span<const NameRow<PageHolds>> name_table<PageHolds>() {
    return HOLDS_NAMES;
}
template <>
std::span<const NameRow<BarcodePlace>> name_table<BarcodePlace>() {
    return PLACE_NAMES;
}
template <>
std::span<const NameRow<CheckCode>> name_table<CheckCode>() {
    return CHECK_NAMES;
}
template <>
std::span<const NameRow<CheckSeverity>> name_table<CheckSeverity>() {
    return SEVERITY_NAMES;
}
template <>
std::span<const NameRow<OutputOrder>> name_table<OutputOrder>() {
    return ORDER_NAMES;
}

// No default label, so a compiler can warn when a new Rotation is not handled. Auto leaves the
// switch and gives none, since its turn depends on the crop.
std::optional<int> fixed_degrees(Rotation r) {
    switch (r) {
        case Rotation::R0:
            return 0;
        case Rotation::R90:
            return 90;
        case Rotation::R180:
            return 180;
        case Rotation::R270:
            return 270;
        case Rotation::Auto:
            break;
    }
    return std::nullopt;
}

// ---- Page sizes --------------------------------------------------------------

std::optional<PageChoice> PageChoice::named(std::string_view screen_name) {
    // Tested first because this choice has no row in PAGE_PRESETS; it is held as index -1.
    if (screen_name == MATCH_LABEL) return match_label();
    for (int i = 0; i < int(std::size(PAGE_PRESETS)); ++i)
        if (PAGE_PRESETS[i].name == screen_name) return PageChoice(i);
    return std::nullopt;
}

// Short names match in any letter case, screen names as they are written. Both "A4" and "A4
// portrait" give index 3.
std::optional<PageChoice> PageChoice::from_cli(std::string_view text) {
    if (same_ascii_letters(text, MATCH_LABEL_CLI) || text == MATCH_LABEL) return match_label();
    for (int i = 0; i < int(std::size(PAGE_PRESETS)); ++i)
        if (same_ascii_letters(PAGE_PRESETS[i].cli, text) || PAGE_PRESETS[i].name == text) return PageChoice(i);
    return std::nullopt;
}

// The lookup is dereferenced unchecked, so PAGE_PRESETS must keep a row named exactly "A4
// portrait". It runs once, on the first call.
PageChoice PageChoice::a4_portrait() {
    static const PageChoice a4 = *named("A4 portrait");
    return a4;
}

// The match-label test must come before the indexing, as -1 lies outside the table. None also
// comes back for "source", so a caller that must tell the two apart asks is_match_label().
std::optional<Size> PageChoice::size() const { return is_match_label() ? std::nullopt : PAGE_PRESETS[index_].size; }

std::string_view PageChoice::name() const {
    return is_match_label() ? std::string_view(MATCH_LABEL) : PAGE_PRESETS[index_].name;
}

std::string_view PageChoice::cli() const { return is_match_label() ? MATCH_LABEL_CLI : PAGE_PRESETS[index_].cli; }

std::optional<Size> preset_size(std::string_view name) {
    for (const auto& p : PAGE_PRESETS)
        if (p.name == name) return p.size;
    return std::nullopt;
}

// Filled at start-up, after MATCH_LABEL, which the header defines earlier. Initialisers of globals
// in other source files cannot count on these lists being ready.
const std::vector<std::string> SHEET_CHOICES = sized_presets();
const std::vector<std::string> INVOICE_PAGE_CHOICES = invoice_pages();

// ---- Tiling ------------------------------------------------------------------

const std::vector<std::string> NUP_CHOICES = {NUP_OFF, NUP_AUTO, "2", "4", "6", "8", "9", "12", "16"};

// Zero is kept for auto alone: "0" gives 1, as do an unset choice and text that is not a number.
// The cap is applied while the value is still a long long, so the cast to int cannot overflow.
int nup_count(std::optional<std::string_view> setting) {
    if (!setting) return 1;
    if (*setting == NUP_AUTO) return 0;
    const auto n = parse_whole_number(*setting);
    if (!n) return 1;
    return *n < 1 ? 1 : static_cast<int>(std::min<long long>(*n, 1'000'000));
}

// The lower bound keeps a count from turning into a reserved value: 0 would mean auto and -1 off,
// but both become 1 here.
Tiling Tiling::per_sheet(int count) { return Tiling(std::clamp(count, 1, 1'000'000)); }

std::optional<Tiling> Tiling::named(std::string_view screen_name) {
    if (screen_name == NUP_OFF) return Tiling();
    if (screen_name == NUP_AUTO) return autofit();
    // "1" gives a fixed count of one, which is not equal to off: tiles() is true for it, though
    // count() is 1 for both.
    if (const auto n = parse_whole_number(screen_name); n && *n >= 1) return per_sheet(nup_count(screen_name));
    return std::nullopt;
}

std::optional<Tiling> Tiling::from_cli(std::string_view text) {
    if (same_ascii_letters(text, "off") || text == NUP_OFF) return Tiling();
    if (same_ascii_letters(text, "auto") || text == NUP_AUTO) return autofit();
    // Digits only: "+4", " 4" and "4.0" are typing slips, not counts.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto n = parse_whole_number(text);
    // Three digits still allow 101 to 999, so the range is tested as well. "0" is refused here,
    // where per_sheet would raise it to 1.
    if (!n || *n < 1 || *n > 100) return std::nullopt;
    return per_sheet(int(*n));
}

// Gives text that named() reads back to an equal value. Off and auto go first, or their reserved
// numbers would be printed as counts.
std::string Tiling::name() const {
    if (!tiles()) return NUP_OFF;
    if (is_auto()) return NUP_AUTO;
    return std::to_string(count_);
}

// from_cli reads this back only for counts up to 100; a larger one set through named(), such as
// 150, is printed but would be refused there.
std::string Tiling::cli() const {
    if (!tiles()) return "off";
    if (is_auto()) return "auto";
    return std::to_string(count_);
}

}  // namespace pw
