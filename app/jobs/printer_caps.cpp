/*
 * Asks printers for their details through a job and keeps the answers in a map. fetch picks the
 * names not asked for yet and hands them to read_printer_caps; each message that posts goes to
 * take, which fills the map. The lookups only read that map and never ask a printer.
 */
#include "jobs/printer_caps.h"

#include <algorithm>

namespace pw::app {

void read_printer_caps(const std::vector<std::string>& names, const JobContext<PrinterCapsMessage>& context) {
    for (const std::string& name : names) {
        if (context.stopping()) return;
        context.post(PrinterCapsRead{name, printer_info(name)});
    }
}

const std::optional<PrinterInfo>* PrinterCaps::find(const std::string& printer) const {
    const auto it = answers_.find(printer);
    return it == answers_.end() ? nullptr : &it->second;
}

std::optional<PrinterInfo> PrinterCaps::info(const std::string& printer) const {
    const auto* answer = find(printer);
    return answer ? *answer : std::nullopt;
}

bool PrinterCaps::all_known(const std::vector<std::string>& names) const {
    return std::all_of(names.begin(), names.end(), [this](const std::string& n) { return known(n); });
}

void PrinterCaps::take(PrinterCapsMessage& message, const Arrived& arrived) {
    // A failed job (out of memory) leaves its printers unknown.
    if (auto* read = std::get_if<PrinterCapsRead>(&message)) {
        // Stored before the callback runs, so a redraw made from it already finds this answer.
        answers_[read->printer] = read->info;
        if (arrived) arrived(read->printer);
    }
}

void PrinterCaps::fetch(JobRunner& jobs, QObject* receiver, const std::vector<std::string>& names, Arrived arrived) {
    std::vector<std::string> wanted;
    // Names are marked when asked for, not when answered, so a second fetch during a running job
    // does not repeat them: A, empty, A, B gives A and B.
    for (const std::string& name : names)
        if (!name.empty() && asked_.insert(name).second) wanted.push_back(name);
    if (wanted.empty()) return;
    try {
        jobs.start<PrinterCapsMessage>(
            receiver, [wanted](const JobContext<PrinterCapsMessage>& context) { read_printer_caps(wanted, context); },
            [this, arrived](PrinterCapsMessage& message) { take(message, arrived); });
    } catch (const std::exception&) {
        // The job got its own copy of the list, so it is still whole here; the callbacks run
        // before fetch returns.
        for (const std::string& name : wanted) {
            PrinterCapsMessage read{PrinterCapsRead{name, printer_info(name)}};
            take(read, arrived);
        }
    }
}

}  // namespace pw::app
