#pragma once
// The few desktop services that differ between Windows and other systems.
// Neither Qt nor MuPDF is needed here, so the Windows calls stay in one small
// file that can be read (and ported) on its own. Every reading falls back
// quietly: a failed call never stops the program from starting.

#include <optional>
#include <string>
#include <utility>

namespace pw::platform {

// Opts the process into real-pixel display scaling (system DPI aware). Must
// run before the first window exists. Does nothing outside Windows.
void enable_dpi_awareness();

// Dots per inch of the screen as the desktop reports them; 0 when unknown
// (always 0 outside Windows).
int screen_dpi();

// Size of the usable desktop area (the screen minus the taskbar) as the
// desktop reports it, or none when it cannot be read (always none outside
// Windows). The caller decides whether the reading is plausible.
std::optional<std::pair<int, int>> work_area();

// Opens a file or a folder with the desktop's default handler. Returns false
// when the request could not even be handed over.
bool shell_open(const std::string& path);

}  // namespace pw::platform
