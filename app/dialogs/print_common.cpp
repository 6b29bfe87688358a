#include "dialogs/print_common.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "errors.h"
#include "printers.h"
#include "sheet_plan.h"
#include "text_util.h"

namespace pw::app {

std::string preferred_printer(const std::map<std::string, std::string>& memory, const std::string& key,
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

PaperPlacement place_on_paper(double page_w, double page_h, double paper_w, double paper_h, bool turn, bool fit) {
    if (!(page_w > 0 && page_h > 0)) throw Error("The page has no size.");
    if (!(paper_w > 0 && paper_h > 0)) throw Error("The paper has no size.");
    const SheetPlan plan =
        plan_sheet(page_w, page_h, int(std::lround(paper_w)), int(std::lround(paper_h)), turn, fit);
    return {plan.turned, plan.x0, plan.y0, plan.x1, plan.y1, plan.used};
}

QString two_decimals(double v) { return QString::number(v, 'f', 2); }

QString whole_percent(double v) { return QString::number(round_half_even(v)); }

}  // namespace pw::app
