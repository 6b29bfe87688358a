// parcelwise-cli print: one PDF to one printer as one job, every page sent as
// a bitmap, the way the print dialogs do it.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/text_util.h"
#include "commands.h"
#include "options.h"
#include "print_job.h"
#include "print_request.h"
#include "printers.h"
#include "quality.h"
#include "terminal.h"

namespace pw::cli {
namespace {

// Prints one file by filling a PrintRequest from the arguments and handing it to print_pdf. While
// the job runs, two callbacks in the request link it to the terminal: one shows the sheet count,
// the other reports whether Ctrl+C was pressed. The signal handler only sets a shared flag, which
// the job picks up when it next asks. The handler is installed just for the duration of the job,
// and a stopped job is turned into an error once print_pdf has returned.
const char* PRINT_HELP =
    "usage: parcelwise-cli print FILE --printer NAME [options]\n"
    "\n"
    "Prints FILE as one job named \"Parcelwise\": every page is rendered to a\n"
    "bitmap, turned to the paper's orientation and fitted to the printable area\n"
    "of the printer's default paper.\n"
    "\n"
    "options:\n"
    "  --printer NAME    the printer, as 'parcelwise-cli printers' lists it (required)\n"
    "  --copies N        print the whole document N times, collated (default 1)\n"
    "  --quality Q       rendering resolution: a number of dpi, or one of\n"
    "                    \"150 (draft)\", \"200\", \"300 (recommended)\", \"400\", \"600 (max)\"\n"
    "                    (default 300)\n"
    "  --no-fit          stretch every page over the whole printable area\n"
    "  --no-rotate       never turn a page to the paper's orientation\n"
    "  --dry-run         build the whole job, then discard it: nothing is printed\n"
    "\n"
    "Progress ('Sheet a of b') goes to stderr; Ctrl+C stops the job and nothing\n"
    "of it is printed. Exit codes: 0 done, 1 failure, 2 usage.\n";

// Resolutions the command accepts; the dialogs offer 150 to 600.
constexpr int MIN_DPI = 50;
// Both limits are inclusive and also appear in the error text, so a change here keeps the message
// right.
constexpr int MAX_DPI = 1200;
// Upper bound for --copies, also inclusive; it keeps the later narrowing to int within range.
constexpr int MAX_COPIES = 999;

// The named choices are tried first because one such as "300 (recommended)" is not a whole number.
// Other input must be a plain number: 50 and 1200 pass, 49 and 1201 throw.
int quality_dpi(const std::string& q) {
    if (std::find(DPI_CHOICES.begin(), DPI_CHOICES.end(), q) != DPI_CHOICES.end()) return dpi_value(q);
    const auto n = parse_whole_number(q);
    if (!n || *n < MIN_DPI || *n > MAX_DPI)
        throw UsageError("--quality needs a whole number of dpi from " + std::to_string(MIN_DPI) + " to " +
                         std::to_string(MAX_DPI) + " or one of the quality choices, not '" + q + "'");
    return int(*n);
}

// The range is tested before the cast to int, so an oversized number is refused instead of being
// cut down.
int copies_count(const std::string& v) {
    const auto n = parse_whole_number(v);
    if (!n || *n < 1 || *n > MAX_COPIES)
        throw UsageError("--copies needs a whole number from 1 to " + std::to_string(MAX_COPIES) + ", not '" + v + "'");
    return int(*n);
}

// None when help was asked for.
std::optional<PrintRequest> parse(const Args& args) {
    PrintRequest r;
    bool have_file = false, have_printer = false;
    // Here the loop header advances i, unlike a loop whose branches step by themselves; take_value
    // adds one step more for a separate value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only names starting with "--" are split, so a file called "a=b.pdf" stays whole. The cut
        // is at the first "=", so "--printer=A=B" gives the value "A=B".
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Moves i onto the value and leaves the loop to step past it: with "--copies" at 1 it
        // returns args[2] and the loop goes on at 3. The next argument is taken even if it starts
        // with a dash.
        auto take_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            return args[++i];
        };
        // Refuses "--no-fit=yes", whose value would otherwise be dropped silently.
        auto no_value = [&] {
            if (value) throw UsageError(name + " takes no value");
        };
        if (name == "--help" || name == "-h") return std::nullopt;
        if (name == "--printer") {
            r.printer = take_value();
            have_printer = true;
        } else if (name == "--copies") {
            r.copies = copies_count(take_value());
        } else if (name == "--quality") {
            r.dpi = quality_dpi(take_value());
        } else if (name == "--no-fit") {
            no_value();
            r.fit = false;
        } else if (name == "--no-rotate") {
            no_value();
            r.auto_rotate = false;
        } else if (name == "--dry-run") {
            no_value();
            r.dry_run = true;
        } else if (name.size() > 1 && name[0] == '-') {
            // Quotes args[i] rather than name, so an "=value" part is shown as typed.
            throw UsageError("unknown option '" + args[i] + "'");
        } else {
            if (have_file) throw UsageError("one FILE at a time (got '" + r.file + "' and '" + name + "')");
            r.file = name;
            have_file = true;
        }
    }
    if (!have_file) throw UsageError("missing FILE");
    // The second test catches "--printer=", where the option is present but names nothing.
    if (!have_printer || r.printer.empty()) throw UsageError("missing --printer NAME");
    return r;
}

// Ctrl+C asks the job to stop before its next sheet; the job then discards
// what it built, so an interrupted print leaves nothing on the paper.
std::atomic<bool> g_interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; the build fails on a platform
// where this one is not.
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void on_interrupt(int) { g_interrupted.store(true); }

// Installs the handler on construction and puts the former one back on destruction, so it is
// restored when the job throws too.
class InterruptScope {
public:
    InterruptScope() {
        // Cleared before the handler is installed; the other way round, a Ctrl+C arriving in
        // between would be wiped out.
        g_interrupted.store(false);
        previous_ = std::signal(SIGINT, on_interrupt);
    }
    // SIG_ERR reports that installing failed and is not a handler, so the default action is set
    // instead.
    ~InterruptScope() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

private:
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace

// The request is not const because the callbacks are added to it after parsing.
int cmd_print(const Args& args) {
    std::optional<PrintRequest> req = parse(args);
    if (!req) {
        std::fputs(PRINT_HELP, stdout);
        return EXIT_DONE;
    }
    // Tested after parsing, so help and usage mistakes are reported even where printing is
    // unavailable.
    if (!printing_available()) throw Error::in_file(req->file, "printing is unavailable on this system");

    // On a terminal one line is rewritten; in a log every sheet is a line.
    ProgressLine progress(true);
    bool stopped = false;
    const int sheets = about(
        req->file,
        [&] {
            InterruptScope interrupt;
            req->progress = [&](int done, int total) {
                progress.show("Sheet " + std::to_string(done) + " of " + std::to_string(total));
            };
            // Keeps the answer the job was last given. A Ctrl+C after the job's final question
            // therefore does not count as stopped.
            req->cancel = [&] { return stopped = g_interrupted.load(); };
            const int sent = print_pdf(*req);
            progress.finish();
            return sent;
        },
        false);
    // A cancelled print_pdf that returns normally would otherwise reach the success message below.
    if (stopped) throw Error::in_file(req->file, "printing stopped; nothing was printed");
    if (req->dry_run)
        std::printf("%s: %d sheet(s) built for '%s' and discarded (dry run)\n", req->file.c_str(), sheets,
                    req->printer.c_str());
    else
        std::printf("%s: %d sheet(s) sent to '%s'\n", req->file.c_str(), sheets, req->printer.c_str());
    std::fflush(stdout);
    return EXIT_DONE;
}

}  // namespace pw::cli
