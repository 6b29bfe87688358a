#pragma once
// Pages for the detection and analysis tests: one page of a built PDF, kept
// open with its document, and the few shapes the worked cases are made of.

#include <gtest/gtest.h>

#include <string>

#include "pdf/document.h"
#include "pdf_builder.h"

namespace pw::testing {

// A document opened from memory and one of its pages, alive together.
class OnePage {
public:
    explicit OnePage(const fixture::PdfBuilder& pdf, int index = 0)
        : doc_(Document::open_memory(pdf.bytes(), "test.pdf")), page_(doc_, index) {}
    explicit OnePage(const std::vector<unsigned char>& bytes, int index = 0)
        : doc_(Document::open_memory(bytes, "test.pdf")), page_(doc_, index) {}
    OnePage(const OnePage&) = delete;
    OnePage& operator=(const OnePage&) = delete;
    const Page& page() const { return page_; }
    operator const Page&() const { return page_; }

private:
    Document doc_;
    Page page_;
};

// A blank A4 page (595 x 842) in a document of its own.
inline fixture::PageSpec& a4(fixture::PdfBuilder& pdf) { return pdf.add_page(595, 842); }

// A horizontal band of ink from y0 to y1 across the page's text column.
inline fixture::PageSpec& band(fixture::PageSpec& p, double y0, double y1) {
    return p.filled_rect({40, y0, 555, y1}, 0.2);
}

inline void expect_rect_near(const Rect& got, const Rect& want, double tol, const std::string& what = {}) {
    EXPECT_NEAR(got.x0, want.x0, tol) << what;
    EXPECT_NEAR(got.y0, want.y0, tol) << what;
    EXPECT_NEAR(got.x1, want.x1, tol) << what;
    EXPECT_NEAR(got.y1, want.y1, tol) << what;
}

}  // namespace pw::testing
