#pragma once
// A test hook, not a feature: drives the window through its own widgets so
// a build that has no other way to be steered (the Windows program under
// Wine) can be checked end to end. Used by the hidden options
//   --split-to DIR [--print-labels-to PRINTER]
// of the program.

#include <QString>

namespace pw::app {

class SplitterApp;

// Shows the window, types DIR into the output folder box and presses
// "Split PDFs"; once the split has reported, and when `printer` is given,
// presses "Print labels...", picks `printer` in the dialog and presses its
// Print button. Waits for each step (at most a minute) and writes the status
// line it ended on, and the printers the dialog offered, to the error output. Returns the process exit code: 0
// when the split (and the print) reported success.
int split_through_window(SplitterApp& window, const QString& out_dir, const QString& printer);

}  // namespace pw::app
