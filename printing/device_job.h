#pragma once
// The device side of a print job: what happens between a printer's device
// and a run of page bitmaps, with no PDF in sight. print_job.cpp feeds it the
// pages MuPDF renders; it is also built for Windows on its own (without
// MuPDF), so that the spooler and GDI path runs in the Windows tests with
// generated bitmaps exactly as it runs for a seller.
//
// Threads: everything runs on the calling thread; progress, cancel and the
// page source are called on it too.

#include <functional>
#include <string>

#include "base/rgb_image.h"
#include "print_device.h"
#include "print_request.h"

namespace pw {

// Makes page `index` (0-based) as an RGB bitmap; asked once per sheet, so
// every copy renders its pages afresh and only one bitmap is alive at a time.
using PageSource = std::function<RgbImage(int index)>;

// What a page source is told of the device it draws for.
struct DeviceTarget {
    int dpi_x = 0, dpi_y = 0;  // the device's own resolution; 0 when it does not say
};
using TargetedPageSource = std::function<RgbImage(int index, const DeviceTarget& target)>;

// Prints `pages` pages (at least 1) from `page` on the request's printer
// through `device` as one job named "Parcelwise"; returns the sheets
// submitted. The request's file and dpi are not read: the source draws. Opens the
// device, checks its printable area, starts the job, then per copy and page:
// asks `cancel`, takes the bitmap, turns and fits it as plan_sheet
// (sheet_plan.h) says for the printable area, and draws it on a page of its
// own. Ends the job, or aborts it on a dry run or a cancel. Failures
// throw pw::Error with a text to show as it is (a sheet the device refuses
// names the printer and the sheet); on every way out a started job is ended
// or aborted and the device is released.
int print_pages_on(PrintDevice& device, const PrintRequest& request, int pages, const PageSource& page);
// The same, with the bitmap made for the device's resolution, which is read
// once the device is open.
int print_pages_on(PrintDevice& device, const PrintRequest& request, int pages, const TargetedPageSource& page);

}  // namespace pw
