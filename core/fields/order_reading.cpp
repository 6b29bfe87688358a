/*
 * Rebuilds an invoice's product table from positioned text runs and gathers the order fields of
 * one page. read_items has rows_of group the runs into lines, looks for a heading row, and uses
 * the left edges of its headings to assign the cells below to columns. read_order_fields runs the
 * text searches on the label crop and the table reader on the invoice crop, then turns to a second
 * source for a missing AWB or order number. The second sources must come last, since they are
 * consulted only where the first left nothing.
 */
#include "fields/order_reading.h"

#include <algorithm>

#include "base/text_norm.h"
#include "base/text_util.h"
#include "fields/order_fields.h"
#include "reading/page_content.h"

namespace pw {

namespace {

enum class Column { Sku, Name, Quantity, Other };

// Drops trailing colons and dots, so that "Qty." and "SKU:" compare equal to the plain words.
std::string heading_text(std::string_view text) {
    std::string low = ascii_lower(trim_spaces(text));
    while (!low.empty() && (low.back() == ':' || low.back() == '.')) low.pop_back();
    return low;
}

// The whole heading must match, so "Product Price" is Other and not a second name column.
Column column_of(std::string_view text) {
    const std::string h = heading_text(text);
    for (std::string_view s : {"sku", "sku id", "seller sku", "sku code"})
        if (h == s) return Column::Sku;
    for (std::string_view s : {"product", "product name", "product details", "product description", "description",
                               "item", "items", "item description", "item name", "particulars"})
        if (h == s) return Column::Name;
    for (std::string_view s : {"qty", "quantity"})
        if (h == s) return Column::Quantity;
    return Column::Other;
}

// The runs are borrowed from the vector given to rows_of, which must outlive the rows. y0 and y1
// are those of the row's first run.
struct Row {
    double y0, y1;
    std::vector<const TextRun*> runs;
};

std::vector<Row> rows_of(const std::vector<TextRun>& runs) {
    std::vector<const TextRun*> sorted;
    for (const TextRun& r : runs) sorted.push_back(&r);
    // The sum of the two edges orders runs as their centres would. The grouping below depends on
    // this, as it compares a run with the latest row only.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRun* a, const TextRun* b) {
        return a->bbox.y0 + a->bbox.y1 < b->bbox.y0 + b->bbox.y1;
    });
    std::vector<Row> rows;
    for (const TextRun* r : sorted) {
        const double mid = (r->bbox.y0 + r->bbox.y1) / 2;
        // The band is set by the first run and does not grow, so slightly offset runs cannot chain
        // two lines together. With a first run from 100 to 110, a run centred at 108 joins it and
        // one centred at 112 opens a new row.
        if (!rows.empty() && mid >= rows.back().y0 && mid <= rows.back().y1) {
            rows.back().runs.push_back(r);
            continue;
        }
        rows.push_back({r->bbox.y0, r->bbox.y1, {r}});
    }
    for (Row& row : rows)
        std::sort(row.runs.begin(), row.runs.end(),
                  [](const TextRun* a, const TextRun* b) { return a->bbox.x0 < b->bbox.x0; });
    return rows;
}

// A whole number of at least 1 and nothing else ("2", "2.00").
std::optional<int> quantity_of(std::string_view text) {
    text = trim_spaces(text);
    std::size_t n = 0;
    // The loop stops once `v` reaches 100000, so a long string of digits cannot overflow it; 99999
    // is the largest quantity accepted.
    long v = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9' && v < 100000) v = v * 10 + (text[n++] - '0');
    if (n == 0 || v < 1 || v >= 100000) return std::nullopt;
    std::string_view rest = text.substr(n);
    // After the digits a point and zeros may follow. "2.00" leaves "00" and gives 2; "2.50" leaves
    // "50" and is refused.
    if (rest.starts_with('.')) rest.remove_prefix(1);
    if (rest.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return int(v);
}

}  // namespace

// The first row with both kinds of heading decides: its items are returned even when there are
// none, and later headings are not tried. Without such a row the result is empty.
std::vector<OrderItem> read_items(const std::vector<TextRun>& runs) {
    const std::vector<Row> rows = rows_of(runs);
    for (std::size_t h = 0; h < rows.size(); ++h) {
        // The heading row: a SKU or product column and a quantity column.
        struct Head {
            Column col;
            double x0;
        };
        std::vector<Head> heads;
        bool has_name = false, has_qty = false;
        for (const TextRun* r : rows[h].runs) {
            const Column c = column_of(r->text);
            // Headings of other columns are kept too, since their left edges bound their
            // neighbours; without them a price would land in the column before it.
            heads.push_back({c, r->bbox.x0});
            has_name |= c == Column::Sku || c == Column::Name;
            has_qty |= c == Column::Quantity;
        }
        if (!has_name || !has_qty) continue;

        // A column reaches from a little left of its heading to a little
        // left of the next one; a cell belongs where most of it lies.
        auto column_at = [&](const Rect& b) {
            double best = 0.0;
            Column col = Column::Other;
            for (std::size_t k = 0; k < heads.size(); ++k) {
                // With headings at 50 and 200 the first column spans 46 to 196. A cell from 60 to
                // 210 overlaps it by 136 and the next by 14, so it goes to the first. The last
                // column is open to the right, and a cell wholly left of the first one stays
                // Other.
                const double lo = heads[k].x0 - 4.0;
                const double hi = k + 1 < heads.size() ? heads[k + 1].x0 - 4.0 : 1e9;
                const double overlap = std::min(b.x1, hi) - std::max(b.x0, lo);
                if (overlap > best) best = overlap, col = heads[k].col;
            }
            return col;
        };
        std::vector<OrderItem> items;
        int misses = 0;
        // Two failed rows one after the other end the table, while a single one, such as a wrapped
        // product line, is passed over.
        for (std::size_t k = h + 1; k < rows.size() && misses < 2; ++k) {
            std::string sku, name, qty;
            for (const TextRun* r : rows[k].runs) {
                std::string* cell = nullptr;
                switch (column_at(r->bbox)) {
                    case Column::Sku:
                        cell = &sku;
                        break;
                    case Column::Name:
                        cell = &name;
                        break;
                    case Column::Quantity:
                        cell = &qty;
                        break;
                    case Column::Other:
                        break;
                }
                if (!cell) continue;
                // A cell may come as several runs; rows_of sorted them by x0, so they join from
                // left to right.
                if (!cell->empty()) *cell += ' ';
                *cell += r->text;
            }
            // rows_of makes no row without a run, so front() is valid. The check comes before the
            // quantity is used, or a total row with a count could be listed as a product.
            const std::string first = ascii_lower(rows[k].runs.front()->text);
            if (first.starts_with("total") || first.starts_with("grand total")) break;
            const std::optional<int> q = quantity_of(qty);
            // The SKU is preferred over the name because order_key falls back on this value where
            // the label names no SKU.
            const std::string& product = !sku.empty() ? sku : name;
            if (!q || product.empty()) {
                ++misses;
                continue;
            }
            misses = 0;
            items.push_back({product, *q});
        }
        return items;
    }
    return {};
}

std::optional<std::string> awb_from_barcodes(const PageResult& res) {
    // Barcodes are read only by the checks: without them nothing is drawn.
    if (!res.label_rect || !res.checked) return std::nullopt;
    const std::vector<PageBarcode>* barcodes = &res.barcodes;
    const Rect& crop = *res.label_rect;
    const PageBarcode* best = nullptr;
    for (const PageBarcode& b : *barcodes) {
        // The centre decides whether a barcode belongs to the label, so one that sticks out a
        // little beyond the crop still counts.
        const double x = (b.rect.x0 + b.rect.x1) / 2.0, y = (b.rect.y0 + b.rect.y1) / 2.0;
        if (b.format != "CODE-128" || x < crop.x0 || x > crop.x1 || y < crop.y0 || y > crop.y1) continue;
        // At equal area the longer value wins, and on a full tie the earlier barcode is kept.
        if (!best || b.rect.area() > best->rect.area() ||
            (b.rect.area() == best->rect.area() && b.value.size() > best->value.size()))
            best = &b;
    }
    if (!best) return std::nullopt;
    return best->value;
}

// writing_order needs no keys for the files' order, so there the fields are wanted only for the
// pick list or on direct request.
bool wants_fields(const SplitConfig& cfg) { return cfg.order != OutputOrder::Files || cfg.picklist || cfg.read_fields; }

OrderFields read_order_fields(const PageContent& content, const PageResult& res, const SplitConfig& cfg) {
    OrderFields f;
    // Declared outside the branch because the fallbacks below test it; it stays empty for a page
    // without a label.
    std::string label_text;
    if (res.label_rect) {
        label_text = content.text_in(*res.label_rect);
        // Blank text gives no courier here, and order_key later groups such a page under
        // FIELD_UNKNOWN.
        f.courier = find_courier(label_text, cfg.couriers);
        f.awb = find_awb(label_text);
        f.skus = find_skus(label_text);
    }
    if (res.invoice_rect) {
        f.items = read_items(content.text_runs(*res.invoice_rect));
        f.order_no = find_order_no(content.text_in(*res.invoice_rect));
    }
    // A scanned label has no text to read the AWB from: the barcode the
    // courier scans holds it, the largest Code 128 on the label (smaller
    // ones carry order numbers, postcodes and routing codes).
    if (!f.awb && res.label_rect && is_blank(label_text)) f.awb = awb_from_barcodes(res);
    // Some marketplaces print the order number on the label only.
    if (!f.order_no && !label_text.empty()) f.order_no = find_order_no(label_text);
    return f;
}

}  // namespace pw
