// A small Windows program over the Win32 print backend: lists the printers,
// the default one and each one's printable area. `make test-windows` builds
// it as pw_printers_probe.exe beside the tests; run it on Windows or under
// Wine (with the prefix and CUPS_SERVER of tests/windows/run.sh) to see what
// the spooler reports.
#include <cstdio>

#include "printers.h"

int main() {
    if (!pw::printing_available()) {
        std::puts("printing unavailable");
        return 1;
    }
    const std::string fallback = pw::default_printer();
    std::printf("default: %s\n", fallback.empty() ? "(none)" : fallback.c_str());
    for (const auto& name : pw::list_printers()) {
        const auto info = pw::printer_info(name);
        if (info)
            std::printf("%s: %d x %d px, %d x %d dpi, %.2f x %.2f in\n", name.c_str(), info->px, info->py, info->dpi_x,
                        info->dpi_y, info->width_in, info->height_in);
        else
            std::printf("%s: unavailable\n", name.c_str());
    }
    return 0;
}
