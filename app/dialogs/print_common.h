#pragma once
// What the print dialog and the print-all dialog share besides the life of
// their run (print_run_control.h): what they are given of the program around
// them, the preselected printer of a stream, the reading of a copies field,
// and how they write numbers.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/found_outputs.h"
#include "printers.h"
#include "split.h"

namespace pw::app {

class Desktop;
class JobRunner;
class Look;

// The printer chosen for each stream for as long as the program runs; an
// empty entry counts as no choice. Stored under the stream's word
// (pw::stream_key) between runs.
using PrinterMemory = std::map<Stream, std::string>;

// What a print dialog uses of the program around it. The references belong
// to the main window, which owns every dialog and outlives it.
struct PrintSetup {
    const Look& look;
    Desktop& desktop;
    JobRunner& jobs;
    PrinterMemory& printers;
    // Writes the main window's status line.
    std::function<void(const QString&)> report;
    // The outputs as they were when the dialog was opened.
    OutputsStatus outputs;
    // Label pages the split that wrote them flagged for a look.
    int flagged_labels = 0;
};

// "1 label was flagged when split", "3 labels were flagged when split".
QString flagged_labels_text(int pages);

// Label stock: 4 x 6 in or smaller, with room for a printable area that a
// driver reports a little larger than the stock.
inline constexpr double LABEL_PAPER_MAX_SHORT_IN = 4.3;
inline constexpr double LABEL_PAPER_MAX_LONG_IN = 6.3;
bool is_label_paper(const PrinterInfo& info);

// The printer to preselect for `stream`: the remembered one when there
// is one (an empty entry counts as none); else, for labels, the first listed
// printer whose paper is label stock, and otherwise the default printer;
// when that name is not listed, the first listed printer; with none listed,
// "". The default printer is only asked for when nothing is remembered.
// `info_of` gives a printer's paper as far as it is known (empty when not).
using PrinterInfoOf = std::function<std::optional<PrinterInfo>(const std::string& printer)>;
std::string preferred_printer(const PrinterMemory& memory, Stream stream, const std::vector<std::string>& listed,
                              const PrinterInfoOf& info_of);
// Whether preferred_printer needs the printers' papers for `stream`: labels
// with nothing remembered.
bool preference_needs_papers(const PrinterMemory& memory, Stream stream);

// A copies field as a whole number: a fraction is truncated, 0 and negative
// numbers become 1, values beyond the arrows' range are taken as typed.
// None when the text is not a number (empty, letters) or does not fit an int.
std::optional<int> parse_copies(const QString& text);

// What a print action answers when the printing services could not be
// loaded (no backend, or PARCELWISE_PRINTING=off).
QString printing_unavailable_text();

// Texts as the dialogs write numbers: inches with two decimals, shares as
// whole percentages rounded halves to even.
QString two_decimals(double v);
QString whole_percent(double v);

}  // namespace pw::app
