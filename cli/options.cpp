/*
 * Parses command-line options one call at a time and stores what they say. Each take_ function
 * looks at args[i]: when the option is not its own it returns false and changes nothing, so the
 * same argument can be offered to another one; otherwise it stores the value and moves i past what
 * it used. Bad input leaves as UsageError before i moves. Options act in command-line order on a
 * config filled beforehand, and use_password belongs after parsing, when the files and the
 * password are known.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/text_util.h"
#include "fields/order_fields.h"
#include "pdf/document.h"

namespace pw::cli {

// The ranges and defaults are spelled out by hand: the limits repeat the checks in
// take_analysis_option and the default mode comes from command_defaults, so a change in either
// place has to be made here too.
const char* const ANALYSIS_OPTIONS_HELP =
    "  --mode MODE            detection: checked (default), auto, line, anchor, gap or ratio\n"
    "                         (checked: the first of the cascade's cuts that the checks pass;\n"
    "                         pages holding only a label or an invoice are kept whole;\n"
    "                         auto: the cascade alone, rule, invoice heading, whitespace, ratio)\n"
    "  --ratio FRACTION       expected cut as a fraction of the page height (default 0.46)\n"
    "  --label-position POS   which half is the label: auto (default), top or bottom\n"
    "  --tight-crop           crop each half to its content (default)\n"
    "  --no-tight-crop        keep each half whole\n"
    "  --margin PT            space around a tight crop, in points (default 6)\n"
    "  --cut N:Y              cut page N (1 = first) at Y points from the top; repeatable\n"
    "  --page-holds N:WHAT    page N holds both (a label and an invoice), only a label or\n"
    "                         only an invoice: N:both, N:label or N:invoice; repeatable\n"
    "  --check                verify every cut: content crossed, halves mixed, barcodes\n"
    "                         lost, scanned pages, pages of one document, pages that\n"
    "                         are no order (reads barcodes)\n"
    "  --barcode-dpi N        resolution barcodes are read at (default 203, the label\n"
    "                         printer's; 72 to 600)\n"
    "  --courier NAME         a courier the built-in table lacks, matched as words in\n"
    "                         any letter case; repeatable\n"
    "  --couriers FILE        more courier names, one a line ('#' starts a comment)\n";

const char* const THREADS_OPTION_HELP =
    "  --threads N            threads reading pages, this one included (default: one per processor)\n";

namespace {

// A finite real number and nothing else ("1e3" and "-20.5" yes, "nan", "4x", "" no).
std::optional<double> parse_real(std::string_view s) {
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // ptr has to reach the end, which turns down "4x"; from_chars also reads "inf" and "nan",
    // hence the isfinite test. A number too large for a double fails through ec.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Both limits are themselves accepted. `what` completes the message, as in "--ratio needs a
// fraction from 0 to 1, not '2'".
double real_in(std::string_view option, std::string_view value, double lo, double hi, std::string_view what) {
    const auto v = parse_real(value);
    if (!v || *v < lo || *v > hi)
        throw UsageError(std::string(option) + " needs " + std::string(what) + ", not '" + std::string(value) + "'");
    return *v;
}

}  // namespace

SplitConfig command_defaults() {
    SplitConfig cfg;
    // Has to be set before the options are read, or it would overwrite the user's --mode.
    cfg.mode = DetectionMode::Checked;
    return cfg;
}

bool take_analysis_option(const Args& args, std::size_t& i, SplitConfig& cfg) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;  // "--mode=gap"
    // Only the first '=' splits, so a later one stays in the value. "--mode=" counts as an inline
    // value that is empty, not as a missing one.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
    }

    if (name == "--check") {
        if (inline_value) throw UsageError("--check takes no value");
        cfg.checks = true;
        ++i;
        return true;
    }
    if (name == "--tight-crop" || name == "--no-tight-crop") {
        if (inline_value) throw UsageError(std::string(name) + " takes no value");
        // One field serves both switches, so the last one on the command line wins.
        cfg.tight_crop = name == "--tight-crop";
        ++i;
        return true;
    }
    const bool known = name == "--mode" || name == "--ratio" || name == "--label-position" || name == "--margin" ||
                       name == "--cut" || name == "--page-holds" || name == "--barcode-dpi" || name == "--courier" ||
                       name == "--couriers";
    // Decided before a value is looked for, so an unknown last argument is passed on rather than
    // reported as lacking a value.
    if (!known) return false;

    std::string_view value;
    std::size_t next = i + 1;
    if (inline_value) {
        value = *inline_value;
    } else {
        if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
        // Taken as it stands, even when it begins with "--"; a negative number needs no special
        // form.
        value = args[i + 1];
        next = i + 2;
    }

    if (name == "--mode") {
        cfg.mode = choice_of<DetectionMode>(name, value);
    } else if (name == "--label-position") {
        cfg.label_position = choice_of<LabelPosition>(name, value);
    } else if (name == "--ratio") {
        cfg.ratio = real_in(name, value, 0.0, 1.0, "a fraction from 0 to 1");
    } else if (name == "--margin") {
        // HUGE_VAL leaves the margin without an upper limit; infinity itself is already refused by
        // parse_real.
        cfg.margin = real_in(name, value, 0.0, HUGE_VAL, "a number of points, 0 or more");
    } else if (name == "--barcode-dpi") {
        cfg.barcode_dpi = real_in(name, value, 72.0, 600.0, "a resolution from 72 to 600");
    } else if (name == "--courier") {
        if (value.find_first_not_of(" \t") == std::string_view::npos) throw UsageError("--courier needs a name");
        cfg.couriers.emplace_back(value);
    } else if (name == "--couriers") {
        // Names from files and from --courier add up in one list, in the order given.
        for (std::string& n : read_courier_names(std::string(value))) cfg.couriers.push_back(std::move(n));
    } else if (name == "--page-holds") {
        const auto colon = value.find(':');
        // Without a colon both parts stay empty, so that mistake ends in the same message as a bad
        // page or a bad choice.
        const auto page = colon == std::string_view::npos ? std::nullopt : parse_whole_number(value.substr(0, colon));
        const auto holds =
            colon == std::string_view::npos ? std::nullopt : from_cli<PageHolds>(value.substr(colon + 1));
        if (!page || *page < 1 || *page > 1'000'000'000 || !holds)
            throw UsageError("--page-holds needs PAGE:" + std::string("both, PAGE:label or PAGE:invoice") +
                             " with PAGE counted from 1, not '" + std::string(value) + "'");
        // Pages are typed from 1 but stored from 0: "3:label" sets index 2. The upper limit
        // checked above keeps the conversion to int in range, and a repeated page replaces its
        // earlier entry.
        cfg.page_holds[int(*page - 1)] = *holds;
    } else {  // --cut N:Y
        const auto colon = value.find(':');
        const auto page = colon == std::string_view::npos ? std::nullopt : parse_whole_number(value.substr(0, colon));
        const auto y = colon == std::string_view::npos ? std::nullopt : parse_real(value.substr(colon + 1));
        if (!page || *page < 1 || *page > 1'000'000'000 || !y)
            throw UsageError("--cut needs PAGE:Y with PAGE counted from 1 and Y in points, not '" + std::string(value) +
                             "'");
        // "2:387.32" stores 387.32 under index 1. Y is only known to be finite here, since no page
        // is open to compare its height with.
        cfg.manual_cuts[int(*page - 1)] = *y;
    }
    i = next;
    return true;
}

bool take_threads_option(const Args& args, std::size_t& i, int& threads) {
    std::string_view arg = args[i];
    std::optional<std::string_view> value;
    std::size_t next = i + 1;
    if (arg.starts_with("--threads=")) {
        value = arg.substr(std::string_view("--threads=").size());
    } else if (arg == "--threads") {
        if (i + 1 >= args.size()) throw UsageError("--threads needs a value");
        value = args[i + 1];
        next = i + 2;
    } else {
        return false;
    }
    const auto n = parse_whole_number(*value);
    if (!n || *n < 1 || *n > 64)
        throw UsageError("--threads needs a whole number from 1 to 64, not '" + std::string(*value) + "'");
    // Stored only after the range check, so a refused value leaves the caller's number as it was.
    threads = int(*n);
    i = next;
    return true;
}

bool take_password_option(const Args& args, std::size_t& i, std::optional<std::string>& password) {
    const std::string_view arg = args[i];
    if (arg.starts_with("--password=")) {
        // "--password=" stores an empty password, which still counts as given and keeps
        // use_password from reading the environment.
        password = std::string(arg.substr(std::string_view("--password=").size()));
        ++i;
        return true;
    }
    if (arg != "--password") return false;
    if (i + 1 >= args.size()) throw UsageError("--password needs a value");
    password = args[i + 1];
    i += 2;
    return true;
}

void use_password(const std::vector<std::string>& files, const std::optional<std::string>& password) {
    std::optional<std::string> pw = password;
    // The environment is read only when the option was absent, so the command line wins.
    if (!pw)
        if (const char* env = std::getenv(PASSWORD_ENV)) pw = env;
    if (!pw) return;
    // One password goes to every file in the list; there is no way here to give each its own.
    for (const std::string& f : files) set_password(f, *pw);
}

}  // namespace pw::cli
