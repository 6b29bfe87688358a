#pragma once
// Label PDFs whose barcodes a print may or may not keep whole, and what ZBar
// reads in a PDF: for the print dialog's barcode warning, tested against a
// recording device and against the CUPS test server's thermal queue.

#include <QDir>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "orders.h"
#include "pdf/document.h"
#include "pdf_builder.h"
#include "reading/barcodes.h"
#include "split.h"
#include "split_files.h"

namespace pw::app::testing {

inline std::vector<std::string> sorted_values(const std::vector<Barcode>& found) {
    std::vector<std::string> out;
    for (const Barcode& b : found) out.push_back(b.value);
    std::sort(out.begin(), out.end());
    return out;
}

// Dots are burnt or not: a thermal head (and any printer's halftone at its
// own resolution) puts ink where the sheet is darker than mid-grey.
inline GrayImage inked(GrayImage g) {
    for (auto& p : g.pixels) p = p < 128 ? 0 : 255;
    return g;
}

// What ZBar reads on each page of `path` drawn at `dpi`, inked or not.
inline std::vector<std::vector<std::string>> read_pages(const std::string& path, double dpi, bool ink) {
    const Document doc = Document::open(path);
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < doc.page_count(); ++i) {
        GrayImage g = to_gray(render_page(Page(doc, i), dpi / 72.0));
        out.push_back(sorted_values(decode_barcodes(ink ? inked(std::move(g)) : std::move(g))));
    }
    return out;
}

// Order pages whose labels (a framed upper half) carry a Code 128 of 1.2 pt
// bars and a QR code of 2 pt modules, tiled four to an A4 sheet by the
// split into `out_dir`/labels.pdf: each label shrinks to about half.
inline QString tiled_labels(const QString& work_dir, const QString& out_dir) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < 4; ++i) {
        const std::string awb = "AWB77889900" + std::to_string(i);
        pdf.add_page(595, 842)
            .stroked_rect({20, 20, 575, 370})
            .text(40, 60, "Ship to: Asha Rao, 12 Lake Road, Pune 411001", 11)
            .text(40, 80, "Courier: Delhivery   " + awb, 11)
            .code128({40, 110, 40 + 1.2 * (11 * 11 + 13), 170}, awb)
            .qr_code({420, 100, 478, 158}, "https://track.example/" + awb)
            .rule(20, 575, fixture::ORDER_RULE_Y, 1.5)
            .text(40, 430, "TAX INVOICE", 14)
            .text(40, 460, "Invoice No: INV-" + std::to_string(1000 + i), 10)
            .text(40, 480, "Product: Cotton kurta  Qty 1  Rs 499.00", 10);
    }
    const std::string orders = QDir(work_dir).filePath("orders.pdf").toStdString();
    pdf.save(orders);
    SplitConfig cfg;
    cfg.make_invoices = false;
    cfg.label_nup = Tiling::per_sheet(4);
    pw::test::split_files({orders}, cfg, out_dir.toStdString(), true);
    return QDir(out_dir).filePath("labels.pdf");
}

// A 4 x 6 in label as a courier's own PDF has it: 1 pt bars, 2 pt modules.
inline QString own_size_label(const QString& out_dir) {
    fixture::PdfBuilder pdf;
    pdf.add_page(288, 432)
        .text(20, 40, "Ship to: Asha Rao, Pune 411001", 10)
        .code128({20, 80, 20 + 1.0 * (11 * 11 + 13), 140}, "AWB778899100")
        .qr_code({100, 200, 158, 258}, "https://track.example/AWB778899100");
    const QString path = QDir(out_dir).filePath("label_4x6.pdf");
    pdf.save(path.toStdString());
    return path;
}

}  // namespace pw::app::testing
