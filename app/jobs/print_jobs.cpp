#include "jobs/print_jobs.h"

#include "print_job.h"

namespace pw::app {

void print_files(const PrintOptions& options, const std::vector<std::string>& files,
                 const JobContext<PrintMessage>& context) {
    long long sheets = 0;
    for (const auto& file : files) {
        if (context.stopping()) break;
        const long long base = sheets;
        sheets += print_pdf(
            file, options.printer, options.copies, options.dpi, options.rotate, options.fit,
            [&](int a, int) { context.post(SheetsSent{base + a, options.total}); },
            [&] { return context.stopping(); }, options.dry);
    }
    context.post(PrintDone{sheets});
}

void print_streams(const std::vector<StreamJob>& streams, const StreamOptions& options,
                   const JobContext<PrintAllMessage>& context) {
    long long sheets = 0;
    SentSheets sent;
    for (const StreamJob& stream : streams) {
        if (context.stopping()) break;
        context.post(PrintNote{"Printing " + stream.key + " on " + stream.printer + "..."});
        for (const auto& file : stream.files) {
            if (context.stopping()) break;
            const long long base = sheets;
            const int n = print_pdf(
                file, stream.printer, stream.copies, options.dpi, options.rotate, options.fit,
                [&](int a, int) { context.post(SheetsSent{base + a, options.total}); },
                [&] { return context.stopping(); }, options.dry);
            sheets += n;
            if (sent.empty() || sent.back().first != stream.key) sent.emplace_back(stream.key, 0);
            sent.back().second += n;
        }
    }
    context.post(PrintAllDone{std::move(sent)});
}

}  // namespace pw::app
