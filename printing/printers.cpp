/*
 * Answers questions about printers by asking the backend from print_backend() on each call, and
 * turns a missing backend or anything thrown into an empty result. The two name queries need only
 * the backend. printer_info also opens a device, reads four capabilities from it and releases it
 * without starting a job.
 */
#include "printers.h"

#include <unordered_set>

#include "print_device.h"

namespace pw {

std::vector<std::string> list_printers() {
    PrintBackend* backend = print_backend();
    if (!backend) return {};
    try {
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        // A printer installed locally and also reached as a connection comes
        // back twice; the first position wins.
        for (auto& name : backend->enumerate_printers()) {
            // insert copies the name into the set, so this check has to come before the move below
            // empties it.
            if (name.empty() || !seen.insert(name).second) continue;
            names.push_back(std::move(name));
        }
        return names;
    } catch (...) {
        return {};
    }
}

std::string default_printer() {
    PrintBackend* backend = print_backend();
    if (!backend) return {};
    try {
        return backend->default_printer();
    } catch (...) {
        return {};
    }
}

std::optional<PrinterInfo> printer_info(const std::string& printer) {
    PrintBackend* backend = print_backend();
    if (!backend) return std::nullopt;
    try {
        auto device = backend->new_device();
        if (!device->open(printer)) return std::nullopt;
        // Declared after the device and after a successful open: release() runs only on an opened
        // device and before that device is destroyed, even when caps throws.
        struct Release {
            PrintDevice& d;
            ~Release() { d.release(); }
        } release{*device};
        PrinterInfo info;
        info.px = device->caps(HORZRES);
        info.py = device->caps(VERTRES);
        info.dpi_x = device->caps(LOGPIXELSX);
        info.dpi_y = device->caps(LOGPIXELSY);
        // A driver may report 0 pixels per inch; that is no reason to fail.
        info.width_in = info.dpi_x != 0 ? double(info.px) / double(info.dpi_x) : 0.0;
        info.height_in = info.dpi_y != 0 ? double(info.py) / double(info.dpi_y) : 0.0;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pw
