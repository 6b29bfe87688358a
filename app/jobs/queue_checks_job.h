#pragma once
// The background half of the window's page checks: every queued file is
// opened once to learn whether it can be read at all, then each of its pages
// has its barcodes read and its checks run, on a job runner's thread.
//
// Reading a page's barcodes (its PageEvidence) is the costly part and does
// not depend on the settings, so the job hands every evidence it reads back
// to the UI thread, which keeps it and gives it to later runs and to the
// preview's redraws; a page whose checks are already known for its present
// settings is not looked at again.
//
// Threads: the job receives copies of everything (paths, settings, cuts,
// holds, the evidence already read), opens its own documents and reports
// only through its messages. It reads its stop flag between pages.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "checks/checks.h"
#include "jobs/job_runner.h"
#include "page_result.h"
#include "reading/page_evidence.h"
#include "settings.h"

namespace pw::app {

// One queued file as the job is given it.
struct CheckedFile {
    std::string path;
    bool probed = false;                     // its page count is known already
    std::map<int, double> cuts{};            // cuts placed by hand, by page
    std::map<int, PageHolds> holds{};        // holds set by hand, by page
    std::map<int, PageEvidence> evidence{};  // evidence read before, by page
    std::map<int, SplitConfig> known{};      // pages whose checks are known, with the settings they were made with
};

struct QueueChecksJob {
    SplitConfig cfg;  // the window's settings; cuts and holds come per file
    std::vector<CheckedFile> files;
};

// A file opened (pages >= 0) or found unreadable (`reason` says why, naming
// the file as the engine does).
struct FileProbed {
    std::string path;
    int pages = -1;
    std::string reason;
};
// One page's checks under `key`; `evidence` is set when the job read it.
struct PageChecked {
    std::string path;
    int page = 0;
    SplitConfig key;
    std::optional<PageEvidence> evidence;
    std::vector<PageCheck> checks;
    bool label_written = false;  // the page gives a label crop
    std::string failure;         // the page could not be analysed: why
};
using ChecksMessage = std::variant<FileProbed, PageChecked, JobFailed>;

// The settings one page is analysed with: the window's, with the checks on
// and only that page's cut and holds.
SplitConfig page_key(const SplitConfig& cfg, int page, const std::map<int, double>& cuts,
                     const std::map<int, PageHolds>& holds);

// The job's body; never throws (a file that cannot be read is reported as
// such, a page that cannot be analysed as a PageChecked with a failure).
void run_queue_checks(const QueueChecksJob& job, const JobContext<ChecksMessage>& context);

}  // namespace pw::app
