#pragma once
// The print dialogs' jobs: every file through print_pdf in order, one
// spooler job each; for "Print all", stream after stream, each on its own
// printer with its own copies.
//
// Threads: a job runs on a job runner's thread with the request fixed when
// Print was pressed and copies of the file lists. It touches nothing of its
// dialog and reports only through its messages. Its stop flag is read before
// every sheet (print_pdf's cancel callback, which aborts the spooler job)
// and before every file and stream.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/job_runner.h"
#include "print_request.h"
#include "split.h"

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
// Sheets sent per stream, in the order the streams were printed.
using SentSheets = std::vector<std::pair<Stream, long long>>;
// The "Print all" run is over: what each stream sent. A stream is listed
// once its first file has been printed, with 0 when its files had no pages.
struct PrintAllDone {
    SentSheets sent;
};

using PrintMessage = std::variant<SheetsSent, PrintDone, JobFailed>;
using PrintAllMessage = std::variant<SheetsSent, PrintNote, PrintAllDone, JobFailed>;

// Prints `files` in order, each as `request` asks (its file, progress and
// cancel are the run's own); a file that fails ends the run with its
// message and the files after it are not printed. `total` is the run's
// sheets, pages x copies, for the progress messages.
void print_files(const PrintRequest& request, const std::vector<std::string>& files, long long total,
                 const JobContext<PrintMessage>& context);

// One stream of "Print all": its files, and the request they are printed
// with (its own printer and copies; quality, fit and turn as every stream's).
struct StreamJob {
    Stream stream = Stream::Labels;
    std::vector<std::string> files;
    PrintRequest request;
};

// Prints the streams in order, each file as its own spooler job; a failure
// ends the run with its message, and what was sent before it is not
// reported. `total` is the sheets of the whole run, over every stream.
void print_streams(const std::vector<StreamJob>& streams, long long total, const JobContext<PrintAllMessage>& context);

}  // namespace pw::app
