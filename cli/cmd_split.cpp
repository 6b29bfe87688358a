// parcelwise-cli split: writes the labels and invoices PDFs of one or more
// marketplace PDFs, merged or one pair per input, with the window's settings.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "options.h"
#include "settings.h"
#include "split.h"
#include "text_util.h"

namespace pw::cli {
namespace {

const char* const HELP_HEAD =
    "usage: parcelwise-cli split [options] FILE.pdf... -o DIR\n"
    "\n"
    "Splits every page of the given PDFs into its shipping label and its tax\n"
    "invoice and writes them to DIR: labels.pdf and invoices.pdf for all inputs\n"
    "together, or NAME_labels.pdf and NAME_invoice.pdf per input.\n"
    "\n"
    "options:\n"
    "  -o, --out DIR          output folder (made when missing)\n"
    "  --per-input            one pair of files per input instead of one merged pair\n"
    "  --no-labels            do not write labels\n"
    "  --no-invoices          do not write invoices\n"
    "  --label-page NAME      page size of labels (default source)\n"
    "  --invoice-page NAME    page size of invoices (default source); also same-as-label\n"
    "  --label-rotate R       turn labels: 0 (default), 90, 180, 270 or auto\n"
    "  --invoice-rotate R     turn invoices: 0 (default), 90, 180, 270 or auto\n"
    "  --label-nup X          labels per sheet: off (default), auto, or a count (2, 4, 6, 8, 9, 12, 16)\n"
    "  --invoice-nup X        invoices per sheet, the same choices\n"
    "  --sheet NAME           sheet for tiling (default a4)\n"
    "  --no-guides            no dashed cut guides on tiled sheets\n"
    "  --help                 this text\n"
    "\n"
    "page sizes: source, 4x6, 6x4, a4, a5, a4-landscape, letter, letter-landscape,\n"
    "or their full names (\"4x6 in (thermal)\", \"A4 portrait\", ...)\n"
    "\n"
    "analysis options:\n";

const char* const HELP_TAIL =
    "\n"
    "exit codes: 0 done, 1 a file could not be read or written, 2 usage mistake\n";

struct Request {
    SplitConfig cfg;
    std::vector<std::string> files;
    std::string out_dir;
    bool combine = true;
};

// Short names for the page sizes, as scripts like to type them.
const std::pair<std::string_view, std::string_view> PAGE_ALIASES[] = {
    {"source", "source"},
    {"4x6", "4x6 in (thermal)"},
    {"6x4", "6x4 in (thermal landscape)"},
    {"a4", "A4 portrait"},
    {"a4-landscape", "A4 landscape"},
    {"a5", "A5 portrait"},
    {"letter", "Letter portrait"},
    {"letter-landscape", "Letter landscape"},
    {"same-as-label", "same as label"},
};

// The table name that `value` spells (exactly, or as an alias in any letter
// case), when it is among `allowed`.
std::optional<std::string> page_name(std::string_view value, const std::vector<std::string>& allowed) {
    std::string name(value);
    const std::string lower = ascii_lower(value);
    for (const auto& [alias, full] : PAGE_ALIASES)
        if (lower == alias) name = std::string(full);
    for (const auto& a : allowed)
        if (a == name) return a;
    return std::nullopt;
}

std::vector<std::string> preset_names() {
    std::vector<std::string> out;
    for (const auto& p : PAGE_PRESETS) out.push_back(p.name);
    return out;
}

std::string rotation(std::string_view option, std::string_view value) {
    for (std::string_view r : {"0", "90", "180", "270", "auto"})
        if (value == r) return std::string(value);
    throw UsageError(std::string(option) + " must be 0, 90, 180, 270 or auto, not '" + std::string(value) + "'");
}

std::string per_sheet(std::string_view option, std::string_view value) {
    const std::string lower = ascii_lower(value);
    if (lower == "off" || value == NUP_OFF) return NUP_OFF;
    if (lower == "auto" || value == NUP_AUTO) return NUP_AUTO;
    const auto n = parse_whole_number(value);
    if (n && *n >= 1 && *n <= 100 && value.find_first_of(" +-") == std::string_view::npos) return std::to_string(*n);
    throw UsageError(std::string(option) + " must be off, auto or a count from 1 to 100, not '" + std::string(value) +
                     "'");
}

// Throws UsageError; returns none when help was asked for.
std::optional<Request> parse(const Args& args) {
    Request req;
    std::optional<std::string> out_dir;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            req.files.push_back(a);
            ++i;
            continue;
        }
        if (a == "--help" || a == "-h") return std::nullopt;
        if (a == "--") {
            options_done = true;
            ++i;
            continue;
        }
        if (take_analysis_option(args, i, req.cfg)) continue;

        // "--name value" or "--name=value".
        std::string name = a;
        std::optional<std::string> inline_value;
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            inline_value = a.substr(eq + 1);
        }
        auto flag = [&](bool& target, bool value) {
            if (inline_value) throw UsageError(name + " takes no value");
            target = value;
            ++i;
        };
        auto value = [&]() -> std::string {
            if (inline_value) {
                ++i;
                return *inline_value;
            }
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            i += 2;
            return args[i - 1];
        };

        if (name == "--per-input") {
            flag(req.combine, false);
        } else if (name == "--merged") {
            flag(req.combine, true);
        } else if (name == "--no-labels") {
            flag(req.cfg.make_labels, false);
        } else if (name == "--no-invoices") {
            flag(req.cfg.make_invoices, false);
        } else if (name == "--no-guides") {
            flag(req.cfg.nup_guides, false);
        } else if (name == "-o" || name == "--out" || name == "--output") {
            out_dir = value();
        } else if (name == "--label-page" || name == "--invoice-page") {
            const std::string v = value();
            const bool invoice = name == "--invoice-page";
            const auto page = page_name(v, invoice ? INVOICE_PAGE_CHOICES : preset_names());
            if (!page)
                throw UsageError(name + " does not know the page size '" + v + "'");
            (invoice ? req.cfg.invoice_page : req.cfg.label_page) = *page;
        } else if (name == "--label-rotate") {
            req.cfg.label_rotate = rotation(name, value());
        } else if (name == "--invoice-rotate") {
            req.cfg.invoice_rotate = rotation(name, value());
        } else if (name == "--label-nup") {
            req.cfg.label_nup = per_sheet(name, value());
        } else if (name == "--invoice-nup") {
            req.cfg.invoice_nup = per_sheet(name, value());
        } else if (name == "--sheet") {
            const std::string v = value();
            const auto sheet = page_name(v, SHEET_CHOICES);
            if (!sheet) throw UsageError("--sheet does not know the sheet '" + v + "'");
            req.cfg.nup_sheet = *sheet;
        } else {
            throw UsageError("unknown option '" + a + "'");
        }
    }
    if (req.files.empty()) throw UsageError("missing FILE.pdf");
    if (!out_dir || out_dir->empty()) throw UsageError("missing -o DIR");
    if (!req.cfg.make_labels && !req.cfg.make_invoices)
        throw UsageError("nothing to do: --no-labels and --no-invoices together");
    req.out_dir = *out_dir;
    return req;
}

std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// Inputs done so far, on stderr, only when a person is watching it.
class ProgressBar {
public:
    explicit ProgressBar(int total) : total_(total), on_(total > 0 && isatty(STDERR_FILENO)) { show(0); }
    ~ProgressBar() {
        if (on_) std::fputs("\r\033[K", stderr);
    }
    void show(int done) const {
        if (!on_) return;
        constexpr int WIDTH = 30;
        const int filled = total_ ? done * WIDTH / total_ : WIDTH;
        std::fprintf(stderr, "\r[%.*s%.*s] %d/%d file(s)", filled, "##############################", WIDTH - filled,
                     "------------------------------", done, total_);
        std::fflush(stderr);
    }
    // Clears the bar so that a line printed now starts at the left.
    void clear() const {
        if (on_) std::fputs("\r\033[K", stderr);
    }

private:
    int total_;
    bool on_;
};

}  // namespace

int cmd_split(const Args& args) {
    std::optional<Request> req;
    try {
        req = parse(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "parcelwise-cli split: %s (try 'parcelwise-cli split --help')\n", e.what());
        return EXIT_USAGE;
    }
    if (!req) {
        std::fputs(HELP_HEAD, stdout);
        std::fputs(ANALYSIS_OPTIONS_HELP, stdout);
        std::fputs(HELP_TAIL, stdout);
        return EXIT_DONE;
    }

    BatchSplit batch;
    try {
        ProgressBar bar(int(req->files.size()));
        batch = split_many(
            req->files, req->cfg, req->out_dir, req->combine, [&](int done, int) { bar.show(done); },
            [&](const std::string& line) {
                bar.clear();
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            });
    } catch (const Error& e) {
        const std::string msg = e.file().empty() ? req->out_dir + ": " + e.what() : e.what();
        std::fprintf(stderr, "parcelwise-cli: %s\n", one_line(msg).c_str());
        return EXIT_FAILURE_;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "parcelwise-cli: out of memory while splitting\n");
        return EXIT_FAILURE_;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parcelwise-cli: %s\n", one_line(e.what()).c_str());
        return EXIT_FAILURE_;
    }
    std::printf("%d order(s)  -  %d label page(s), %d invoice page(s)\n", batch.orders, batch.labels, batch.invoices);
    for (const auto& path : batch.written) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return EXIT_DONE;
}

}  // namespace pw::cli
