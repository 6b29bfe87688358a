/*
 * Picks the process's print backend by platform, unless the environment switches printing off or a
 * scoped replacement stands in; null means no printing.
 */
#include <atomic>
#include <cstdlib>
#include <string>

#include "base/text_util.h"
#include "print_device.h"
#include "printers.h"

namespace pw {
namespace {

std::atomic<PrintBackend*> g_override{nullptr};
// Separate from the pointer so that a null override also counts, making printing unavailable
// instead of falling back to the chosen backend.
std::atomic<bool> g_override_set{false};

bool switched_off() {
    const char* v = std::getenv("PARCELWISE_PRINTING");
    // Only "off" in any letter case disables; "0" or an empty value does not.
    return v && ascii_lower(v) == "off";
}

}  // namespace

std::unique_ptr<PrintBackend> load_print_backend() {
    if (switched_off()) return nullptr;
#if defined(_WIN32)
    return make_win32_backend();
#elif defined(PW_HAVE_CUPS)
    return make_cups_backend();
#else
    return nullptr;
#endif
}

PrintBackend* print_backend() {
    if (g_override_set.load()) return g_override.load();
    // Chosen once; the window decides at start whether to offer printing.
    static const std::unique_ptr<PrintBackend> chosen = load_print_backend();
    return chosen.get();
}

bool printing_available() { return print_backend() != nullptr; }

ScopedPrintBackend::ScopedPrintBackend(PrintBackend* replacement)
    : previous_(g_override.load()), previous_set_(g_override_set.load()) {
    // Pointer before flag, so a reader seeing the flag newly set finds the replacement.
    g_override.store(replacement);
    g_override_set.store(true);
}

ScopedPrintBackend::~ScopedPrintBackend() {
    // Restores the outer override, so nested scopes must end in reverse order.
    g_override.store(previous_);
    g_override_set.store(previous_set_);
}

}  // namespace pw
