// parcelwise-cli split: writes the labels and invoices PDFs of one or more
// marketplace PDFs, merged or one pair per input, with the window's settings.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_util.h"
#include "checks/checks.h"
#include "commands.h"
#include "fields/order_fields.h"
#include "options.h"
#include "page_result.h"
#include "settings.h"
#include "split.h"
#include "terminal.h"

namespace pw::cli {
namespace {

// Turns the arguments into a Request and runs it through split_many, which does the reading and
// writing. Hooks passed along with the run report back: progress and log lines appear while it
// works, while findings about pages are collected and printed afterwards. The summary, the courier
// counts and the written paths follow on stdout, so findings on stderr can be separated from them.
// The collected findings also decide the exit code, so they must be complete before the function
// returns.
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
    "  --order ORDER          order of labels and invoices: files (default), courier or\n"
    "                         sku; merged outputs sort across all inputs, per-input\n"
    "                         outputs within each input\n"
    "  --picklist             also write picklist.pdf: quantity and orders per SKU or\n"
    "                         product, read from the invoices\n"
    "  --threads N            threads reading pages, this one included (default: one per processor)\n"
    "  --password PW          password of password-protected inputs (one for all); without\n"
    "                         it the PARCELWISE_PASSWORD environment variable is used (a\n"
    "                         command line can be seen by other users; the variable not)\n"
    "  --help                 this text\n"
    "\n"
    "page sizes: source, 4x6, 6x4, a4, a5, a4-landscape, letter, letter-landscape,\n"
    "or their full names (\"4x6 in (thermal)\", \"A4 portrait\", ...)\n"
    "\n"
    "analysis options:\n";

// Follows ANALYSIS_OPTIONS_HELP in the output, whose heading is the last line of the head.
const char* const HELP_TAIL =
    "\n"
    "With --check every page's cut is verified; each flagged page gets one line\n"
    "per finding that needs a look (not for what was handled, such as a page of\n"
    "one document kept whole) on stderr (\"orders.pdf page 7: the split line crosses content\"),\n"
    "the outputs are still written, and the exit code is 3.\n"
    "\n"
    "exit codes: 0 done, 1 a file could not be read or written, 2 usage mistake,\n"
    "3 done, but --check flagged at least one page\n"
    "\n"
    "With --order or --picklist a line after the summary gives the labels per\n"
    "courier (\"Delhivery 41, Ekart 17, Other 2\"): \"Other\" for labels naming no\n"
    "known courier, \"Unknown\" for labels with no text to read.\n";

// combine chooses one merged pair of outputs or a pair per input. out_dir is filled only at the
// end of parse, once it is known to be given and not empty.
struct Request {
    SplitConfig cfg = command_defaults();
    std::vector<std::string> files;
    std::string out_dir;
    bool combine = true;
    int threads = 0;
    std::optional<std::string> password;
};

// Matching the label's size makes sense for invoices alone, so the same choice given for labels is
// refused like an unknown name.
PageChoice page_choice(const std::string& option, std::string_view value, bool invoices) {
    const auto page = PageChoice::from_cli(value);
    if (!page || (page->is_match_label() && !invoices))
        throw UsageError(option + " does not know the page size '" + std::string(value) + "'");
    return *page;
}

// Translates the text through Tiling::from_cli and turns a value it does not accept into a usage
// error naming the option.
Tiling per_sheet(std::string_view option, std::string_view value) {
    if (const auto t = Tiling::from_cli(value)) return *t;
    throw UsageError(std::string(option) + " must be off, auto or a count from 1 to 100, not '" + std::string(value) +
                     "'");
}

// Throws UsageError; returns none when help was asked for.
std::optional<Request> parse(const Args& args) {
    Request req;
    std::optional<std::string> out_dir;
    bool options_done = false;
    // i is advanced only inside the branches and the helpers they call; a branch that forgets it
    // would loop forever.
    for (std::size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" count as files, as does everything after "--". The
        // emptiness test comes before a[0] is examined.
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
        // The shared options see the untouched arguments, before "--name=value" is taken apart
        // below, and must move i themselves when they return true.
        if (take_analysis_option(args, i, req.cfg)) continue;
        if (take_threads_option(args, i, req.threads)) continue;
        if (take_password_option(args, i, req.password)) continue;

        // "--name value" or "--name=value".
        std::string name = a;
        std::optional<std::string> inline_value;
        // Splits at the first "=" only, so a folder in "--out=a=b" keeps its own "=" and arrives
        // as "a=b".
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            inline_value = a.substr(eq + 1);
        }
        // For options without a value: refuses an inline one, stores the given setting and steps
        // one argument on. Passing the setting lets the --no- options share it.
        auto flag = [&](bool& target, bool value) {
            if (inline_value) throw UsageError(name + " takes no value");
            target = value;
            ++i;
        };
        // Returns the option's value and moves i past all that was used. With "-o" at 3 and the
        // folder at 4, i becomes 5 and args[4] is returned; an inline value moves i by one. Call
        // it once per option, as a second call would consume more.
        auto value = [&]() -> std::string {
            if (inline_value) {
                ++i;
                return *inline_value;
            }
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            i += 2;
            return args[i - 1];
        };

        // --per-input and --merged write the same setting, so the last one given wins.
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
        } else if (name == "--picklist") {
            flag(req.cfg.picklist, true);
        } else if (name == "--order") {
            // choice_of receives the option's name along with the text, and the enum to choose
            // from is set by the template argument.
            req.cfg.order = choice_of<OutputOrder>(name, value());
        } else if (name == "-o" || name == "--out" || name == "--output") {
            out_dir = value();
        } else if (name == "--label-page") {
            req.cfg.label_page = page_choice(name, value(), false);
        } else if (name == "--invoice-page") {
            req.cfg.invoice_page = page_choice(name, value(), true);
        } else if (name == "--label-rotate") {
            req.cfg.label_rotate = choice_of<Rotation>(name, value());
        } else if (name == "--invoice-rotate") {
            req.cfg.invoice_rotate = choice_of<Rotation>(name, value());
        } else if (name == "--label-nup") {
            req.cfg.label_nup = per_sheet(name, value());
        } else if (name == "--invoice-nup") {
            req.cfg.invoice_nup = per_sheet(name, value());
        } else if (name == "--sheet") {
            // Stored first because the text is needed again in the message, and calling value()
            // twice would swallow the next argument.
            const std::string v = value();
            const auto sheet = PageChoice::from_cli(v);
            // A name can be valid and still have no size of its own; tiling needs real dimensions,
            // so such a choice is refused too.
            if (!sheet || !sheet->size()) throw UsageError("--sheet does not know the sheet '" + v + "'");
            req.cfg.nup_sheet = *sheet;
        } else {
            throw UsageError("unknown option '" + a + "'");
        }
    }
    // These tests wait until all arguments are read, so files and options may come in any order.
    if (req.files.empty()) throw UsageError("missing FILE.pdf");
    // The second half catches "--out=", which sets the folder to an empty name.
    if (!out_dir || out_dir->empty()) throw UsageError("missing -o DIR");
    // Compared only now, since either option alone is fine and only the pair leaves no labels or
    // invoices to write.
    if (!req.cfg.make_labels && !req.cfg.make_invoices)
        throw UsageError("nothing to do: --no-labels and --no-invoices together");
    req.out_dir = *out_dir;
    return req;
}

}  // namespace

int cmd_split(const Args& args) {
    const std::optional<Request> req = parse(args);
    if (!req) {
        std::fputs(HELP_HEAD, stdout);
        std::fputs(ANALYSIS_OPTIONS_HELP, stdout);
        std::fputs(HELP_TAIL, stdout);
        return EXIT_DONE;
    }

    ProgressLine progress;
    SplitHooks hooks;
    // Stages other than Page leave the line as it is. File and page are counted from zero, so one
    // is added for display.
    hooks.progress = [&](const SplitProgress& p) {
        if (p.stage != SplitStage::Page) return;
        progress.show(bar(p.file, p.files) + " file " + std::to_string(p.file + 1) + " of " + std::to_string(p.files) +
                      ", page " + std::to_string(p.page + 1) + " of " + std::to_string(p.pages));
    };
    // The progress line is cleared first, or the log text would run into it; the flush makes the
    // line appear while the split goes on.
    hooks.log = [&](const std::string& line) {
        progress.clear();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    // Flagged pages, in the order split: one line per finding.
    std::vector<std::string> flagged;
    // Without this hook flagged stays empty, and the exit code at the end cannot become
    // EXIT_CHECKS. An index of 6 is reported as page 7.
    if (req->cfg.checks)
        hooks.page = [&](const PageDone& p) {
            for (const PageCheck& c : checks_to_flag(p.result))
                flagged.push_back(p.path + " page " + std::to_string(p.result.index + 1) + ": " + check_clause(c));
        };
    // Has to precede split_many, because the run carries no password of its own.
    use_password(req->files, req->password);
    SplitRun run{req->files, req->out_dir, req->cfg, req->combine, {}};
    run.threads = req->threads;
    // Errors are tied to the output folder. If one is thrown, the findings, the summary and the
    // paths below are not printed.
    const BatchSplit batch = about(req->out_dir, [&] { return split_many(run, hooks); });
    progress.clear();
    // Held back until the run is over and the progress line is gone, so the findings form one
    // block on stderr.
    for (const std::string& line : flagged) std::fprintf(stderr, "%s\n", line.c_str());
    std::printf("%d order(s)  -  %d label page(s), %d invoice page(s)\n", batch.orders, batch.labels, batch.invoices);
    // Skipped when there are no counts, so no blank line is printed.
    if (!batch.couriers.empty()) std::printf("%s\n", courier_counts_text(batch.couriers).c_str());
    for (const auto& path : batch.written) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // The outputs are already written at this point; the code only tells a script that some page
    // needs a look.
    return flagged.empty() ? EXIT_DONE : EXIT_CHECKS;
}

}  // namespace pw::cli
