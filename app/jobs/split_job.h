#pragma once
// The split job of the main window: the whole input queue turned into the
// label and invoice PDFs, on a background thread.
//
// Threads: the job is given copies of everything it needs (taken on the UI
// thread when "Split PDFs" is pressed), opens its own documents on its own
// MuPDF context and reports only through the message queue:
//   ("progress", files finished so far)      after each input file
//   ("done", {label pages, invoice pages, orders})  once, at the end
//   ("error", text of the failure)           once, instead of "done"
// It touches no widget and needs none, so it can be run and tested without
// a window. The queue is shared, so a job still running when the window goes
// away posts into a queue nobody reads instead of into freed memory.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/message_queue.h"
#include "settings.h"

namespace pw::app {

// Cuts placed by hand, as the job receives them: (file path, page index) to
// the cut's y in points. Plain strings, so the job never shares a Qt object
// with the UI thread.
using JobCuts = std::map<std::pair<std::string, int>, double>;

struct SplitJob {
    std::vector<std::string> files;  // the queue, in order (UTF-8 paths)
    std::string out_dir;             // the output folder, already trimmed
    SplitConfig cfg;                 // the run's settings; its manual cuts are ignored
    bool combine = true;             // one labels.pdf / invoices.pdf for the whole queue
    JobCuts manual;                  // every manual cut of every file
};

// The configuration for one input: a copy of the run's settings whose manual
// cut map holds that file's cuts only.
SplitConfig file_config(const SplitConfig& run, const JobCuts& manual, const std::string& path);

// Runs the whole job on the calling thread and posts its messages to `q`.
// Never throws: every failure becomes one "error" message.
void _worker(const SplitJob& job, MessageQueue& q);

// Runs `_worker` on a new detached thread. The thread keeps the queue alive
// and does not keep the program alive: the program may end while it runs.
void start_split(SplitJob job, std::shared_ptr<MessageQueue> q);

// The text an "error" message carries: the kind of failure, its message and
// where it arose, e.g.
//   Error: /in/b.pdf does not exist
//   Where: opening /in/b.pdf (file 2 of 2)
std::string describe_failure(const std::string& kind, const std::string& message, const std::string& where);

}  // namespace pw::app
