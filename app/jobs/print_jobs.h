#pragma once
// The print dialogs' jobs: every file through print_pdf in order, one
// spooler job each; for "Print all", stream after stream, each on its own
// printer with its own copies.
//
// Threads: a job runs on a job runner's thread with the options fixed when
// Print was pressed and copies of the file lists. It touches nothing of its
// dialog and reports only through its messages. Its stop flag is read before
// every sheet (print_pdf's cancel callback, which aborts the spooler job)
// and before every file and stream.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/job_runner.h"

namespace pw::app {

// Sheets submitted so far, counted over the whole run, of the run's total.
struct SheetsSent {
    long long sheets = 0;
    long long total = 0;
};
// A status text for the dialog ("Printing labels on Thermal...").
struct PrintNote {
    std::string text;
};
// The run is over, also when it was stopped: the sheets submitted in all.
struct PrintDone {
    long long sheets = 0;
};
// Sheets sent per stream key, in the order the streams were printed.
using SentSheets = std::vector<std::pair<std::string, long long>>;
// The "Print all" run is over: what each stream sent. A stream is listed
// once its first file has been printed, with 0 when its files had no pages.
struct PrintAllDone {
    SentSheets sent;
};

using PrintMessage = std::variant<SheetsSent, PrintDone, JobFailed>;
using PrintAllMessage = std::variant<SheetsSent, PrintNote, PrintAllDone, JobFailed>;

// One printer, one set of options, for the files of one stream.
struct PrintOptions {
    std::string printer;
    int dpi = 300;
    int copies = 1;
    bool rotate = true;   // turn sideways pages to match the paper
    bool fit = true;      // scale to fit, keeping proportions
    bool dry = false;     // passed to print_pdf as its dry run
    long long total = 0;  // sheets of the whole run: pages x copies
};

// Prints `files` in order; a file that fails ends the run with its message
// and the files after it are not printed.
void print_files(const PrintOptions& options, const std::vector<std::string>& files,
                 const JobContext<PrintMessage>& context);

// One stream of "Print all".
struct StreamJob {
    std::string key;  // "labels", "invoices"
    std::vector<std::string> files;
    std::string printer;
    int copies = 1;
};

// The options every stream of "Print all" shares.
struct StreamOptions {
    int dpi = 300;
    bool rotate = true;
    bool fit = true;
    bool dry = false;
    long long total = 0;  // sheets of the whole run, over every stream
};

// Prints the streams in order, each file as its own spooler job; a failure
// ends the run with its message, and what was sent before it is not
// reported.
void print_streams(const std::vector<StreamJob>& streams, const StreamOptions& options,
                   const JobContext<PrintAllMessage>& context);

}  // namespace pw::app
