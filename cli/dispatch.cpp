#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "version.h"

namespace pw::cli {
namespace {

const char* USAGE =
    "usage: parcelwise-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  analyse FILE.pdf        where each page would be cut (JSON, or --table)\n"
    "  split FILE.pdf... -o DIR   write labels and invoices PDFs\n"
    "  printers                list the printers\n"
    "  print FILE --printer NAME  print a PDF\n"
    "\n"
    "options:\n"
    "  --help                  this text\n"
    "  --version               the program's version and the MuPDF it is built on\n"
    "\n"
    "Run 'parcelwise-cli COMMAND --help' for the options of a command.\n";

}  // namespace

int run(const Args& args) {
    if (args.empty()) {
        std::fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    const std::string& cmd = args[0];
    const Args rest(args.begin() + 1, args.end());
    try {
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            std::fputs(USAGE, stdout);
            return EXIT_DONE;
        }
        if (cmd == "--version") {
            std::fputs(version_text("parcelwise-cli").c_str(), stdout);
            return EXIT_DONE;
        }
        if (cmd == "analyse" || cmd == "analyze") return cmd_analyse(rest);
        if (cmd == "split") return cmd_split(rest);
        if (cmd == "printers") return cmd_printers(rest);
        if (cmd == "print") return cmd_print(rest);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parcelwise-cli: %s\n", e.what());
        return EXIT_FAILURE_;
    }
    std::fprintf(stderr, "parcelwise-cli: unknown command '%s' (try --help)\n", cmd.c_str());
    return EXIT_USAGE;
}

}  // namespace pw::cli
