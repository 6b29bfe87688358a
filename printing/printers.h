#pragma once
// Printer discovery: the printers a seller can print to, the default one, and
// a printer's printable area and resolution under its default settings.
//
// Every call asks the print system afresh and keeps nothing; a failure is an
// empty answer, never an error. Safe on any thread. printer_info can take
// long (a printer that does not answer), so the print dialogs ask it on a
// job's thread and keep the answers (app/jobs/printer_caps.h).
//
// This header must stay free of <windows.h>: the constants below share their
// names with Win32 macros.

#include <optional>
#include <string>
#include <vector>

namespace pw {

// Win32 enumeration flags: printers installed here, and those the user is
// connected to.
inline constexpr unsigned PRINTER_ENUM_LOCAL = 2;
inline constexpr unsigned PRINTER_ENUM_CONNECTIONS = 4;
// Device-capability indices (the numbers GetDeviceCaps takes): printable
// width and height in device pixels, device pixels per inch across and down.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// The printable area (not the whole sheet) under the printer's default
// paper, orientation and resolution.
struct PrinterInfo {
    int px = 0;              // printable width, device pixels
    int py = 0;              // printable height, device pixels
    int dpi_x = 0;           // device pixels per inch across
    int dpi_y = 0;           // device pixels per inch down
    double width_in = 0.0;   // px / dpi_x, 0.0 when dpi_x is 0
    double height_in = 0.0;  // py / dpi_y, 0.0 when dpi_y is 0
};

// Local and connected printers in the print system's order, each name once.
std::vector<std::string> list_printers();
// The user's default printer, or "" when none is set.
std::string default_printer();
// The printer's printable area and resolution; empty when it cannot be
// reached (offline, removed, unknown name).
std::optional<PrinterInfo> printer_info(const std::string& printer);

// Whether a print backend was loaded at start: false on a system without one
// or when PARCELWISE_PRINTING=off is set in the environment.
bool printing_available();

}  // namespace pw
