#pragma once
// Sub-commands of parcelwise-cli. Each takes the arguments after its own
// name and returns the process exit code: 0 done, 1 failure, 2 usage.

#include <string>
#include <vector>

namespace pw::cli {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILURE_ = 1;
inline constexpr int EXIT_USAGE = 2;

using Args = std::vector<std::string>;

int cmd_analyse(const Args& args);
int cmd_split(const Args& args);
int cmd_printers(const Args& args);
int cmd_print(const Args& args);

// Runs parcelwise-cli with `args` (program name excluded).
int run(const Args& args);

}  // namespace pw::cli
