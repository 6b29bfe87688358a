// How a page is laid out, read first: the size of its paper, whether its
// content falls into two blocks with white space or a rule between them,
// and what each block is made of (barcodes, routing codes in large type,
// sender and receiver blocks; tables of amounts, tax ids, currencies).
// Words count too, but as one cue among several: every carrier and every
// invoicing program words things its own way, while a label and an invoice
// are built alike everywhere.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "reading/page_shape.h"

#include "base/text_norm.h"
#include "reading/keywords.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/page_marks.h"

namespace pw {
namespace {

// Label stock, either way up: 4 x 4, 4 x 6 and 4 x 8 in, A6, 100 x 150 and
// 105 x 148 mm, give or take what printers' drivers add. A5 and larger
// sheets carry labels too, but as often an invoice or both documents.
bool label_stock(const Rect& r) {
    const double s = std::min(r.width(), r.height()), l = std::max(r.width(), r.height());
    return s >= 270.0 && s <= 310.0 && l >= 270.0 && l <= 600.0;
}

// Words that head the blocks of a label, in the languages labels are
// printed in: who sends, who receives, what the parcel is. Each counts
// once; matched as whole words.
// clang-format off
constexpr std::string_view LABEL_WORDS[] = {
    "ship to",     "deliver to",  "sender",        "receiver",     "recipient",    "consignee",
    "shipper",     "consignor",   "tracking",      "waybill",      "awb",          "absender",
    "empfänger",   "sendungsnummer", "paket",      "expéditeur",   "destinataire", "colis",
    "suivi",       "remitente",   "destinatario",  "envío",        "bulto",        "mittente",
    "spedizione",  "pcs",         "weight",        "gewicht",      "poids",        "peso",
    "return address", "routing",  "sort code",     "parcel",       "postage",      "service",
    "pincode",     "cod",         "prepaid",       "ref",
};
// clang-format on

// Words of invoices' headings and tables in the same languages.
// clang-format off
constexpr std::string_view INVOICE_WORDS[] = {
    "invoice",    "rechnung",  "facture",   "factura",   "fattura",    "faktura",   "bill of supply",
    "qty",        "quantity",  "menge",     "qté",       "quantité",   "cantidad",  "quantità",
    "unit price", "price",     "rate",      "einzelpreis", "prix",     "precio",    "prezzo",
    "subtotal",   "zwischensumme", "total", "gesamtbetrag", "importe", "montant",   "amount",
    "tax",        "vat",       "mwst",      "tva",       "iva",        "gst",       "igst",
    "cgst",       "sgst",      "hsn",       "taxable",   "balance due", "betrag",   "base imponible",
};
// clang-format on

// Words that name a tax id; one followed on its line by six digits or more
// (printed in groups or not) is a seller's registration, where "VAT 20%"
// is a rate.
constexpr std::string_view TAX_ID_WORDS[] = {"vat", "gstin", "gst", "ust-idnr", "ust-id",      "tva",    "nif",
                                             "cif", "ein",   "abn", "p.iva",    "partita iva", "tax id", "vat reg"};

// Whole-word search in a lower-case text.
bool has_word(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const auto apart = [](unsigned char c) { return !std::isalnum(c) && c < 0x80; };
        const std::size_t end = at + word.size();
        const bool left = at == 0 || apart(static_cast<unsigned char>(text[at - 1]));
        const bool right = end >= text.size() || apart(static_cast<unsigned char>(text[end]));
        if (left && right) return true;
    }
    return false;
}

template <std::size_t N>
int words_found(std::string_view text, const std::string_view (&words)[N]) {
    int n = 0;
    for (std::string_view w : words) n += has_word(text, w);
    return n;
}

// "12.50", "1,234.50", "1.234,50", "£7.45", "Rs.499.00", "12,50": digits,
// a decimal mark and two decimals; a currency sign or code before it may
// be joined on. Dates ("12.11.2026") and weights ("1.2") are not amounts.
bool amount_token(std::string_view t) {
    while (!t.empty() && !std::isdigit(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && !std::isdigit(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    const std::size_t n = t.size();
    if (n < 4 || (t[n - 3] != '.' && t[n - 3] != ',')) return false;
    if (!std::isdigit(static_cast<unsigned char>(t[n - 2])) || !std::isdigit(static_cast<unsigned char>(t[n - 1])))
        return false;
    // The whole part: plain digits, or groups of three after thousands marks.
    const std::string_view whole = t.substr(0, n - 3);
    std::size_t group = 0, groups = 0;
    for (std::size_t k = 0; k <= whole.size(); ++k) {
        if (k < whole.size() && std::isdigit(static_cast<unsigned char>(whole[k]))) {
            ++group;
            continue;
        }
        if (group == 0 || (groups > 0 && group != 3) || (groups == 0 && k < whole.size() && group > 3)) return false;
        ++groups;
        group = 0;
        if (k < whole.size() && whole[k] != '.' && whole[k] != ',' && whole[k] != '\'') return false;
    }
    return true;
}

bool has_currency(std::string_view low) {
    return low.find("\xc2\xa3") != std::string_view::npos || low.find('$') != std::string_view::npos ||
           low.find("\xe2\x82\xac") != std::string_view::npos || low.find("\xe2\x82\xb9") != std::string_view::npos ||
           has_word(low, "eur") || has_word(low, "usd") || has_word(low, "gbp") || has_word(low, "inr") ||
           has_word(low, "rs") || has_word(low, "chf");
}

// Digits in the 30 characters after `from`.
int digits_after(std::string_view s, std::size_t from) {
    int n = 0;
    for (std::size_t k = from; k < s.size() && k < from + 30; ++k)
        n += std::isdigit(static_cast<unsigned char>(s[k])) != 0;
    return n;
}

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t k = 0;
    while (k < s.size()) {
        while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
        const std::size_t start = k;
        while (k < s.size() && !std::isspace(static_cast<unsigned char>(s[k]))) ++k;
        if (k > start) out.push_back(s.substr(start, k - start));
    }
    return out;
}

bool inside(const Rect& r, double y0, double y1) {
    const double mid = (r.y0 + r.y1) / 2.0;
    return mid >= y0 && mid <= y1;
}

bool has_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

struct Band {
    double y0, y1;
    bool rule;
};

// White bands across the page between the top and the bottom of its
// content, rules not counted as content; a band holding a rule wide
// enough to separate two documents is marked.
std::vector<Band> bands(const PageContent& content, double& top, double& bottom) {
    const Rect page = content.rect();
    const double wide = 0.6 * page.width();
    std::vector<std::pair<double, double>> taken;
    std::vector<double> rules;
    top = 1e300;
    bottom = -1e300;
    for (const Rect& r : _content_rects(content)) {
        if (r.height() <= 4.0 && r.width() >= wide) {
            rules.push_back((r.y0 + r.y1) / 2.0);
            continue;
        }
        if (r.height() <= 4.0 && r.width() < 20.0) continue;  // a speck, a dash of a dashed rule
        taken.emplace_back(r.y0, r.y1);
        top = std::min(top, r.y0);
        bottom = std::max(bottom, r.y1);
    }
    // Rules drawn as lines have no height, and no box among the content's.
    SplitConfig wide_rules;
    wide_rules.line_min_width = 0.6;
    for (const RuleCandidate& c : _full_width_lines(content, wide_rules)) rules.push_back(c.y);
    // Dashed rules: short dashes in a row, each too small to count alone.
    const Graphics& g = content.graphics();
    std::vector<std::pair<double, double>> dashes;  // (y, width)
    for (const Drawing& d : g.drawings)
        if (d.bbox.height() <= 4.0 && d.bbox.width() < wide)
            dashes.emplace_back((d.bbox.y0 + d.bbox.y1) / 2.0, d.bbox.width());
    std::sort(dashes.begin(), dashes.end());
    for (std::size_t k = 0; k < dashes.size();) {
        std::size_t j = k;
        double span = 0;
        while (j < dashes.size() && dashes[j].first - dashes[k].first < 1.0) span += dashes[j++].second;
        if (span >= 0.4 * page.width()) rules.push_back(dashes[k].first);
        k = j;
    }
    std::vector<Band> out;
    if (taken.empty()) return out;
    std::sort(taken.begin(), taken.end());
    double free_from = taken.front().second;
    for (const auto& run : taken) {
        // Named copies, not a structured binding: the lambda below captures
        // them, which clang before 16 refuses for bindings.
        const double a = run.first, b = run.second;
        if (a > free_from + 1.0) {
            const bool rule = std::any_of(rules.begin(), rules.end(), [&](double y) { return y > free_from && y < a; });
            out.push_back({free_from, a, rule});
        }
        free_from = std::max(free_from, b);
    }
    return out;
}

}  // namespace

namespace {

// What one line of text shows, read once per page and summed over each
// band asked about.
struct LineFacts {
    double mid = 0.0;
    bool big_code = false;
    int amounts = 0;
    bool tax_id = false;
    bool currency = false;
    std::uint64_t label_words = 0, invoice_words = 0;
    std::uint32_t label_kw = 0, invoice_kw = 0;
};

template <std::size_t N>
std::uint64_t word_mask(std::string_view text, const std::string_view (&words)[N]) {
    static_assert(N <= 64);
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < N; ++k)
        if (has_word(text, words[k])) m |= std::uint64_t(1) << k;
    return m;
}

std::uint32_t keyword_mask(std::string_view norm, const std::vector<Keyword>& table) {
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < table.size() && k < 32; ++k)
        if (norm.find(table[k].phrase) != std::string_view::npos) m |= std::uint32_t(1) << k;
    return m;
}

int keyword_weight(std::uint32_t m, const std::vector<Keyword>& table) {
    int w = 0;
    for (std::size_t k = 0; k < table.size() && k < 32; ++k)
        if (m & (std::uint32_t(1) << k)) w += table[k].weight;
    return w;
}

std::vector<LineFacts> line_facts(const std::vector<TextLine>& lines) {
    std::vector<LineFacts> out;
    out.reserve(lines.size());
    for (const TextLine& l : lines) {
        if (is_blank(l.text)) continue;
        LineFacts f;
        f.mid = (l.bbox.y0 + l.bbox.y1) / 2.0;
        const std::string n = _norm(l.text);
        // A routing or sort code: short, with digits, in type three times
        // the size of the address lines.
        f.big_code = l.bbox.height() >= 32.0 && has_digit(n) && n.size() <= 16;
        for (std::string_view w : split_words(n)) f.amounts += amount_token(w);
        for (std::string_view w : TAX_ID_WORDS) {
            const std::size_t at = n.find(w);
            if (at == std::string::npos || !has_word(n, w)) continue;
            f.tax_id = digits_after(n, at + w.size()) >= 6;
            break;
        }
        f.currency = has_currency(n);
        f.label_words = word_mask(n, LABEL_WORDS);
        f.invoice_words = word_mask(n, INVOICE_WORDS);
        f.label_kw = keyword_mask(n, LABEL_OWN_KW);
        f.invoice_kw = keyword_mask(n, INVOICE_OWN_KW);
        out.push_back(f);
    }
    return out;
}

KindScore score_facts(const std::vector<LineFacts>& facts, const PageEvidence& evidence, double y0, double y1) {
    KindScore s;
    std::vector<double> amount_at;
    int big_codes = 0, tax_ids = 0, amounts = 0;
    bool currency = false;
    std::uint64_t lw = 0, iw = 0;
    std::uint32_t lk = 0, ik = 0;
    for (const LineFacts& f : facts) {
        if (f.mid < y0 || f.mid > y1) continue;
        ++s.lines;
        big_codes += f.big_code;
        tax_ids += f.tax_id;
        amounts += f.amounts;
        currency = currency || f.currency;
        for (int k = 0; k < f.amounts; ++k) amount_at.push_back(f.mid);
        lw |= f.label_words;
        iw |= f.invoice_words;
        lk |= f.label_kw;
        ik |= f.invoice_kw;
    }
    // Table rows: two amounts or more on one line of print (cells of a row
    // may be lines of their own).
    std::sort(amount_at.begin(), amount_at.end());
    int rows = 0;
    for (std::size_t k = 0; k < amount_at.size();) {
        std::size_t j = k;
        while (j < amount_at.size() && amount_at[j] - amount_at[k] < 3.0) ++j;
        rows += j - k >= 2;
        k = j;
    }

    int linear = 0, square = 0;
    for (const PageBarcode& b : evidence.barcodes) {
        if (!inside(b.rect, y0, y1)) continue;
        if (b.format == "QR-Code" || b.format == "SQ-Code" || b.format == "PDF417")
            ++square;
        else if (b.rect.width() >= 40.0)
            ++linear;
    }

    s.marks = linear || square || big_codes || rows >= 2 || tax_ids;
    // A label: the barcode the courier scans, its routing code, its blocks.
    s.label += linear ? 3 : square ? 1 : 0;
    s.label += std::min(big_codes, 1) * 2;
    s.label += std::min(3, std::popcount(lw) + keyword_weight(lk, LABEL_OWN_KW) / 3);
    // An invoice: a table of amounts with its totals, tax ids, currencies.
    s.invoice += rows >= 3 ? 4 : rows >= 2 ? 3 : amounts >= 3 ? 1 : 0;
    s.invoice += std::min(tax_ids, 1) * 2;
    s.invoice += amounts > 0 && currency ? 1 : 0;
    s.invoice += std::min(3, std::popcount(iw) + keyword_weight(ik, INVOICE_OWN_KW) / 3);
    return s;
}

}  // namespace

KindScore score_region(const std::vector<TextLine>& lines, const PageEvidence& evidence, double y0, double y1) {
    return score_facts(line_facts(lines), evidence, y0, y1);
}

PageShape read_shape(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence) {
    PageShape shape;
    const Rect page = content.rect();
    shape.stock = label_stock(page);
    shape.scanned = evidence.scanned;
    const std::vector<LineFacts> facts = line_facts(lines);
    shape.page = score_facts(facts, evidence, page.y0, page.y1);
    if (evidence.scanned) return shape;

    double top = 0, bottom = 0;
    const std::vector<Band> found = bands(content, top, bottom);
    // Each block big enough to be a document of its own: an invoice of a
    // few rows scaled into half a page is a tenth of it.
    const double least = std::max(72.0, 0.1 * page.height());
    int best = 0;
    for (const Band& b : found) {
        if (b.y0 - top < least || bottom - b.y1 < least) continue;
        // White space alone parts the blocks of one document too; a band
        // that does so must be wide, or hold a rule.
        if (!b.rule && b.y1 - b.y0 < 14.0) continue;
        if (b.rule && b.y1 - b.y0 >= 14.0) shape.separators.push_back(Rect{page.x0, b.y0, page.x1, b.y1});
        const KindScore above = score_facts(facts, evidence, page.y0, b.y0);
        const KindScore below = score_facts(facts, evidence, b.y1, page.y1);
        const int contrast = (above.label - above.invoice) - (below.label - below.invoice);
        const bool label_above = contrast > 0;
        const KindScore& l = label_above ? above : below;
        const KindScore& i = label_above ? below : above;
        // Each block of one kind: a band inside the label leaves some of
        // the label (its QR code, its weight) with the invoice.
        if (std::abs(contrast) < 4 || l.label < 3 || i.invoice < 3 || l.lines < 3 || i.lines < 3) continue;
        if (i.label >= 3 || l.invoice >= 3) continue;
        const int score = std::abs(contrast) * 4 + (b.rule ? 3 : 0) + int(std::min(30.0, b.y1 - b.y0) / 10.0);
        if (score > best) {
            best = score;
            shape.boundary = Rect{page.x0, b.y0, page.x1, b.y1};
            shape.label_above = label_above;
        }
    }
    return shape;
}

}  // namespace pw
