#pragma once
// What one print job is asked to do: the file, the printer, how the pages
// are drawn and placed, and the two callbacks through which the job talks
// to its caller while it runs. The command line's `print`, the print
// dialogs' jobs and the tests all fill one in; the job only reads it.
//
// Neither MuPDF nor a print system is needed here: the device side of a job
// (device_job.h) takes the same request on Windows builds without MuPDF.
//
// Threads: progress and cancel are called on the thread that runs the job.

#include <functional>
#include <string>

namespace pw {

// Called after every sheet with the sheets submitted so far and the total.
using PrintProgress = std::function<void(int sheets, int total)>;
// Returns true when the job must stop; only read.
using PrintCancel = std::function<bool()>;

struct PrintRequest {
    // The PDF to print (print_pdf); a job fed bitmaps by a page source
    // (print_pages_on) does not read it.
    std::string file = {};
    std::string printer = {};
    // The whole document this many times, collated; less than 1 prints once.
    int copies = 1;
    // The resolution pages are drawn at (print_pdf; a page source draws at
    // its own). Less than 1 is refused.
    int dpi = 300;
    // Turn a page a quarter turn when its orientation differs from the paper's.
    bool auto_rotate = true;
    // Scale to fit the printable area keeping proportions; off, stretch over it.
    bool fit = true;
    PrintProgress progress = {};
    // Asked before every sheet, never after the last one.
    PrintCancel cancel = {};
    // Build the whole job, then abort it: nothing reaches the paper.
    bool dry_run = false;
};

}  // namespace pw
