#include "commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The arguments as UTF-8, which is what the engine takes for paths. Windows
// hands `argv` over in the ANSI code page, which cannot spell most names
// ("zamówienie" on a Japanese system, anything with an emoji anywhere); the
// wide command line has every character.
pw::cli::Args utf8_arguments() {
    pw::cli::Args args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(bytes > 0 ? std::size_t(bytes) : 1, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
        arg.resize(arg.size() - 1);  // the terminating zero
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

UINT g_console_cp = 0;
void restore_console_cp() { SetConsoleOutputCP(g_console_cp); }

// What the program writes is UTF-8 with "\n" line ends, as on every other
// system: scripts get the same bytes, and a console shows the names.
void set_up_output() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console's code page outlives the program, so it is put back.
    g_console_cp = GetConsoleOutputCP();
    if (g_console_cp != 0 && g_console_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_console_cp);
}

}  // namespace

int main() {
    set_up_output();
    return pw::cli::run(utf8_arguments());
}

#else

int main(int argc, char** argv) {
    pw::cli::Args args(argv + 1, argv + argc);
    return pw::cli::run(args);
}

#endif
