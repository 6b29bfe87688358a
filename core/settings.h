#pragma once
// The split settings, the per-page analysis result and the small tables the
// engine and the window share.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry.h"

namespace pw {

inline constexpr double PT_PER_INCH = 72.0;

struct PagePreset {
    std::string name;
    std::optional<Size> size;  // none: the crop keeps its own size
};

// Named output page sizes, in the order the settings panel lists them.
extern const std::vector<PagePreset> PAGE_PRESETS;
// Size of a preset; none for "source" and for any name that is not a preset.
std::optional<Size> preset_size(std::string_view name);

extern const std::vector<std::string> SHEET_CHOICES;

inline const std::string NUP_OFF = "off (one per page)";
inline const std::string NUP_AUTO = "auto (max that fit)";
inline constexpr int NUP_AUTO_CAP = 16;
extern const std::vector<std::string> NUP_CHOICES;

inline const std::string MATCH_LABEL = "same as label";
extern const std::vector<std::string> INVOICE_PAGE_CHOICES;

// Crops per sheet of a tiling choice: 0 for NUP_AUTO, else the number (at
// least 1), else 1. Whether a stream tiles at all is decided against NUP_OFF.
int nup_count(std::optional<std::string_view> setting);

struct SplitConfig {
    std::string mode = "auto";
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
    std::string label_position = "auto";
    std::string label_page = "source";
    std::string invoice_page = "source";
    std::string label_rotate = "0";
    std::string invoice_rotate = "0";
    bool make_labels = true;
    bool make_invoices = true;
    std::string label_nup = NUP_OFF;
    std::string invoice_nup = NUP_OFF;
    std::string nup_sheet = "A4 portrait";
    double nup_margin = 14.0;
    double nup_gutter = 8.0;
    bool nup_guides = true;

    bool operator==(const SplitConfig&) const = default;
};

struct PageResult {
    int index = 0;
    Rect page_rect;
    double y_cut = 0.0;
    std::string method;
    std::optional<Rect> label_rect;
    std::optional<Rect> invoice_rect;
    bool label_on_top = true;
    std::string note{};

    bool operator==(const PageResult&) const = default;
};

}  // namespace pw
