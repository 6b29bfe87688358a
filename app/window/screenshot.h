#pragma once
// Writes a picture of the main window, as the README shows it. Used by the
// hidden `--screenshot FILE` option, run under the offscreen platform.

#include <QString>

namespace pw::app {

class SplitterApp;

// Shows the window, waits (at most a few seconds) until the preview has
// drawn the page of a queued file, and saves the window as a PNG. Returns
// the process exit code: 0 when the picture was written.
int save_screenshot(SplitterApp& window, const QString& path);

}  // namespace pw::app
