#include "settings_hints.h"

#include <charconv>

#include "layout_rules.h"
#include "settings.h"

namespace pw::app {

namespace {

// The sheet margin and gutter of tiling are fixed for the run of the program.
constexpr double SHEET_MARGIN = 14.0;
constexpr double SHEET_GUTTER = 8.0;

// Locale-free: the window runs under the user's locale, the hint is English.
std::string one_decimal(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

std::string nup_plan(const std::optional<Rect>& crop, std::string_view per_sheet, std::string_view rotation,
                     std::string_view sheet) {
    if (!crop || per_sheet == NUP_OFF) return {};
    try {
        const Size s = preset_size(sheet).value_or(Size{595.0, 842.0});
        // The crop is taken as it is: the hint does not swap it for a fixed
        // quarter turn; only "auto" may turn a crop inside its cell.
        const double cw = crop->width(), ch = crop->height();
        const bool turn = rotation == "auto";
        std::optional<Arrangement> grid;
        if (const int n = nup_count(per_sheet); n != 0) {
            grid = _best_grid(n, cw, ch, s.w, s.h, SHEET_MARGIN, SHEET_GUTTER, turn);
        } else {
            for (int k = 1; k <= NUP_AUTO_CAP; ++k) {
                auto g = _best_grid(k, cw, ch, s.w, s.h, SHEET_MARGIN, SHEET_GUTTER, turn);
                if (g && g->scale >= 1.0) grid = g;
            }
        }
        if (!grid) return {};
        return std::to_string(grid->rows * grid->cols) + " (" + std::to_string(grid->cols) + "x" +
               std::to_string(grid->rows) + ")";
    } catch (...) {
        return {};
    }
}

std::string label_size_text(const std::optional<Rect>& label_crop, std::string_view label_page,
                            std::string_view label_rotate) {
    if (!label_crop) return {};
    try {
        const Size s = output_size(*label_crop, label_page, label_rotate);
        return " (" + one_decimal(s.w / PT_PER_INCH) + " x " + one_decimal(s.h / PT_PER_INCH) + " in)";
    } catch (...) {
        return {};
    }
}

}  // namespace pw::app
