/*
 * Holds the rules both print dialogs share for preselecting a printer, reading a copies field and
 * writing numbers. The dialogs ask preference_needs_papers first, and when it says yes they call
 * preferred_printer a second time once the papers are known.
 */
#include "dialogs/print_common.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/text_util.h"
#include "printers.h"

namespace pw::app {

// Sorting the sides makes the test independent of orientation: 4 x 6 and 6 x 4 both pass, 8.5 x 11
// fails on its short side, and a paper without a size is refused.
bool is_label_paper(const PrinterInfo& info) {
    const double short_side = std::min(info.width_in, info.height_in);
    const double long_side = std::max(info.width_in, info.height_in);
    return short_side > 0 && short_side <= LABEL_PAPER_MAX_SHORT_IN && long_side <= LABEL_PAPER_MAX_LONG_IN;
}

bool preference_needs_papers(const PrinterMemory& memory, Stream stream) {
    const auto it = memory.find(stream);
    return stream == Stream::Labels && (it == memory.end() || it->second.empty());
}

std::string preferred_printer(const PrinterMemory& memory, Stream stream, const std::vector<std::string>& listed,
                              const PrinterInfoOf& info_of) {
    auto is_listed = [&](const std::string& name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    };
    const auto it = memory.find(stream);
    if (it != memory.end() && !it->second.empty()) {
        // A remembered printer that is no longer listed skips the label and default rules and
        // falls to the first listed one.
        if (is_listed(it->second)) return it->second;
    } else {
        // Nothing chosen yet: labels go to the label printer, whatever the
        // desktop's default (an office printer, as a rule) is.
        if (stream == Stream::Labels)
            for (const std::string& name : listed)
                if (const auto info = info_of(name); info && is_label_paper(*info)) return name;
        if (const std::string fallback = default_printer(); is_listed(fallback)) return fallback;
    }
    return listed.empty() ? std::string() : listed.front();
}

std::optional<int> parse_copies(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    const double whole = std::trunc(v);
    // Tested before the cast, because converting a double outside int's range is undefined.
    if (whole > double(INT_MAX) || whole < double(INT_MIN)) return std::nullopt;
    // "2.9" gives 2, while "0" and "-3" give 1.
    return std::max(1, int(whole));
}

QString printing_unavailable_text() {
#ifdef _WIN32
    return QStringLiteral("Printing is only available on Windows.");
#else
    return QStringLiteral("Printing is not available on this system.");
#endif
}

QString two_decimals(double v) { return QString::number(v, 'f', 2); }

QString whole_percent(double v) { return QString::number(round_half_even(v)); }

QString flagged_labels_text(int pages) {
    return pages == 1 ? QStringLiteral("1 label was flagged when split")
                      : QStringLiteral("%1 labels were flagged when split").arg(pages);
}

}  // namespace pw::app
