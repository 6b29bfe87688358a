#pragma once
// What the print dialogs show before anything is printed, made on a job
// runner's thread so that the dialogs never open a document on the UI
// thread: the page list of the files to print, each stream's page count and
// first page, and one page as it will land on a printer's paper.
//
// Threads: each function opens, reads and closes its own documents on the
// calling thread and touches no Qt object. The picture is the page rendered
// unturned; the dialog turns and resizes it (it is small) where it draws.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/job_runner.h"
#include "pdf/document.h"
#include "printers.h"
#include "sheet_plan.h"

namespace pw::app {

// (path, page index) of every page, files in order, pages in order.
using PageList = std::vector<std::pair<std::string, int>>;

// The pages of `files`; a file that does not open adds none (printing it
// later reports why). Stops early, with what it has, when asked to.
PageList index_pages(const std::vector<std::string>& files, const std::atomic<bool>* stop = nullptr);

struct PagesIndexed {
    PageList pages;
};
using PageIndexMessage = std::variant<PagesIndexed, JobFailed>;

// A stream of files as "Print all" describes it.
struct StreamMeasure {
    long long pages = 0;  // over every file; a file that does not open counts 0
    // The first page of the first file, in points; none when it cannot be
    // read or has no size.
    std::optional<std::pair<double, double>> first_page;
};
StreamMeasure measure_stream(const std::vector<std::string>& files);

struct StreamsMeasured {
    std::vector<StreamMeasure> streams;  // in the order asked
};
using StreamsMessage = std::variant<StreamsMeasured, JobFailed>;

// One page of a file on a printer's paper, for a preview drawn at `scale`
// canvas pixels a printer pixel.
struct SheetRequest {
    std::string path;
    int page = 0;
    int paper_w = 0;  // the paper, printer pixels
    int paper_h = 0;
    bool turn = true;
    bool fit = true;
    double scale = 1.0;
};

struct SheetPicture {
    double page_w = 0;  // the page's own size, points
    double page_h = 0;
    SheetPlan plan;  // where print_pdf places it on the paper
    int box_w = 1;   // the plan's box on the canvas, whole pixels
    int box_h = 1;
    RgbImage image;  // the page, unturned, with enough pixels for that box
};
using SheetMessage = std::variant<SheetPicture, JobFailed>;

// Throws pw::Error when the page cannot be read, has no size, or cannot be
// rendered.
SheetPicture render_sheet(const SheetRequest& request);

// A page that carries barcodes: its size and its narrowest bar or module,
// in points. Printed, that module must cover MIN_MODULE_DOTS printer dots
// or more: a printer draws whole dots, and a thinner bar is rounded into
// its neighbours until the symbol no longer scans.
struct PageBarcodes {
    double page_w = 0;
    double page_h = 0;
    double module_pt = 0;
};
inline constexpr double MIN_MODULE_DOTS = 2.0;

// The pages of `pages` with barcodes; pages that cannot be read add none.
// Stops early, with what it has, when asked to.
std::vector<PageBarcodes> measure_page_barcodes(const PageList& pages, const std::atomic<bool>* stop = nullptr);

struct BarcodesMeasured {
    std::vector<PageBarcodes> pages;
};
using BarcodeMessage = std::variant<BarcodesMeasured, JobFailed>;

// The printer dots the narrowest module of `pages` gets on `printer`, as
// print_pdf places and draws each page at quality `dpi`: the box the page
// is fitted (or stretched) into, and no finer than the page is drawn.
// None when no page has a barcode or the printer has no printable area.
std::optional<double> module_dots(const std::vector<PageBarcodes>& pages, const PrinterInfo& printer, int dpi,
                                  bool turn, bool fit);

}  // namespace pw::app
