// parcelwise-cli printers: the printers, the default one marked, and each
// one's printable paper and resolution.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "printers.h"

namespace pw::cli {
namespace {

// Asks the system for its printers and writes one aligned line for each. The names are fetched
// first, since the widest one sets the column; each printer is then queried on its own, so one
// without details still gets its line.
const char* PRINTERS_HELP =
    "usage: parcelwise-cli printers\n"
    "\n"
    "Lists the printers, one a line: '*' marks the default printer, then the\n"
    "name, the printable area of its default paper in inches and its\n"
    "resolution, or 'unavailable' when it cannot be reached.\n";

}  // namespace

// Takes no arguments but help: the first one either prints the text or throws, so a second is
// never looked at.
int cmd_printers(const Args& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(PRINTERS_HELP, stdout);
            return EXIT_DONE;
        }
        throw UsageError("unexpected argument '" + a + "'");
    }
    if (!printing_available()) throw Error("printing is unavailable on this system");
    const auto names = list_printers();
    // Having no printers is a valid answer, not a failure, and also ends in EXIT_DONE.
    if (names.empty()) {
        std::puts("No printers found on this system.");
        return EXIT_DONE;
    }
    const std::string fallback = default_printer();
    std::size_t width = 0;
    for (const auto& n : names) width = std::max(width, n.size());
    for (const auto& name : names) {
        // An empty result keeps the "unavailable" text set below.
        const auto info = printer_info(name);
        std::string paper = "unavailable";
        if (info) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%.2f x %.2f in, %d x %d dpi", info->width_in, info->height_in, info->dpi_x,
                          info->dpi_y);
            paper = buf;
        }
        std::printf("%c %-*s  %s\n", name == fallback ? '*' : ' ', int(width), name.c_str(), paper.c_str());
    }
    return EXIT_DONE;
}

}  // namespace pw::cli
