#include "fields/order_fields.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "fields/order_reading.h"
#include "base/text_norm.h"
#include "base/text_util.h"
#include "base/utf8_path.h"

namespace pw {

namespace {

// Alphabetical, so that the table reads as the list sellers see.
const CourierName COURIERS[] = {
    {"Amazon Shipping", {"amazon shipping", "amazon transportation services", "atsin"}},
    {"Blue Dart", {"blue dart", "bluedart"}},
    {"DTDC", {"dtdc"}},
    {"Delhivery", {"delhivery"}},
    {"Ecom Express", {"ecom express", "ecomexpress"}},
    {"Ekart", {"ekart", "e-kart"}},
    {"Gati", {"gati"}},
    {"India Post", {"india post", "speed post"}},
    {"Shadowfax", {"shadowfax"}},
    {"Shiprocket", {"shiprocket"}},
    {"Valmo", {"valmo"}},
    {"Xpressbees", {"xpressbees", "xpress bees"}},
};

bool word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Where `word` (lower case) first stands as a whole word in `low` from `from`.
std::size_t find_word(std::string_view low, std::string_view word, std::size_t from = 0) {
    if (word.empty()) return std::string_view::npos;
    for (std::size_t at = low.find(word, from); at != std::string_view::npos; at = low.find(word, at + 1)) {
        const bool starts = at == 0 || !word_char(low[at - 1]) || !word_char(word.front());
        const std::size_t end = at + word.size();
        const bool ends = end >= low.size() || !word_char(low[end]) || !word_char(word.back());
        if (starts && ends) return at;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips blanks and the separators that come between a field's name and its
// value (":", "#", "-", ".", and the ")" of "Tracking ID (AWB):").
std::size_t skip_separators(std::string_view s, std::size_t at) {
    auto separator = [](char c) { return is_space(c) || c == ':' || c == '#' || c == '-' || c == '.' || c == ')'; };
    while (at < s.size() && separator(s[at])) ++at;
    return at;
}

// Skips one of `words` (lower case) standing at `at`, with the blanks before it.
std::size_t skip_word(std::string_view low, std::size_t at, std::initializer_list<std::string_view> words,
                      bool* skipped = nullptr) {
    std::size_t p = at;
    while (p < low.size() && is_space(low[p])) ++p;
    for (std::string_view w : words)
        if (low.substr(p, w.size()) == w && (p + w.size() >= low.size() || !word_char(low[p + w.size()]))) {
            if (skipped) *skipped = true;
            return p + w.size();
        }
    return at;
}

bool has_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The token at `at`: characters in `keep`.
template <class Keep>
std::string_view token_at(std::string_view s, std::size_t at, Keep keep) {
    std::size_t end = at;
    while (end < s.size() && keep(s[end])) ++end;
    return s.substr(at, end - at);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Group rank of a key: read ones first, then "Other", then "Unknown".
int rank(const std::string& key) { return key == FIELD_UNKNOWN ? 2 : key == COURIER_OTHER ? 1 : 0; }

bool key_less(const std::string& a, const std::string& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return ascii_lower(a) < ascii_lower(b);
}

}  // namespace

std::span<const CourierName> builtin_couriers() { return COURIERS; }

std::optional<std::string> find_courier(std::string_view label_text, const std::vector<std::string>& extra) {
    if (trim(label_text).empty()) return std::nullopt;
    const std::string low = ascii_lower(label_text);
    std::size_t best = std::string::npos;
    std::string name = COURIER_OTHER;
    auto consider = [&](std::string_view shown, std::string_view spelling) {
        const std::size_t at = find_word(low, spelling);
        if (at < best) {
            best = at;
            name = std::string(shown);
        }
    };
    // The user's names first: at an equal place they win over a built-in one.
    for (const std::string& e : extra) {
        const std::string_view shown = trim(e);
        if (!shown.empty()) consider(shown, ascii_lower(shown));
    }
    for (const CourierName& c : COURIERS)
        for (std::string_view s : c.spellings) consider(c.name, s);
    return name;
}

std::vector<std::string> read_courier_names(const std::string& path) {
    std::ifstream in(to_path(path));
    if (!in) throw Error(path + " could not be read", path);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        const std::string_view name = trim(line);
        if (!name.empty() && name.front() != '#') names.emplace_back(name);
    }
    if (in.bad()) throw Error(path + " could not be read", path);
    return names;
}

std::optional<std::string> find_awb(std::string_view label_text) {
    const std::string low = ascii_lower(label_text);
    for (std::size_t at = find_word(low, "awb"); at != std::string::npos; at = find_word(low, "awb", at + 1)) {
        std::size_t p = skip_word(low, at + 3, {"no", "number", "num"});
        p = skip_separators(low, p);
        const std::string_view tok = token_at(label_text, p, word_char);
        if (tok.size() >= 6 && has_digit(tok)) return std::string(tok);
    }
    return std::nullopt;
}

std::vector<std::string> find_skus(std::string_view label_text) {
    std::vector<std::string> out;
    for (std::string_view line : lines_of(label_text)) {
        const std::string low = ascii_lower(line);
        const std::size_t at = find_word(low, "sku");
        if (at == std::string::npos) continue;
        std::size_t p = skip_word(low, at + 3, {"id", "code", "no"});
        p = skip_separators(low, p);
        const std::string_view tok =
            token_at(line, p, [](char c) { return !is_space(c) && c != '|' && c != ',' && c != ';'; });
        // A heading ("SKU  Qty") names no SKU.
        const std::string low_tok = ascii_lower(tok);
        if (tok.empty() || low_tok == "qty" || low_tok == "quantity") continue;
        out.emplace_back(tok);
    }
    return out;
}

std::optional<std::string> find_order_no(std::string_view text) {
    const std::string low = ascii_lower(text);
    for (std::size_t at = find_word(low, "order"); at != std::string::npos; at = find_word(low, "order", at + 1)) {
        bool named = false;
        std::size_t p = skip_word(low, at + 5, {"no", "number", "id"}, &named);
        std::size_t q = p;
        while (q < low.size() && is_space(low[q])) ++q;
        if (!named && (q >= low.size() || (low[q] != ':' && low[q] != '#'))) continue;  // "Order Date", prose
        p = skip_separators(low, p);
        const std::string_view tok =
            token_at(text, p, [](char c) { return word_char(c) || c == '-' || c == '_' || c == '/'; });
        if (tok.size() >= 4 && has_digit(tok)) return std::string(tok);
    }
    return std::nullopt;
}

// ---- The invoice table --------------------------------------------------------

namespace {

enum class Column { Sku, Name, Quantity, Other };

std::string heading_text(std::string_view text) {
    std::string low = ascii_lower(trim(text));
    while (!low.empty() && (low.back() == ':' || low.back() == '.')) low.pop_back();
    return low;
}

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

struct Row {
    double y0, y1;
    std::vector<const TextRun*> runs;
};

std::vector<Row> rows_of(const std::vector<TextRun>& runs) {
    std::vector<const TextRun*> sorted;
    for (const TextRun& r : runs) sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRun* a, const TextRun* b) {
        return a->bbox.y0 + a->bbox.y1 < b->bbox.y0 + b->bbox.y1;
    });
    std::vector<Row> rows;
    for (const TextRun* r : sorted) {
        const double mid = (r->bbox.y0 + r->bbox.y1) / 2;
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
    text = trim(text);
    std::size_t n = 0;
    long v = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9' && v < 100000) v = v * 10 + (text[n++] - '0');
    if (n == 0 || v < 1 || v >= 100000) return std::nullopt;
    std::string_view rest = text.substr(n);
    if (rest.starts_with('.')) rest.remove_prefix(1);
    if (rest.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return int(v);
}

}  // namespace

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
                const double lo = heads[k].x0 - 4.0;
                const double hi = k + 1 < heads.size() ? heads[k + 1].x0 - 4.0 : 1e9;
                const double overlap = std::min(b.x1, hi) - std::max(b.x0, lo);
                if (overlap > best) best = overlap, col = heads[k].col;
            }
            return col;
        };
        std::vector<OrderItem> items;
        int misses = 0;
        for (std::size_t k = h + 1; k < rows.size() && misses < 2; ++k) {
            std::string sku, name, qty;
            for (const TextRun* r : rows[k].runs) {
                std::string* cell = nullptr;
                switch (column_at(r->bbox)) {
                    case Column::Sku: cell = &sku; break;
                    case Column::Name: cell = &name; break;
                    case Column::Quantity: cell = &qty; break;
                    case Column::Other: break;
                }
                if (!cell) continue;
                if (!cell->empty()) *cell += ' ';
                *cell += r->text;
            }
            const std::string first = ascii_lower(rows[k].runs.front()->text);
            if (first.starts_with("total") || first.starts_with("grand total")) break;
            const std::optional<int> q = quantity_of(qty);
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
        const double x = (b.rect.x0 + b.rect.x1) / 2.0, y = (b.rect.y0 + b.rect.y1) / 2.0;
        if (b.format != "CODE-128" || x < crop.x0 || x > crop.x1 || y < crop.y0 || y > crop.y1) continue;
        if (!best || b.rect.area() > best->rect.area() ||
            (b.rect.area() == best->rect.area() && b.value.size() > best->value.size()))
            best = &b;
    }
    if (!best) return std::nullopt;
    return best->value;
}

bool wants_fields(const SplitConfig& cfg) {
    return cfg.order != OutputOrder::Files || cfg.picklist || cfg.read_fields;
}

OrderFields read_order_fields(const PageContent& content, const PageResult& res, const SplitConfig& cfg) {
    OrderFields f;
    std::string label_text;
    if (res.label_rect) {
        label_text = content.text_in(*res.label_rect);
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

// ---- Order, counts and the pick list ----------------------------------------

std::string order_key(const OrderFields& f, OutputOrder order) {
    switch (order) {
        case OutputOrder::Courier: return f.courier.value_or(FIELD_UNKNOWN);
        case OutputOrder::Sku:
            if (!f.skus.empty()) return f.skus.front();
            if (!f.items.empty()) return f.items.front().product;
            return FIELD_UNKNOWN;
        case OutputOrder::Files: break;
    }
    return {};
}

namespace {

// Where a page's crops go in a sorted run: orders with both documents first,
// so that label i and invoice i stay one order; then the orders with a label
// only, then those with an invoice only, each of them last in its stream.
// Sorted with the pairs, a lone label would pull every later label one
// place ahead of its invoice.
int one_document_rank(const PageResult& r) {
    if (r.label_rect && !r.invoice_rect) return 1;
    if (r.invoice_rect && !r.label_rect) return 2;
    return 0;
}

}  // namespace

std::vector<std::size_t> writing_order(std::span<const OrderEntry> entries, OutputOrder order) {
    std::vector<std::size_t> idx(entries.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    if (order == OutputOrder::Files) return idx;
    std::vector<std::string> keys;
    std::vector<int> alone;
    keys.reserve(entries.size());
    alone.reserve(entries.size());
    for (const OrderEntry& e : entries) {
        keys.push_back(order_key(e.result->fields, order));
        alone.push_back(one_document_rank(*e.result));
    }
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        if (alone[a] != alone[b]) return alone[a] < alone[b];
        return key_less(keys[a], keys[b]);
    });
    return idx;
}

std::vector<std::pair<std::string, int>> labels_per_courier(std::span<const OrderEntry> entries) {
    std::map<std::string, int> counts;
    for (const OrderEntry& e : entries)
        if (e.result->label_rect) ++counts[order_key(e.result->fields, OutputOrder::Courier)];
    std::vector<std::pair<std::string, int>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
    return out;
}

std::string courier_counts_text(const std::vector<std::pair<std::string, int>>& counts) {
    std::string out;
    for (const auto& [name, n] : counts) {
        if (!out.empty()) out += ", ";
        out += name + " " + std::to_string(n);
    }
    return out;
}

PickList make_pick_list(std::span<const OrderEntry> entries) {
    PickList list;
    std::map<std::string, PickRow> rows;
    for (const OrderEntry& e : entries) {
        if (!e.result->invoice_rect) continue;
        ++list.orders;
        const auto& items = e.result->fields.items;
        if (items.empty()) {
            ++list.unread;
            continue;
        }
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
    std::stable_sort(list.rows.begin(), list.rows.end(), [](const PickRow& a, const PickRow& b) {
        if (a.quantity != b.quantity) return a.quantity > b.quantity;
        return ascii_lower(a.product) < ascii_lower(b.product);
    });
    return list;
}

}  // namespace pw
