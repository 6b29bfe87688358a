/*
 * Finds order details in plain text by looking for a marker word and reading what follows it, then
 * groups and counts pages by what was found. The AWB, SKU and order number readers search a
 * lower-cased copy but cut the value from the caller's text, so values keep their letter case;
 * this relies on ascii_lower keeping each byte at its place. The grouping half takes finished
 * results: order_key turns a page into a string, and key_less orders such strings for both
 * writing_order and labels_per_courier, so both use the same group order.
 */
#include "fields/order_fields.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "base/errors.h"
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
    // An empty word would match anywhere and has no front() to test, so it counts as not found.
    if (word.empty()) return std::string_view::npos;
    for (std::size_t at = low.find(word, from); at != std::string_view::npos; at = low.find(word, at + 1)) {
        // A boundary is needed only where the word's own edge is a letter or digit. "gati" is
        // found inside "navigation" at 4, but the "i" before it is a word character, so the search
        // goes on from 5.
        const bool starts = at == 0 || !word_char(low[at - 1]) || !word_char(word.front());
        const std::size_t end = at + word.size();
        const bool ends = end >= low.size() || !word_char(low[end]) || !word_char(word.back());
        if (starts && ends) return at;
    }
    return std::string_view::npos;
}

// The pieces are views into `text`, which must outlive them. A final newline adds no empty last
// line, and the "\r" of a "\r\n" stays on its line, where is_space treats it as a blank.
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
    // Works on a copy of the position, so that when no word matches the caller gets `at` back with
    // the blanks unskipped.
    std::size_t p = at;
    while (p < low.size() && is_space(low[p])) ++p;
    // The character after the word must not be a letter or digit, so "no" is not taken from the
    // front of "north".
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

// Group rank of a key: read ones first, then "Other", then "Unknown".
int rank(const std::string& key) { return key == FIELD_UNKNOWN ? 2 : key == COURIER_OTHER ? 1 : 0; }

bool key_less(const std::string& a, const std::string& b) {
    const int ra = rank(a), rb = rank(b);
    // Ranks decide before letters do, so "Other" follows "Xpressbees". Keys that differ in letter
    // case alone compare equal, and the stable sorts leave them in the order they came.
    if (ra != rb) return ra < rb;
    return ascii_lower(a) < ascii_lower(b);
}

}  // namespace

std::span<const CourierName> builtin_couriers() { return COURIERS; }

// Each spelling is searched for separately and the lowest position wins. In "ship via Ekart,
// return to Delhivery" Ekart stands at 9 and Delhivery further on, so the result is "Ekart",
// whatever the order of the table.
std::optional<std::string> find_courier(std::string_view label_text, const std::vector<std::string>& extra) {
    if (trim_spaces(label_text).empty()) return std::nullopt;
    const std::string low = ascii_lower(label_text);
    std::size_t best = std::string::npos;
    std::string name = COURIER_OTHER;
    auto consider = [&](std::string_view shown, std::string_view spelling) {
        const std::size_t at = find_word(low, spelling);
        // Strictly less: a spelling that is not found gives npos, which cannot beat the starting
        // npos, so "Other" stays. At equal positions the name considered earlier is kept.
        if (at < best) {
            best = at;
            name = std::string(shown);
        }
    };
    // The user's names first: at an equal place they win over a built-in one.
    for (const std::string& e : extra) {
        const std::string_view shown = trim_spaces(e);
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
        const std::string_view name = trim_spaces(line);
        // Tested after trimming, so an indented "#" line is skipped too.
        if (!name.empty() && name.front() != '#') names.emplace_back(name);
    }
    // Reaching the end of the file does not set badbit, so this catches a read error part way and
    // keeps a cut-off list from being returned.
    if (in.bad()) throw Error(path + " could not be read", path);
    return names;
}

// Tries each "AWB" in turn until a fitting token follows. "AWB No: 1234567890" matches at 0,
// skip_word moves from 3 to 6, skip_separators to 8, and the ten digits are taken. Separators
// include line breaks, so the number may stand on the line below.
std::optional<std::string> find_awb(std::string_view label_text) {
    const std::string low = ascii_lower(label_text);
    for (std::size_t at = find_word(low, "awb"); at != std::string::npos; at = find_word(low, "awb", at + 1)) {
        std::size_t p = skip_word(low, at + 3, {"no", "number", "num"});
        p = skip_separators(low, p);
        const std::string_view tok = token_at(label_text, p, word_char);
        // Turns down words that merely follow the marker, as in "AWB Copy", and lets the loop go
        // on to the next mention.
        if (tok.size() >= 6 && has_digit(tok)) return std::string(tok);
    }
    return std::nullopt;
}

// Works line by line, so that an empty "SKU:" cannot take its value from the line below. The first
// "sku" on a line is the one read, and repeated values are kept.
std::vector<std::string> find_skus(std::string_view label_text) {
    std::vector<std::string> out;
    for (std::string_view line : lines_of(label_text)) {
        const std::string low = ascii_lower(line);
        const std::size_t at = find_word(low, "sku");
        if (at == std::string::npos) continue;
        // For "SKU ID - AB-12 Qty 2" the position goes from 3 to 6 past "ID" and to 9 past the
        // dash; the token then ends at the next blank, giving "AB-12".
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
        // `q` looks past the blanks while `p` stays put. "Order #4521" passes by its "#", "Order
        // No 4521" because skip_word set `named`, and "Order Date: 12/05" meets a "d" and is
        // dropped.
        std::size_t q = p;
        while (q < low.size() && is_space(low[q])) ++q;
        if (!named && (q >= low.size() || (low[q] != ':' && low[q] != '#'))) continue;  // "Order Date", prose
        p = skip_separators(low, p);
        const std::string_view tok =
            token_at(text, p, [](char c) { return word_char(c) || c == '-' || c == '_' || c == '/'; });
        // A token that is too short or has no digit does not end the search; the next "order" in
        // the text is tried.
        if (tok.size() >= 4 && has_digit(tok)) return std::string(tok);
    }
    return std::nullopt;
}

// ---- The invoice table --------------------------------------------------------

// ---- Order and counts --------------------------------------------------------

std::string order_key(const OrderFields& f, OutputOrder order) {
    switch (order) {
        case OutputOrder::Courier:
            return f.courier.value_or(FIELD_UNKNOWN);
        case OutputOrder::Sku:
            if (!f.skus.empty()) return f.skus.front();
            if (!f.items.empty()) return f.items.front().product;
            return FIELD_UNKNOWN;
        // The files' order has no groups, so the key is the same empty string for any page.
        case OutputOrder::Files:
            break;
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
    // Pages with both crops and pages with neither fall through to 0.
    if (r.label_rect && !r.invoice_rect) return 1;
    if (r.invoice_rect && !r.label_rect) return 2;
    return 0;
}

}  // namespace

// Sorts positions, not entries. Say entry 0 is a lone Delhivery label, entry 1 an Ekart pair and
// entry 2 a Delhivery pair: by courier their ranks are 1, 0 and 0, so the result is 2, 1, 0.
std::vector<std::size_t> writing_order(std::span<const OrderEntry> entries, OutputOrder order) {
    std::vector<std::size_t> idx(entries.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    if (order == OutputOrder::Files) return idx;
    // Worked out once per entry, as the sort looks at the same entry many times. Both vectors are
    // indexed by entry position and must stay as filled while `idx` is rearranged. From here on
    // each entry needs a non-null result.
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
    // The map is in byte order, which would put "Other" before "Xpressbees"; sorting again with
    // key_less restores the group order.
    std::vector<std::pair<std::string, int>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
    return out;
}

std::string courier_counts_text(const std::vector<std::pair<std::string, int>>& counts) {
    std::string out;
    for (const auto& [name, n] : counts) {
        // An empty `out` marks the first entry, so an empty list of counts gives an empty string.
        if (!out.empty()) out += ", ";
        out += name + " " + std::to_string(n);
    }
    return out;
}

}  // namespace pw
