#include "settings.h"

#include <charconv>

#include "text_util.h"

namespace pw {

const std::vector<PagePreset> PAGE_PRESETS = {
    {"source", std::nullopt},
    {"4x6 in (thermal)", Size{4 * PT_PER_INCH, 6 * PT_PER_INCH}},
    {"6x4 in (thermal landscape)", Size{432.0, 288.0}},
    {"A4 portrait", Size{595.0, 842.0}},
    {"A5 portrait", Size{420.0, 595.0}},
    {"A4 landscape", Size{842.0, 595.0}},
    {"Letter portrait", Size{612.0, 792.0}},
    {"Letter landscape", Size{792.0, 612.0}},
};

std::optional<Size> preset_size(std::string_view name) {
    for (const auto& p : PAGE_PRESETS)
        if (p.name == name) return p.size;
    return std::nullopt;
}

namespace {
std::vector<std::string> sized_presets() {
    std::vector<std::string> out;
    for (const auto& p : PAGE_PRESETS)
        if (p.size) out.push_back(p.name);
    return out;
}
std::vector<std::string> invoice_pages() {
    std::vector<std::string> out;
    for (const auto& p : PAGE_PRESETS) out.push_back(p.name);
    out.push_back(MATCH_LABEL);
    return out;
}
}  // namespace

const std::vector<std::string> SHEET_CHOICES = sized_presets();
const std::vector<std::string> NUP_CHOICES = {NUP_OFF, NUP_AUTO, "2", "4", "6", "8", "9", "12", "16"};
const std::vector<std::string> INVOICE_PAGE_CHOICES = invoice_pages();

int nup_count(std::optional<std::string_view> setting) {
    if (!setting) return 1;
    if (*setting == NUP_AUTO) return 0;
    const auto n = parse_whole_number(*setting);
    if (!n) return 1;
    return *n < 1 ? 1 : static_cast<int>(std::min<long long>(*n, 1'000'000));
}

}  // namespace pw
