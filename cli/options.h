#pragma once
// Command-line options shared by `analyse` and `split`: the analysis settings.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "settings.h"

namespace pw::cli {

// A usage mistake: the command prints it with a hint and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// If args[i] is an analysis option (--mode, --ratio, --label-position,
// --tight-crop, --no-tight-crop, --margin, --cut N:Y), applies it to `cfg`,
// advances `i` past its value and returns true; returns false for any other
// argument. A bad or missing value throws UsageError.
bool take_analysis_option(const Args& args, std::size_t& i, SplitConfig& cfg);

// Help lines describing the analysis options, for --help texts.
extern const char* const ANALYSIS_OPTIONS_HELP;

}  // namespace pw::cli
