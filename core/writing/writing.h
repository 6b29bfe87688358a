#pragma once
// The pieces of a split run below its loop: one page into the writers, and
// an output document onto disk.

#include <string>
#include <utility>

#include "pdf/document.h"
#include "writing/emitter.h"
#include "pdf/mu.h"
#include "settings.h"
#include "page_result.h"

namespace pw {

// Appends the page's label crop, then its invoice crop; returns (labels
// added, invoices added). Under "same as label" the invoice gets the page
// size its label would get one per page, also with the labels switched off.
std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg);

// Saves `doc` whole to `path` with output_write_options(). Written to a
// temporary file beside the target and renamed over it only once complete,
// so a failed save leaves an older file untouched.
void _save(pdf_document* doc, const std::string& path);

// How outputs are written: unused objects dropped, objects renumbered,
// plain streams deflated; no search for equal objects, no content cleaning.
pdf_write_options output_write_options();

// Rewrites the page contents of `doc` in place (cleaned and sanitised) as a
// pass of its own, then empties MuPDF's shared store. No longer part of
// _save; the fuzz target's own save still calls it. A failure leaves the
// contents as they were.
void _clean_contents(pdf_document* doc);

// While one is alive on its thread, outputs are written the way they were
// before the writer was made fast: every form's contents decoded and stored
// plain, nothing shared by content, pages inserted through MuPDF, contents
// cleaned and equal objects merged at the save. Slow (quadratic in the page
// count); kept so that tests can hold what the fast way writes against it.
class ReferenceWriting {
public:
    ReferenceWriting();
    ~ReferenceWriting();
    ReferenceWriting(const ReferenceWriting&) = delete;
    ReferenceWriting& operator=(const ReferenceWriting&) = delete;
    static bool active();

private:
    bool was_;
};

// A new, empty output document.
mu::PdfDocPtr new_output_document();

// Pages of an output document.
int page_count(pdf_document* doc);

}  // namespace pw
