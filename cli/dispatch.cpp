#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "base/version.h"
#include "commands.h"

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
    "Run 'parcelwise-cli COMMAND --help' for the options of a command.\n"
    "\n"
    "exit codes: 0 done, 1 failure, 2 usage mistake, 3 split --check flagged a page\n";

struct Command {
    const char* typed;  // as the user may type it
    const char* name;   // as messages name it
    int (*run)(const Args&);
};

constexpr Command COMMANDS[] = {
    {"analyse", "analyse", cmd_analyse},    {"analyze", "analyse", cmd_analyse}, {"split", "split", cmd_split},
    {"printers", "printers", cmd_printers}, {"print", "print", cmd_print},
};

// Messages become one line, whatever a library put in them.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// The exit code of a failure, by its kind: a usage mistake is 2, any other
// failure 1.
int exit_code(ErrorCode code) { return code == ErrorCode::Usage ? EXIT_USAGE : EXIT_FAILED; }

// The one place where a failure becomes an exit code and a line on stderr.
int run_command(const Command& c, const Args& args) {
    try {
        return c.run(args);
    } catch (const Error& e) {
        if (e.code() == ErrorCode::Usage)
            std::fprintf(stderr, "parcelwise-cli %s: %s (try 'parcelwise-cli %s --help')\n", c.name, e.what(), c.name);
        else
            std::fprintf(stderr, "parcelwise-cli: %s\n", one_line(e.what()).c_str());
        return exit_code(e.code());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "parcelwise-cli: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parcelwise-cli: %s\n", one_line(e.what()).c_str());
    }
    return EXIT_FAILED;
}

}  // namespace

int run(const Args& args) {
    if (args.empty()) {
        std::fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (cmd == "--version") {
        std::fputs(version_text("parcelwise-cli").c_str(), stdout);
        return EXIT_DONE;
    }
    const Args rest(args.begin() + 1, args.end());
    for (const Command& c : COMMANDS)
        if (cmd == c.typed) return run_command(c, rest);
    std::fprintf(stderr, "parcelwise-cli: unknown command '%s' (try --help)\n", cmd.c_str());
    return EXIT_USAGE;
}

}  // namespace pw::cli
