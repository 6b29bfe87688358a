#pragma once
// The pieces of a split run below its loop: one page into the writers, and
// an output document onto disk.

#include <string>
#include <utility>

#include "document.h"
#include "emitter.h"
#include "mu.h"
#include "settings.h"

namespace pw {

// Appends the page's label crop, then its invoice crop; returns (labels
// added, invoices added). Under "same as label" the invoice gets the page
// size its label would get one per page, also with the labels switched off.
std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg);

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

// Pages of an output document.
int page_count(pdf_document* doc);

}  // namespace pw
