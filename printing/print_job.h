#pragma once
// Printing one PDF as one job: every page rendered to an RGB bitmap at the
// chosen resolution, turned a quarter turn when its orientation differs from
// the paper's, fitted (or stretched) into the printable area and drawn.
//
// Threads: print_pdf runs wholly on the calling thread (a print dialog's
// worker, never the UI thread); progress and cancel are called on that same
// thread. `cancel` typically reads a std::atomic<bool> the UI thread sets; it
// is asked before every page, never after the last one.
//
// Memory: one page bitmap at a time (plus its turned copy while turning and
// whatever the backend needs to hand it on); nothing is kept between sheets.
//
// The device side (open, printable area, turning, fitting, ending or
// aborting) is device_job.h; this file adds the PDF: opening it and
// rendering its pages.

#include <string>

#include "device_job.h"
#include "print_device.h"
#include "print_request.h"

namespace pw {

// Prints the request's file on its printer; returns the sheets submitted
// (those before a cancel, or all of them). Failures throw pw::Error with a text to show as it
// is. On every way out a started job is either ended or aborted, and the
// device is released.
int print_pdf(const PrintRequest& request);

// On a printer of CRISP_MAX_DPI or less (a thermal label printer, 203 or
// 300 dpi) pages are drawn at the printer's own resolution: a page drawn
// finer and then shrunk to the printer's pixels smears every bar and QR
// module edge over two pixels, enough for a scanner to miss small codes.
// Drawn at the printer's resolution, a label on stock of its own size
// reaches the printer pixel for pixel as it reads on screen. (Drawing
// without anti-aliasing as well was tried: it rounds narrow Code 128 bars
// to whole pixels unevenly and loses codes that read anti-aliased.)
inline constexpr int CRISP_MAX_DPI = 300;
// The resolution a page is drawn at for a job asked at `dpi` on a device of
// `device_dpi` (0 when unknown).
struct PageDrawing {
    double dpi_x = 300, dpi_y = 300;
};
PageDrawing page_drawing(int dpi, int device_dpi_x, int device_dpi_y);

// The same job on a given device (the backend's, or a test's).
int print_pdf_on(PrintDevice& device, const PrintRequest& request);

}  // namespace pw
