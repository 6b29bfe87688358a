#pragma once
// Sub-commands of parcelwise-cli. Each takes the arguments after its own
// name and returns the process exit code: 0 done, 1 failure, 2 usage, 3
// done but the page checks flagged a page (split --check).

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"

namespace pw::cli {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_CHECKS = 3;

using Args = std::vector<std::string>;

// A usage mistake: the dispatcher prints it with a hint and exits with 2.
struct UsageError : Error {
    explicit UsageError(const std::string& message) : Error(message, {}, ErrorCode::Usage) {}
};

// Runs a command's work on `subject` (the file or folder it is about): any
// failure leaves as a pw::Error, so the dispatcher reports every failure the
// same way. The engine's own errors get the subject in front when they name
// no file themselves, unless `name_errors` is off (a printer's errors name
// the printer, which says more than the file).
template <class F>
auto about(const std::string& subject, F&& work, bool name_errors = true) -> decltype(work()) {
    try {
        return work();
    } catch (const Error& e) {
        if (e.code() == ErrorCode::Usage || !e.file().empty() || !name_errors) throw;
        throw Error::in_file(subject, e.what(), e.code());
    } catch (const std::bad_alloc&) {
        throw Error::in_file(subject, "out of memory");
    } catch (const std::exception& e) {
        throw Error::in_file(subject, e.what());
    }
}

int cmd_analyse(const Args& args);
int cmd_split(const Args& args);
int cmd_printers(const Args& args);
int cmd_print(const Args& args);

// Runs parcelwise-cli with `args` (program name excluded).
int run(const Args& args);

}  // namespace pw::cli
