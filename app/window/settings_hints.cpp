/*
 * Turns a crop and the chosen sizes into the short texts shown in the settings panel. nup_plan()
 * and label_size_text() ask the layout planners and format the answer, while mode_hint() maps a
 * mode to a fixed sentence. The two planning calls catch every exception and return an empty
 * string, so a caller can add the text without handling errors.
 */
#include "window/settings_hints.h"

#include <charconv>

#include "writing/layout.h"

namespace pw::app {

namespace {

// Locale-free: the window runs under the user's locale, the hint is English.
std::string one_decimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    // An empty string stands for a number too long for the buffer.
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

std::string nup_plan(const std::optional<Rect>& crop, Tiling per_sheet, Rotation rotation, PageChoice sheet) {
    if (!crop || !per_sheet.tiles()) return {};
    try {
        // The sheet margin and gutter are the run's, which the window never changes.
        const SplitConfig defaults;
        // A sheet choice with no size of its own is planned as 595 by 842.
        const auto grid = plan_grid(*crop, per_sheet, rotation, sheet.size().value_or(Size{595.0, 842.0}),
                                    defaults.nup_margin, defaults.nup_gutter);
        if (!grid) return {};
        return std::to_string(grid->cells()) + " (" + std::to_string(grid->cols) + "x" + std::to_string(grid->rows) +
               ")";
    } catch (...) {
        return {};
    }
}

std::string label_size_text(const std::optional<Rect>& label_crop, PageChoice label_page, Rotation label_rotate) {
    if (!label_crop) return {};
    try {
        const Size s = output_size(*label_crop, label_page, label_rotate);
        // The leading space lets the caller append this straight to a word: a 288 by 432 point
        // label gives " (4.0 x 6.0 in)".
        return " (" + one_decimal(s.w / PT_PER_INCH) + " x " + one_decimal(s.h / PT_PER_INCH) + " in)";
    } catch (...) {
        return {};
    }
}

std::string mode_hint(DetectionMode mode) {
    switch (mode) {
        case DetectionMode::Auto:
            return "auto = rule → invoice heading → whitespace → ratio";
        case DetectionMode::Line:
            return "line = full-width rule → ratio";
        case DetectionMode::Anchor:
            return "anchor = invoice heading → ratio";
        case DetectionMode::Gap:
            return "gap = whitespace → ratio";
        case DetectionMode::Ratio:
            return "ratio = always the fixed share of the page height below";
        case DetectionMode::Checked:
            return "checked = auto's candidates in turn, the first cut that crosses no text and keeps the "
                   "label's barcode whole; pages holding one document stay whole";
    }
    // Reached only by a value outside the modes listed above.
    return {};
}

}  // namespace pw::app
