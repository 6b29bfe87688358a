#pragma once
// Output documents: made empty, and saved onto disk without ever losing an
// older file.

#include <string>

#include "pdf/mu.h"
#include "writing/writer_options.h"

namespace pw {

// Saves `doc` whole to `path` with output_write_options(). Written to a
// temporary file beside the target and renamed over it only once complete,
// so a failed save leaves an older file untouched.
void _save(pdf_document* doc, const std::string& path, const WriterOptions& options = {});

// How outputs are written: unused objects dropped, objects renumbered,
// plain streams deflated; no search for equal objects, no content cleaning.
pdf_write_options output_write_options();

// Rewrites the page contents of `doc` in place (cleaned and sanitised) as a
// pass of its own, then empties MuPDF's shared store. No longer part of
// _save; the fuzz target's own save still calls it. A failure leaves the
// contents as they were.
void clean_contents(pdf_document* doc);

// A new, empty output document.
mu::PdfDocPtr new_output_document();

// Pages of an output document.
int page_count(pdf_document* doc);

}  // namespace pw
