#pragma once
// Command-line options shared by `analyse` and `split`: the analysis settings.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "settings.h"

namespace pw::cli {

// If args[i] is an analysis option (--mode, --ratio, --label-position,
// --tight-crop, --no-tight-crop, --margin, --cut N:Y, --page-holds N:WHAT,
// --check, --barcode-dpi N), applies it to `cfg`,
// advances `i` past its value and returns true; returns false for any other
// argument. A bad or missing value throws UsageError.
bool take_analysis_option(const Args& args, std::size_t& i, SplitConfig& cfg);

// The choice a command line names for `option`, in any letter case; a name
// outside the table throws UsageError listing the accepted ones.
template <class E>
E choice_of(std::string_view option, std::string_view value) {
    if (const auto v = from_cli<E>(value)) return *v;
    throw UsageError(std::string(option) + " must be one of " + cli_choices<E>() + ", not '" + std::string(value) +
                     "'");
}

// The settings a command starts from: the engine's defaults in the checked
// mode, which keeps one-document pages whole and flags doubtful cuts; the
// plain cascade is `--mode auto`.
SplitConfig command_defaults();

// Help lines describing the analysis options, for --help texts.
extern const char* const ANALYSIS_OPTIONS_HELP;

// If args[i] is --threads N (or --threads=N), stores N, advances `i` past it
// and returns true; false for any other argument. N is a whole number from
// 1 to 64; anything else throws UsageError.
bool take_threads_option(const Args& args, std::size_t& i, int& threads);
extern const char* const THREADS_OPTION_HELP;

// If args[i] is --password PW (or --password=PW), stores PW, advances `i`
// past it and returns true; false for any other argument.
bool take_password_option(const Args& args, std::size_t& i, std::optional<std::string>& password);
// The environment variable read when no --password is given.
inline constexpr char PASSWORD_ENV[] = "PARCELWISE_PASSWORD";
// Opens every protected file of `files` with `password`, or with the
// environment's PARCELWISE_PASSWORD when none was given. The password is
// never printed: a wrong one is reported as wrong, by the file's name.
void use_password(const std::vector<std::string>& files, const std::optional<std::string>& password);

}  // namespace pw::cli
