#pragma once
// The split job of the main window: the whole input queue turned into the
// label and invoice PDFs by the engine's one split loop, on a job runner's
// thread.
//
// Threads: the job is given a copy of the engine's split request (built on
// the UI thread when "Split PDFs" is pressed), opens its own documents on
// its own MuPDF context and reports only through its messages. It touches
// no widget and needs none, so it can be run and tested without a window.
// Asked to stop, the loop stops before its next page or save and writes
// nothing more: an older output of the same name stays as it was.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/job_runner.h"
#include "split.h"

namespace pw::app {

// What a split posts: a SplitFilesDone as each input file is finished, then
// exactly one of the other three.
struct SplitFilesDone {
    int files = 0;  // input files finished so far
};
struct SplitDone {
    int labels = 0;                    // label pages written
    int invoices = 0;                  // invoice pages written
    int orders = 0;                    // source pages counted as orders (split.h says how)
    std::vector<std::string> written;  // the outputs saved, in the order saved
    // The queued files left out because they cannot be read, each with the
    // engine's reason (which names the file); the others were split.
    std::vector<std::pair<std::string, std::string>> skipped;
    // With the checks on: one line a flagged page ("a.pdf page 3: the split
    // line crosses content"), the pages flagged, and those of them whose
    // label was written.
    std::vector<std::string> flagged;
    // The file and page index of each flagged line, in the same order.
    std::vector<std::pair<std::string, int>> flagged_at;
    int flagged_pages = 0;
    int flagged_labels = 0;
    // Labels per courier, in the order "by courier" writes them, when the
    // run read what the labels say (an order other than the files', or a
    // pick list); empty otherwise.
    std::vector<std::pair<std::string, int>> couriers;
};
struct SplitStopped {};
using SplitMessage = std::variant<SplitFilesDone, SplitDone, SplitStopped, JobFailed>;

// The job's body: runs the whole split on the calling thread. `run` is the
// engine's own request (split.h), with the queue as its inputs: those that
// cannot be read are left out and reported in SplitDone::skipped. Never
// throws: a failure becomes JobFailed with describe_failure's text.
void run_split_job(const SplitRun& run, const JobContext<SplitMessage>& context);

// The text the user is shown for a failure: the kind of failure, its message
// and where it arose, e.g.
//   Error: /in/b.pdf does not exist
//   Where: opening /in/b.pdf (file 2 of 2)
// The kind is "Error" for the engine's own errors, else the exception's type.
std::string describe_failure(const std::exception& e, const std::string& where);

}  // namespace pw::app
