#pragma once
// The split settings and the small tables the engine, the window and the
// command line share.
//
// Every choice a setting can take is a typed value with one row in one name
// table, which gives its text on screen, its spelling on the command line and
// its spelling in JSON. Code never compares or stores those texts itself: it
// asks the table, so a misspelt name cannot slip through as another choice.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace pw {

inline constexpr double PT_PER_INCH = 72.0;

// ---- Name tables -------------------------------------------------------------

template <class E>
struct NameRow {
    E value;
    std::string_view screen;  // as the window shows it and the split log writes it
    std::string_view cli;     // as parcelwise-cli takes it
    std::string_view json;    // as parcelwise-cli analyse prints it
};

// The rows of the table for E, in the order the window lists them.
template <class E>
std::span<const NameRow<E>> name_table();

template <class E>
const NameRow<E>& name_row(E value) {
    for (const auto& row : name_table<E>())
        if (row.value == value) return row;
    return name_table<E>().front();  // unreachable for a value of the enum
}
template <class E>
std::string_view screen_name(E value) {
    return name_row(value).screen;
}
template <class E>
std::string_view cli_name(E value) {
    return name_row(value).cli;
}
template <class E>
std::string_view json_name(E value) {
    return name_row(value).json;
}

// The value whose on-screen text is `text`, exactly.
template <class E>
std::optional<E> from_screen(std::string_view text) {
    for (const auto& row : name_table<E>())
        if (row.screen == text) return row.value;
    return std::nullopt;
}

bool same_ascii_letters(std::string_view a, std::string_view b);

// The value a command line names, in any letter case.
template <class E>
std::optional<E> from_cli(std::string_view text) {
    for (const auto& row : name_table<E>())
        if (same_ascii_letters(row.cli, text)) return row.value;
    return std::nullopt;
}

// "auto, line, anchor, gap or ratio": the command-line spellings, for usage
// messages.
template <class E>
std::string cli_choices() {
    std::string out;
    const auto rows = name_table<E>();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += i + 1 == rows.size() ? " or " : ", ";
        out += rows[i].cli;
    }
    return out;
}

// ---- The choices -------------------------------------------------------------

// How the cut is found: "auto" runs the whole cascade, the others one step;
// "checked" tries the cascade's candidates in turn and keeps the first that
// the page checks pass (see checks.h).
enum class DetectionMode { Auto, Line, Anchor, Gap, Ratio, Checked };

// What found the cut of a page. WholePage: the page holds one document and
// is kept whole on its side.
enum class Method { Manual, Line, Anchor, Gap, Ratio, WholePage };

// What a page holds: a label and an invoice, or only one of them.
enum class PageHolds { Both, Label, Invoice };

// Where a barcode read on a page lies against the cut and the crops.
enum class BarcodePlace { Label, Invoice, Across };

// What a page check found (see checks.h for each rule).
enum class CheckCode {
    CutCrossesContent,
    BarcodeLost,
    HalvesMixed,
    Scanned,
    CropDropped,
    BarcodeTextMismatch,
    BarcodesUnread,
    OneDocument,
    NotAnOrder,
    CropAsPicture,
};

// What a check asks of the seller: a look at the page (a doubtful cut, a
// barcode left out), or only word of what was done with it (a page of one
// document kept whole). Only the first counts as a page to check.
enum class CheckSeverity { ToCheck, Info };

// Which half holds the label.
enum class LabelPosition { Auto, Top, Bottom };

// The turn of written crops: a fixed quarter turn count, or "auto" (turned
// when the crop's orientation differs from its page's or cell's).
enum class Rotation { R0, R90, R180, R270, Auto };

// The order crops are written in: as the pages come in the files, grouped by
// courier (couriers alphabetically, then "Other", then labels whose courier
// could not be read), or by SKU (the first SKU or product of each order).
// Label i and invoice i come from the same page, except after a page with
// only one of them: in the files' order the pages go as they come; any other
// order writes such pages after every page that has both (writing_order).
enum class OutputOrder { Files, Courier, Sku };

// Degrees counter-clockwise of a fixed turn; none for Rotation::Auto.
std::optional<int> fixed_degrees(Rotation r);

template <>
std::span<const NameRow<DetectionMode>> name_table<DetectionMode>();
template <>
std::span<const NameRow<Method>> name_table<Method>();
template <>
std::span<const NameRow<LabelPosition>> name_table<LabelPosition>();
template <>
std::span<const NameRow<Rotation>> name_table<Rotation>();
template <>
std::span<const NameRow<PageHolds>> name_table<PageHolds>();
template <>
std::span<const NameRow<BarcodePlace>> name_table<BarcodePlace>();
template <>
std::span<const NameRow<CheckCode>> name_table<CheckCode>();
template <>
std::span<const NameRow<OutputOrder>> name_table<OutputOrder>();
template <>
std::span<const NameRow<CheckSeverity>> name_table<CheckSeverity>();

// ---- Page sizes --------------------------------------------------------------

struct PagePreset {
    std::string_view name;     // on screen and in the log
    std::string_view cli;      // short name for scripts ("4x6", "a4")
    std::optional<Size> size;  // none: the crop keeps its own size
};

// Named output page sizes, in the order the settings panel lists them. A new
// preset is one more row here.
inline constexpr PagePreset PAGE_PRESETS[] = {
    {"source", "source", std::nullopt},
    {"4x6 in (thermal)", "4x6", Size{4 * PT_PER_INCH, 6 * PT_PER_INCH}},
    {"6x4 in (thermal landscape)", "6x4", Size{6 * PT_PER_INCH, 4 * PT_PER_INCH}},
    {"A4 portrait", "a4", Size{595.0, 842.0}},
    {"A5 portrait", "a5", Size{420.0, 595.0}},
    {"A4 landscape", "a4-landscape", Size{842.0, 595.0}},
    {"Letter portrait", "letter", Size{612.0, 792.0}},
    {"Letter landscape", "letter-landscape", Size{792.0, 612.0}},
};

inline const std::string MATCH_LABEL = "same as label";

// A page size setting: one of PAGE_PRESETS, or, for invoices only, "same as
// label" (each invoice at the page size its own label gets).
class PageChoice {
public:
    constexpr PageChoice() = default;  // "source"
    static constexpr PageChoice match_label() { return PageChoice(MATCH); }
    static std::optional<PageChoice> named(std::string_view screen_name);
    // A preset's short name or full name, in any letter case, or
    // "same-as-label".
    static std::optional<PageChoice> from_cli(std::string_view text);
    static PageChoice a4_portrait();

    bool is_match_label() const { return index_ == MATCH; }
    std::optional<Size> size() const;
    std::string_view name() const;
    std::string_view cli() const;

    bool operator==(const PageChoice&) const = default;

private:
    static constexpr int MATCH = -1;
    constexpr explicit PageChoice(int index) : index_(index) {}
    int index_ = 0;  // into PAGE_PRESETS, or MATCH
};

// Size of a preset by its name; none for "source" and for any name that is
// not a preset.
std::optional<Size> preset_size(std::string_view name);

extern const std::vector<std::string> SHEET_CHOICES;         // names of the sized presets
extern const std::vector<std::string> INVOICE_PAGE_CHOICES;  // every preset name, then MATCH_LABEL

// ---- Tiling ------------------------------------------------------------------

inline const std::string NUP_OFF = "off (one per page)";
inline const std::string NUP_AUTO = "auto (max that fit)";
inline constexpr int NUP_AUTO_CAP = 16;
extern const std::vector<std::string> NUP_CHOICES;

// Crops per sheet of a tiling choice text: 0 for NUP_AUTO, else the number
// (at least 1), else 1.
int nup_count(std::optional<std::string_view> setting);

// Crops per output sheet: none (one crop a page), as many as fit without
// shrinking, or a fixed count.
class Tiling {
public:
    constexpr Tiling() = default;  // off
    static constexpr Tiling autofit() { return Tiling(AUTO); }
    // A fixed count; 1 and above.
    static Tiling per_sheet(int count);
    // One of NUP_CHOICES, or any whole number of 1 and above; none otherwise.
    static std::optional<Tiling> named(std::string_view screen_name);
    // "off", "auto" or a count from 1 to 100, in any letter case.
    static std::optional<Tiling> from_cli(std::string_view text);

    bool tiles() const { return count_ != OFF; }
    bool is_auto() const { return count_ == AUTO; }
    // The fixed count; 0 for auto, 1 when off.
    int count() const { return count_ == OFF ? 1 : count_ == AUTO ? 0 : count_; }
    std::string name() const;
    std::string cli() const;

    bool operator==(const Tiling&) const = default;

private:
    static constexpr int OFF = -1;
    static constexpr int AUTO = 0;
    constexpr explicit Tiling(int count) : count_(count) {}
    int count_ = OFF;
};

// ---- The records -------------------------------------------------------------

struct SplitConfig {
    DetectionMode mode = DetectionMode::Auto;
    double ratio = 0.46;
    std::map<int, double> manual_cuts{};
    double band_top = 0.15;
    double band_bottom = 0.88;
    double gap_band_top = 0.25;
    double gap_band_bottom = 0.75;
    double gap_decay = 25.0;
    double line_min_width = 0.6;
    bool tight_crop = true;
    double margin = 6.0;
    double cut_inset = 3.0;
    LabelPosition label_position = LabelPosition::Auto;
    PageChoice label_page{};
    PageChoice invoice_page{};
    Rotation label_rotate = Rotation::R0;
    Rotation invoice_rotate = Rotation::R0;
    bool make_labels = true;
    bool make_invoices = true;
    Tiling label_nup{};
    Tiling invoice_nup{};
    PageChoice nup_sheet = PageChoice::a4_portrait();
    double nup_margin = 14.0;
    double nup_gutter = 8.0;
    bool nup_guides = true;
    // What pages hold, set by hand: page index to its holds; a page listed
    // here as a label or an invoice is kept whole on that side, in every
    // mode, before any detection.
    std::map<int, PageHolds> page_holds{};
    // Verify every page after analysis (PageResult::checks). Reading the
    // barcodes draws parts of the page, so it is off unless asked for; the
    // "checked" mode runs the checks whatever this says.
    bool checks = false;
    // Resolution at which barcodes are read: the label printer's.
    double barcode_dpi = 203.0;
    // Order of the written crops; anything but Files reads the order
    // fields of every page (PageResult::fields) and holds all pages of the
    // run before the first crop is written.
    OutputOrder order = OutputOrder::Files;
    // Write picklist.pdf beside the outputs (reads the order fields too).
    bool picklist = false;
    // Read the order fields though neither of the above asks for them (the
    // command line's analyse).
    bool read_fields = false;
    // Courier names known beyond the built-in ones (the user's own table),
    // matched like them: as whole words, in any letter case.
    std::vector<std::string> couriers{};

    bool operator==(const SplitConfig&) const = default;
};

}  // namespace pw
