// The pick list as a PDF of its own: an A4 table set in the base-14
// Helvetica, so the file carries no font and any viewer shows it alike.
#include "fields/pick_list.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "pdf/mu.h"
#include "writing/save.h"

namespace pw {

namespace {

// Adds up the products of a run's invoices and sets them as a paged table. make_pick_list turns
// the order entries into sorted rows and counts. write_pick_list has page_contents build one
// string of PDF drawing operators per page, then adds a page for each string to a new document and
// saves it. Positions are in points, with y counted down from the top until text_at flips it. The
// operators name the fonts F1 and F2, so the resource dictionary must use the same two names.
constexpr double PAGE_W = 595.0, PAGE_H = 842.0;
constexpr double LEFT = 50.0, QTY_RIGHT = 460.0, ORDERS_RIGHT = 545.0;
constexpr double TOP = 60.0, BOTTOM = 60.0, ROW = 16.0;
constexpr double BODY = 10.0;
// Helvetica's digits are all 0.556 em wide.
constexpr double DIGIT_EM = 0.556;
// Products longer than this are cut, so they never run into the quantity.
constexpr std::size_t PRODUCT_CHARS = 58;

// A PDF string in WinAnsi: ASCII as it is, anything else as '?' (the base
// fonts cannot show it), brackets and backslashes escaped.
std::string pdf_string(std::string_view text) {
    std::string out = "(";
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c >= 0x80) {
            while (k + 1 < text.size() && (static_cast<unsigned char>(text[k + 1]) & 0xC0) == 0x80) ++k;
            out += '?';
        } else if (c < 0x20) {
            out += ' ';
        } else {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += char(c);
        }
    }
    return out + ")";
}

std::string fitted(const std::string& product) {
    if (product.size() <= PRODUCT_CHARS) return product;
    // The length counts bytes: 55 are kept and the dots bring it to 58. A character cut in half
    // still comes out as one '?'.
    return product.substr(0, PRODUCT_CHARS - 3) + "...";
}

std::string num(double v) {
    char buf[32];
    // Fixed notation, because PDF numbers have no exponent form.
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Text with its baseline at page-space y (from the top).
void text_at(std::string& ops, const char* font, double size, double x, double y, std::string_view s) {
    ops += "BT /" + std::string(font) + " " + num(size) + " Tf " + num(x) + " " + num(PAGE_H - y) + " Td " +
           pdf_string(s) + " Tj ET\n";
}

// Sets the number so that it ends at `right`: "12" at 460 is 2 x 0.556 x 10 = 11.12 wide and
// starts at 448.88.
void number_at(std::string& ops, const char* font, double right, double y, int value) {
    const std::string s = std::to_string(value);
    text_at(ops, font, BODY, right - double(s.size()) * DIGIT_EM * BODY, y, s);
}

std::vector<std::string> page_contents(const PickList& list) {
    std::vector<std::string> pages;
    std::string ops;
    double y = 0.0;
    int page_no = 0;
    auto start_page = [&] {
        // On the first call `ops` is empty, so no blank page goes in front.
        if (!ops.empty()) pages.push_back(std::move(ops));
        ops.clear();
        ++page_no;
        y = TOP;
        text_at(ops, "F2", 16, LEFT, y, page_no == 1 ? "Pick list" : "Pick list (continued)");
        y += 22;
        if (page_no == 1) {
            std::string summary =
                std::to_string(list.orders) + " order(s), " + std::to_string(list.rows.size()) + " product(s)";
            if (list.unread) summary += "; products not read on " + std::to_string(list.unread) + " order(s) (Unknown)";
            text_at(ops, "F1", BODY, LEFT, y, summary);
            y += 24;
        }
        text_at(ops, "F2", BODY, LEFT, y, "SKU or product");
        text_at(ops, "F2", BODY, QTY_RIGHT - 42, y, "Quantity");
        text_at(ops, "F2", BODY, ORDERS_RIGHT - 34, y, "Orders");
        // q and Q keep the line width from reaching what is drawn later. The rule lies 5 points
        // below the headings' baseline.
        ops += "q 0.5 w " + num(LEFT) + " " + num(PAGE_H - y - 5) + " m " + num(ORDERS_RIGHT) + " " +
               num(PAGE_H - y - 5) + " l S Q\n";
        y += ROW + 2;
    };
    start_page();
    for (const PickRow& row : list.rows) {
        // Checked before a row is drawn, so a page never starts without a row to follow. The first
        // page takes 42 rows (y from 124 to 780), later ones 43, having no summary line.
        if (y > PAGE_H - BOTTOM) start_page();
        text_at(ops, "F1", BODY, LEFT, y, fitted(row.product));
        number_at(ops, "F1", QTY_RIGHT, y, row.quantity);
        number_at(ops, "F1", ORDERS_RIGHT, y, row.orders);
        y += ROW;
    }
    // Orders whose products are unknown get a last row with no quantity, only their number.
    if (list.unread) {
        if (y > PAGE_H - BOTTOM) start_page();
        text_at(ops, "F1", BODY, LEFT, y, FIELD_UNKNOWN);
        number_at(ops, "F1", ORDERS_RIGHT, y, list.unread);
    }
    // The page still open is stored here; an empty list therefore gives one page with title and
    // headings.
    pages.push_back(std::move(ops));
    return pages;
}

}  // namespace

PickList make_pick_list(std::span<const OrderEntry> entries) {
    PickList list;
    std::map<std::string, PickRow> rows;
    for (const OrderEntry& e : entries) {
        if (!e.result->invoice_rect) continue;
        ++list.orders;
        const auto& items = e.result->fields.items;
        // Still counted in `orders`, so `unread` is a part of that number and not an addition to
        // it.
        if (items.empty()) {
            ++list.unread;
            continue;
        }
        // Adds up repeated lines within one order first: an invoice listing A twice, 2 and 1, adds
        // 3 to the quantity but 1 to the orders.
        std::map<std::string, int> here;
        for (const OrderItem& it : items) here[it.product] += it.quantity;
        for (const auto& [product, q] : here) {
            PickRow& row = rows[product];
            row.product = product;
            row.quantity += q;
            ++row.orders;
        }
    }
    for (auto& [_, row] : rows) list.rows.push_back(std::move(row));
    // Names differing only in case stay separate rows; with equal quantities they keep the map's
    // order, "ABC" before "abc".
    std::stable_sort(list.rows.begin(), list.rows.end(), [](const PickRow& a, const PickRow& b) {
        if (a.quantity != b.quantity) return a.quantity > b.quantity;
        return ascii_lower(a.product) < ascii_lower(b.product);
    });
    return list;
}

void write_pick_list(const PickList& list, const std::string& path) {
    const std::vector<std::string> pages = page_contents(list);
    mu::PdfDocPtr doc = new_output_document();
    pdf_document* d = doc.get();
    pdf_obj* res = nullptr;
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_font* regular = nullptr;
        fz_font* bold = nullptr;
        pdf_obj* fonts = nullptr;
        // MuPDF reports errors by longjmp; fz_var keeps the values set inside fz_try valid for the
        // clean-up.
        fz_var(regular);
        fz_var(bold);
        fz_var(fonts);
        fz_try(c) {
            regular = fz_new_base14_font(c, "Helvetica");
            bold = fz_new_base14_font(c, "Helvetica-Bold");
            res = pdf_new_dict(c, d, 1);
            // `fonts` is borrowed from `res`, so only `res` is dropped on failure.
            fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 2);
            pdf_dict_puts_drop(c, fonts, "F1", pdf_add_simple_font(c, d, regular, PDF_SIMPLE_ENCODING_LATIN));
            pdf_dict_puts_drop(c, fonts, "F2", pdf_add_simple_font(c, d, bold, PDF_SIMPLE_ENCODING_LATIN));
        }
        fz_always(c) {
            fz_drop_font(c, regular);
            fz_drop_font(c, bold);
        }
        fz_catch(c) {
            pdf_drop_obj(c, res);
            fz_rethrow(c);
        }
    });
    // Takes ownership only after success; the failure path above has already dropped `res`.
    mu::ObjPtr resources(res);
    for (const std::string& ops : pages) {
        const char* data = ops.data();
        const std::size_t size = ops.size();
        mu::guard([&]() noexcept {
            fz_context* c = mu::ctx();
            fz_buffer* buf = nullptr;
            pdf_obj* page = nullptr;
            fz_var(buf);
            fz_var(page);
            fz_try(c) {
                buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
                page = pdf_add_page(c, d, fz_make_rect(0, 0, float(PAGE_W), float(PAGE_H)), 0, res, buf);
                // -1 appends, which keeps the pages in the order of `pages`.
                pdf_insert_page(c, d, -1, page);
            }
            fz_always(c) {
                pdf_drop_obj(c, page);
                fz_drop_buffer(c, buf);
            }
            fz_catch(c) { fz_rethrow(c); }
        });
    }
    resources.reset();
    _save(d, path);
}

}  // namespace pw
