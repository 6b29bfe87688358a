#pragma once
// Printers' paper and resolution as the print dialogs use them: each
// printer's answer is asked for once, on a job runner thread, and kept for
// the life of the dialog that asked. Asking can take long (CUPS waits up to
// 30 s for a printer that does not answer), so the UI thread never asks; it
// reads what has come in and redraws when more does.
//
// Threads: a PrinterCaps lives on the UI thread. The fetching job gets a
// copy of the names and reports each answer as a message; only the
// handler, on the UI thread, writes the cache.

#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "jobs/job_runner.h"
#include "printers.h"

namespace pw::app {

// One printer's answer: empty when it could not be reached.
struct PrinterCapsRead {
    std::string printer;
    std::optional<PrinterInfo> info;
};
using PrinterCapsMessage = std::variant<PrinterCapsRead, JobFailed>;

// Asks printer_info for each of `names` in order, posting each answer as it
// comes; stops early when asked to.
void read_printer_caps(const std::vector<std::string>& names, const JobContext<PrinterCapsMessage>& context);

class PrinterCaps {
public:
    // Called on the UI thread after every answer taken in.
    using Arrived = std::function<void(const std::string& printer)>;

    // Null while `printer` has not answered yet; else its answer (empty
    // when it could not be reached).
    const std::optional<PrinterInfo>* find(const std::string& printer) const;
    bool known(const std::string& printer) const { return find(printer) != nullptr; }
    // The answer, empty also while it is not in: for callers that treat an
    // unknown printer as one they cannot read.
    std::optional<PrinterInfo> info(const std::string& printer) const;
    // Every one of `names` has answered.
    bool all_known(const std::vector<std::string>& names) const;

    // Starts one job on `jobs` that asks for every name not asked before;
    // `arrived` is called for each answer while `receiver` exists. With no
    // thread to run it on, the printers are asked here, once, rather than
    // never.
    void fetch(JobRunner& jobs, QObject* receiver, const std::vector<std::string>& names, Arrived arrived);

private:
    void take(PrinterCapsMessage& message, const Arrived& arrived);

    std::map<std::string, std::optional<PrinterInfo>> answers_;
    std::set<std::string> asked_;
};

}  // namespace pw::app
