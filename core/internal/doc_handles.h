#pragma once
// The PDF library's handles behind an open Document and Page, for the
// engine's own files only.

#include "document.h"
#include "mu.h"

namespace pw {

struct Document::Impl {
    mu::DocumentPtr doc;
    // MuPDF's page map (pdf_load_page_tree), loaded at open when it finds
    // every page where the page tree walk finds it; held until the document
    // closes, or until a repair makes its object numbers stale.
    bool page_map = false;
    int repaired_when_mapped = 0;
    ~Impl();
};

struct Page::Impl {
    mu::PagePtr page;
};

namespace mu {

inline fz_document* handle(const Document& d) { return d.impl().doc.get(); }
inline pdf_document* pdf(const Document& d) { return pdf_document_from_fz_document(ctx(), handle(d)); }
inline fz_page* handle(const Page& p) { return p.impl().page.get(); }
inline pdf_page* pdf(const Page& p) { return pdf_page_from_fz_page(ctx(), handle(p)); }

// Drops the page map of `d` if MuPDF repaired the file since it was made:
// the repaired file's pages may be other objects.
void drop_stale_page_map(const Document& d);

// pdf_lookup_page_obj, for use inside a guarded block: the dictionary of page
// `index`, borrowed. With a page map MuPDF 1.21 hands out a reference of its
// own there, which this gives back.
inline pdf_obj* page_object(fz_context* c, pdf_document* doc, int index) {
    pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
    if (doc->fwd_page_map) pdf_drop_obj(c, page);  // still held by the document's object table
    return page;
}

}  // namespace mu
}  // namespace pw
