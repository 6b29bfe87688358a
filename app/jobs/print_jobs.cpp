/*
 * Each file goes to print_pdf with its own copy of the request, whose progress becomes run-wide
 * SheetsSent messages; an exception skips the closing message, so JobRunner's JobFailed ends the
 * run instead.
 */
#include "jobs/print_jobs.h"

#include "print_job.h"

namespace pw::app {

void print_files(const PrintRequest& request, const std::vector<std::string>& files, long long total,
                 const JobContext<PrintMessage>& context) {
    long long sheets = 0;
    for (const auto& file : files) {
        if (context.stopping()) break;
        const long long base = sheets;
        PrintRequest one = request;
        one.file = file;
        // `a` counts within this file, so with 10 sheets sent before it, a = 3 is reported as 13.
        one.progress = [&](int a, int) { context.post(SheetsSent{base + a, total}); };
        one.cancel = [&] { return context.stopping(); };
        sheets += print_pdf(one);
    }
    context.post(PrintDone{sheets});
}

void print_streams(const std::vector<StreamJob>& streams, long long total, const JobContext<PrintAllMessage>& context) {
    long long sheets = 0;
    SentSheets sent;
    for (const StreamJob& stream : streams) {
        if (context.stopping()) break;
        context.post(
            PrintNote{std::string("Printing ") + stream_key(stream.stream) + " on " + stream.request.printer + "..."});
        for (const auto& file : stream.files) {
            // This leaves only the file loop; the flag stays set, so the check above then ends the
            // stream loop.
            if (context.stopping()) break;
            const long long base = sheets;
            PrintRequest one = stream.request;
            one.file = file;
            one.progress = [&](int a, int) { context.post(SheetsSent{base + a, total}); };
            one.cancel = [&] { return context.stopping(); };
            const int n = print_pdf(one);
            sheets += n;
            // Files of one stream share an entry: 3 and then 2 sheets give a single 5.
            if (sent.empty() || sent.back().first != stream.stream) sent.emplace_back(stream.stream, 0);
            sent.back().second += n;
        }
    }
    context.post(PrintAllDone{std::move(sent)});
}

}  // namespace pw::app
