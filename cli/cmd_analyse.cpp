// parcelwise-cli analyse: where each page of one PDF would be cut, which half
// is the label and what the crops are, as JSON or as a table.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "base/text_util.h"
#include "checks/checks.h"
#include "commands.h"
#include "json_text.h"
#include "options.h"
#include "page_feed.h"
#include "pdf/document.h"
#include "terminal.h"

namespace pw::cli {
namespace {

// Turns the arguments into a Request, reads the one PDF it names and writes the findings to
// stdout. The steps run in a fixed order: parse settles the options, analyse_file collects the
// page results, and a JSON or a table printer formats the finished vector. Printing starts only
// after the last page, so a failure midway leaves no half-written JSON. Both printers ask
// runs_checks(cfg) whether the check results belong in the output. Usage mistakes and failures
// leave here as exceptions; the code below sets no exit code for them.
const char* const HELP_HEAD =
    "usage: parcelwise-cli analyse [options] FILE.pdf\n"
    "\n"
    "Analyses every page of FILE.pdf as a split would and prints, per page, the\n"
    "cut, the method that found it, which half is the label and the two crops\n"
    "(rectangles [x0, y0, x1, y1] in points from the top-left corner; null when\n"
    "a half has no usable content). With the checks (run by the default checked\n"
    "mode, or by --check with another) it also prints the mode, and per page\n"
    "what it holds, its checks (each with its severity: \"to-check\" for what\n"
    "needs a look, \"info\" for what was handled, such as a page of one\n"
    "document kept whole) and the barcodes read, each in the label crop, the\n"
    "invoice crop or across the cut. Each page ends with the order fields read\n"
    "from its crops: courier (\"Other\" when the label names no known one), AWB,\n"
    "SKUs, order number and the invoice's product rows; null or [] for what\n"
    "could not be read.\n"
    "\n"
    "options:\n"
    "  --table                a readable table instead of JSON\n"
    "  --threads N            threads reading pages, this one included (default: one per processor)\n"
    "  --password PW          password of a password-protected FILE.pdf; without it the\n"
    "                         PARCELWISE_PASSWORD environment variable is used (a\n"
    "                         command line can be seen by other users; the variable not)\n"
    "  --help                 this text\n";

// Separate from the head because cmd_analyse prints ANALYSIS_OPTIONS_HELP between the two; the
// order of the three fputs calls makes one text.
const char* const HELP_TAIL =
    "\n"
    "exit codes: 0 done (flagged pages too: the checks are in the output), 1 the\n"
    "file could not be analysed, 2 usage mistake\n";

// Starts from command_defaults(), so an option that is not given keeps its default. threads stays
// 0 unless --threads sets it, and password stays without a value unless --password is given, which
// is not the same as an empty password.
struct Request {
    SplitConfig cfg = command_defaults();
    bool table = false;
    int threads = 0;
    std::string file;
    std::optional<std::string> password;
};

// Throws UsageError; returns none when help was asked for.
std::optional<Request> parse(const Args& args) {
    // Arguments are handled left to right: --help returns at once and hides a missing file or a
    // later mistake, but a mistake before it throws first.
    Request req;
    // Both the JSON fields and the reading behind them are wanted on each run, so no option is
    // needed to switch them on.
    req.cfg.read_fields = true;
    std::optional<std::string> file;
    bool options_done = false;
    // The loop header does not advance i. Each branch that consumes something must do so itself,
    // or the same argument would be read forever.
    for (std::size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        if (!options_done) {
            if (a == "--help" || a == "-h") return std::nullopt;
            if (a == "--table") {
                req.table = true;
                ++i;
                continue;
            }
            if (a == "--") {
                // After "--" the option block is skipped, so a file named "--table" can still be
                // given.
                options_done = true;
                ++i;
                continue;
            }
            // The take_ helpers get i by reference and must move it past what they consumed when
            // they return true, since continue adds nothing.
            if (take_analysis_option(args, i, req.cfg)) continue;
            if (take_threads_option(args, i, req.threads)) continue;
            if (take_password_option(args, i, req.password)) continue;
            // The length test lets a lone "-" through as a file name; "-x" is refused.
            if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "'");
        }
        // Reached by whatever was not taken as an option. A second name is refused rather than
        // replacing the first, and the message shows both.
        if (file) throw UsageError("one FILE.pdf at a time (got '" + *file + "' and '" + a + "')");
        file = a;
        ++i;
    }
    if (!file) throw UsageError("missing FILE.pdf");
    req.file = *file;
    return req;
}

// "FILE: page N: reason" from an error raised while analysing page N.
std::string page_failure(const std::string& file, int index, const std::string& what) {
    // Drops a leading "FILE: " so the name is not printed twice. With index 6, "a.pdf: bad stream"
    // becomes "a.pdf: page 7: bad stream".
    std::string reason = what;
    if (reason.starts_with(file + ": ")) reason.erase(0, file.size() + 2);
    return file + ": page " + std::to_string(index + 1) + ": " + reason;
}

std::vector<PageResult> analyse_file(const Request& req) {
    // Must come before the open, which is given only the path and so has no other way to receive
    // the password.
    use_password({req.file}, req.password);
    Document doc = Document::open(req.file);
    if (doc.page_count() == 0) throw Error(req.file + " has no pages to analyse", req.file);
    std::vector<PageResult> results;
    ProgressLine progress;
    const int total = doc.page_count();
    // Zero-based index of the page last announced by the callback. It lives outside the try block
    // so that the handler can name the page.
    int at = 0;
    try {
        analyse_pages(
            req.file, doc, req.cfg, req.threads,
            [&](int i) {
                at = i;
                // A one-page file shows no progress line.
                if (total > 1)
                    progress.show("analysing page " + std::to_string(i + 1) + " of " + std::to_string(total));
            },
            [&](PageResult&& r) { results.push_back(std::move(r)); });
    } catch (const Error& e) {
        // A page that cannot be opened names itself already.
        const std::string which = req.file + ": page " + std::to_string(at + 1) + ":";
        // The colon ending the prefix matters: "a.pdf: page 1:" does not match a message about
        // page 12. A bare throw passes the original exception on unchanged.
        if (std::string_view(e.what()).starts_with(which)) throw;
        throw Error(page_failure(req.file, at, e.what()), req.file);
    }
    return results;
}

// Builds the array by hand, with the separator put before each entry but the first; a page without
// checks gives "[]".
std::string json_checks(const PageResult& r) {
    std::string out = "[";
    for (std::size_t k = 0; k < r.checks.size(); ++k) {
        if (k) out += ", ";
        out += "{\"code\": " + json_string(json_name(r.checks[k].code)) +
               ", \"text\": " + json_string(r.checks[k].text) +
               ", \"severity\": " + json_string(json_name(r.checks[k].severity)) + "}";
    }
    return out + "]";
}

// The null is unquoted, so a script can tell a field that was not read from a string that happens
// to be empty.
std::string json_optional(const std::optional<std::string>& s) { return s ? json_string(*s) : "null"; }

// The keys are written even when nothing was read: the optional ones become null and the lists
// become [].
std::string json_fields(const OrderFields& f) {
    std::string out =
        "{\"courier\": " + json_optional(f.courier) + ", \"awb\": " + json_optional(f.awb) + ", \"skus\": [";
    for (std::size_t k = 0; k < f.skus.size(); ++k) out += (k ? ", " : "") + json_string(f.skus[k]);
    out += "], \"order_no\": " + json_optional(f.order_no) + ", \"items\": [";
    // The std::string around the literal is needed: the separator is a plain char pointer, and two
    // of those cannot be joined with +.
    for (std::size_t k = 0; k < f.items.size(); ++k)
        out += (k ? ", " : "") + std::string("{\"product\": ") + json_string(f.items[k].product) +
               ", \"quantity\": " + std::to_string(f.items[k].quantity) + "}";
    return out + "]}";
}

// Writes the value and format through json_string, so quotes or control characters in a scanned
// value must be escaped there.
std::string json_barcodes(const PageResult& r) {
    std::string out = "[";
    for (std::size_t k = 0; k < r.barcodes.size(); ++k) {
        const PageBarcode& b = r.barcodes[k];
        if (k) out += ", ";
        out += "{\"format\": " + json_string(b.format) + ", \"value\": " + json_string(b.value) +
               ", \"rect\": " + json_rect(b.rect) + ", \"in\": " + json_string(json_name(b.in)) + "}";
    }
    return out + "]";
}

// Without the checks the output keeps the shape scripts already read.
void print_json(const std::string& file, const std::vector<PageResult>& results, const SplitConfig& cfg) {
    // Decides about "mode" here and about "holds", "checks" and "barcodes" for each page below, so
    // these keys appear together or not at all.
    const bool checked = runs_checks(cfg);
    std::string out = "{\"file\": " + json_string(file);
    if (checked) out += ", \"mode\": " + json_string(json_name(cfg.mode));
    out += ", \"pages\": [";
    for (std::size_t k = 0; k < results.size(); ++k) {
        const PageResult& r = results[k];
        out += k ? ",\n  " : "\n  ";
        // The index stays zero-based here, while the table prints index + 1: the first page is 0
        // in JSON and 1 in the table.
        out += "{\"index\": " + std::to_string(r.index) + ", \"page_rect\": " + json_rect(r.page_rect) +
               ", \"y_cut\": " + json_number(r.y_cut) + ", \"method\": " + json_string(json_name(r.method)) +
               ", \"label_on_top\": " + (r.label_on_top ? "true" : "false") +
               ", \"label_rect\": " + json_rect(r.label_rect) + ", \"invoice_rect\": " + json_rect(r.invoice_rect) +
               ", \"note\": " + json_string(r.note);
        if (checked)
            out += ", \"holds\": " + json_string(json_name(r.holds)) + ", \"checks\": " + json_checks(r) +
                   ", \"barcodes\": " + json_barcodes(r);
        // Outside the checked condition, so the fields are printed in either shape; this also
        // closes the page's object.
        out += ", \"fields\": " + json_fields(r.fields) + "}";
    }
    out += "\n]}\n";
    std::fputs(out.c_str(), stdout);
}

// Whole points, as positions are shown to sellers.
std::string whole(double v) { return std::to_string(round_half_even(v)); }

// A missing crop becomes "-" so the column is never blank. The 19-wide columns hold four numbers
// of four digits and three spaces.
std::string rect_cell(const std::optional<Rect>& r) {
    if (!r) return "-";
    return whole(r->x0) + " " + whole(r->y0) + " " + whole(r->x1) + " " + whole(r->y1);
}

std::string checks_cell(const PageResult& r) {
    // Codes are joined by a comma without a space, which keeps the cell a single word in the
    // padded column.
    std::string s;
    for (const PageCheck& c : r.checks) {
        if (!s.empty()) s += ',';
        s += json_name(c.code);
        // Word of what was done, not a page to look at.
        if (!c.to_check()) s += "(info)";
    }
    return s.empty() ? "-" : s;
}

void print_table(const std::string& file, const std::vector<PageResult>& results, const SplitConfig& cfg) {
    // The flag picks one of two layouts, and header and rows must use the same one: the checked
    // layout has a wider method column and an extra checks column.
    const bool checked = runs_checks(cfg);
    std::printf("%s: %zu page(s)\n", file.c_str(), results.size());
    if (checked)
        std::printf("%4s  %-10s  %5s  %-6s  %-19s  %-19s  %-30s  %s\n", "page", "method", "cut", "label", "label crop",
                    "invoice crop", "checks", "note");
    else
        std::printf("%4s  %-6s  %5s  %-6s  %-19s  %-19s  %s\n", "page", "method", "cut", "label", "label crop",
                    "invoice crop", "note");
    // printf needs terminated strings, so screen_name's result is copied into a std::string; the
    // temporaries in the argument list live until the call returns. The note comes last because
    // its length is open.
    for (const PageResult& r : results) {
        if (checked)
            std::printf("%4d  %-10s  %5s  %-6s  %-19s  %-19s  %-30s  %s\n", r.index + 1,
                        std::string(screen_name(r.method)).c_str(), whole(r.y_cut).c_str(),
                        r.label_on_top ? "top" : "bottom", rect_cell(r.label_rect).c_str(),
                        rect_cell(r.invoice_rect).c_str(), checks_cell(r).c_str(), r.note.c_str());
        else
            std::printf("%4d  %-6s  %5s  %-6s  %-19s  %-19s  %s\n", r.index + 1,
                        std::string(screen_name(r.method)).c_str(), whole(r.y_cut).c_str(),
                        r.label_on_top ? "top" : "bottom", rect_cell(r.label_rect).c_str(),
                        rect_cell(r.invoice_rect).c_str(), r.note.c_str());
    }
}

}  // namespace

int cmd_analyse(const Args& args) {
    const std::optional<Request> req = parse(args);
    if (!req) {
        std::fputs(HELP_HEAD, stdout);
        std::fputs(ANALYSIS_OPTIONS_HELP, stdout);
        std::fputs(HELP_TAIL, stdout);
        return EXIT_DONE;
    }
    // Returns only when the whole file has been analysed; an exception skips both printers. Pages
    // with findings still end in EXIT_DONE.
    const std::vector<PageResult> results = about(req->file, [&] { return analyse_file(*req); });
    if (req->table)
        print_table(req->file, results, req->cfg);
    else
        print_json(req->file, results, req->cfg);
    std::fflush(stdout);
    return EXIT_DONE;
}

}  // namespace pw::cli
