#pragma once
// The PDF library's handles behind an open Document and Page, for the
// engine's own files only.

#include "pdf/document.h"
#include "pdf/mu.h"

namespace pw {

struct Document::Impl {
    mu::DocumentPtr doc;
};

struct Page::Impl {
    mu::PagePtr page;
};

namespace mu {

inline fz_document* handle(const Document& d) { return d.impl().doc.get(); }
inline pdf_document* pdf(const Document& d) { return pdf_document_from_fz_document(ctx(), handle(d)); }
inline fz_page* handle(const Page& p) { return p.impl().page.get(); }
inline pdf_page* pdf(const Page& p) { return pdf_page_from_fz_page(ctx(), handle(p)); }

// pdf_lookup_page_obj, for use inside a guarded block: the dictionary of page
// `index`, borrowed. MuPDF builds its page map on the first lookup and drops
// it when it repairs the file.
inline pdf_obj* page_object(fz_context* c, pdf_document* doc, int index) { return pdf_lookup_page_obj(c, doc, index); }

}  // namespace mu
}  // namespace pw
