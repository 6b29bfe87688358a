#pragma once
// Split runs: page analysis and the crop writers over whole documents, and
// the outputs on disk. Every call opens, writes, saves and closes its own
// documents, on the calling thread; callbacks run synchronously.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "emitter.h"
#include "settings.h"

namespace pw {

using ProgressFn = std::function<void(int done, int total)>;
using LogFn = std::function<void(const std::string& line)>;

// Appends the page's label crop, then its invoice crop; returns (labels
// added, invoices added). Under "same as label" the invoice gets the page
// size its label would get one per page, also with the labels switched off.
std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg);

struct DocumentSplit {
    std::vector<PageResult> results;  // analysed pages, in page order
    int labels = 0;
    int invoices = 0;
};

// Splits one PDF into `label_out` and `invoice_out` (either may be absent or
// empty: that stream is not written). An output that received no page is
// neither written nor touched on disk.
DocumentSplit split_document(const std::string& src_path, const SplitConfig& cfg,
                             const std::optional<std::string>& label_out, const std::optional<std::string>& invoice_out,
                             const ProgressFn& progress = {}, const std::optional<std::set<int>>& page_filter = {});

struct BatchSplit {
    std::vector<std::string> written;  // saved paths, in the order saved
    int labels = 0;
    int invoices = 0;
    // Source pages that count as orders, as the window counts them: merged,
    // a page with at least one crop written; per input, a page whose
    // analysis found a label or an invoice crop.
    int orders = 0;
};

// Splits every input: merged into "labels.pdf" and "invoices.pdf", or one
// "{stem}_labels.pdf" and "{stem}_invoice.pdf" per input. Inputs of a
// per-input batch whose stems clash (compared ignoring letter case) are
// written as "{stem} (2)", "{stem} (3)"... in list order.
BatchSplit split_many(const std::vector<std::string>& paths, const SplitConfig& cfg, const std::string& out_dir,
                      bool combine = false, const ProgressFn& progress = {}, const LogFn& log = {});

// Output stems of a per-input batch, in list order: each input's file name
// without its folder and last extension, made distinct as split_many does.
std::vector<std::string> output_stems(const std::vector<std::string>& paths);

// Saves `doc` whole to `path` (garbage collected, compressed, contents
// cleaned). Written to a temporary file beside the target and renamed over
// it only once complete, so a failed save leaves an older file untouched.
void _save(pdf_document* doc, const std::string& path);

// Rewrites the page contents of `doc` in place (cleaned and sanitised) as a
// pass of its own, then empties MuPDF's shared store; _save calls it before
// the collecting save. A failure leaves the contents as they were.
void _clean_contents(pdf_document* doc);

// A new, empty output document.
mu::PdfDocPtr new_output_document();

}  // namespace pw
