#include "dialogs/print_common.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "printers.h"
#include "text_util.h"

namespace pw::app {

std::string preferred_printer(const PrinterMemory& memory, const std::string& key,
                              const std::vector<std::string>& listed) {
    const auto it = memory.find(key);
    const std::string wanted = it != memory.end() && !it->second.empty() ? it->second : default_printer();
    if (std::find(listed.begin(), listed.end(), wanted) != listed.end()) return wanted;
    return listed.empty() ? std::string() : listed.front();
}

std::optional<int> parse_copies(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    const double whole = std::trunc(v);
    if (whole > double(INT_MAX) || whole < double(INT_MIN)) return std::nullopt;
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

}  // namespace pw::app
