#pragma once
// What the print dialog and the print-all dialog share beside their worker
// plumbing (print_run.h): the preselected printer of a stream, the reading
// of a copies field, and where a page lands on a printer's paper under the
// print job's turn and fit rules, so that what the dialogs predict is what
// print_pdf will do.

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pw::app {

// The printer to preselect for stream `key`: the remembered one when there
// is one (an empty entry counts as none), else the default printer; when
// that name is not listed, the first listed printer; with none listed, "".
// The default printer is only asked for when nothing is remembered.
std::string preferred_printer(const std::map<std::string, std::string>& memory, const std::string& key,
                              const std::vector<std::string>& listed);

// A copies field as a whole number: a fraction is truncated, 0 and negative
// numbers become 1, values beyond the arrows' range are taken as typed.
// None when the text is not a number (empty, letters) or does not fit an int.
std::optional<int> parse_copies(const QString& text);

// Where a page of page_w x page_h (points) lands on paper of paper_w x
// paper_h (printer pixels, whole numbers), as the print job places it:
// plan_sheet (printing/sheet_plan.h) with `turn` as auto-rotate.
struct PaperPlacement {
    bool turned = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box, printer pixels
    double used = 0;                        // box area as a percentage of the paper's

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};
// Throws pw::Error when the page or the paper has no size.
PaperPlacement place_on_paper(double page_w, double page_h, double paper_w, double paper_h, bool turn, bool fit);

// Texts as the dialogs write numbers: inches with two decimals, shares as
// whole percentages rounded halves to even.
QString two_decimals(double v);
QString whole_percent(double v);

}  // namespace pw::app
