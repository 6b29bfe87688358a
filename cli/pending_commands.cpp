// Commands whose implementation has not landed yet. Each one moves to its own
// file; this file goes away with the last.
#include <cstdio>

#include "commands.h"

namespace pw::cli {
namespace {
int pending(const char* name) {
    std::fprintf(stderr, "parcelwise-cli: '%s' is not available in this build\n", name);
    return EXIT_FAILURE_;
}
}  // namespace

int cmd_analyse(const Args&) { return pending("analyse"); }
int cmd_split(const Args&) { return pending("split"); }
int cmd_printers(const Args&) { return pending("printers"); }
int cmd_print(const Args&) { return pending("print"); }

}  // namespace pw::cli
