// The page checks: each looks at a finished cut (or a candidate one) with
// the page's text, drawings and barcodes, and says in a sentence what a
// seller would find wrong at the courier's counter.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "checks/page_checks.h"

#include "base/text_norm.h"
#include "reading/keywords.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/page_shape.h"
#include "reading/white_bands.h"

namespace pw {

namespace {

// A label crop may hold a stray invoice word (a "declaration" line); a
// heading or a table's heading row is 3 or more.
constexpr int INVOICE_IN_LABEL = 3;
// An invoice may name the courier or head an address "Ship to"; two label
// words together (a courier and an AWB) are 5 or more.
constexpr int LABEL_IN_INVOICE = 5;

bool crosses(const Rect& r, double y) { return r.y0 < y - 1.0 && r.y1 > y + 1.0; }

bool has_nan(const Rect& r) { return std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1); }

std::string side_text(const PageContent& content, const std::optional<Rect>& crop) {
    return crop ? content.text_in(*crop) : std::string();
}

// Upper-case letters and digits only.
std::string alnum_upper(std::string_view s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c)) out += char(std::toupper(c));
    return out;
}

std::vector<std::string> tokens(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            cur += char(std::toupper(c));
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// The number printed for a barcode when it differs from what the bars say:
// a line near the symbol, or one naming the AWB, holds a word within a
// few characters of the value, and nothing near holds the value itself.
std::optional<std::string> misprinted(const PageBarcode& b, const std::vector<TextLine>& lines) {
    if (b.format == "QR-Code" || b.format == "SQ-Code") return std::nullopt;  // links and records, not numbers
    const std::string value = alnum_upper(b.value);
    if (value.size() < 6) return std::nullopt;
    const Rect near{b.rect.x0 - 60.0, b.rect.y0 - 40.0, b.rect.x1 + 60.0, b.rect.y1 + 40.0};
    const std::size_t allowed = std::max<std::size_t>(1, value.size() / 4);
    std::optional<std::string> closest;
    for (const TextLine& l : lines) {
        const bool close_by = !l.bbox.intersect(near).is_empty();
        if (!close_by && _norm(l.text).find("awb") == std::string::npos) continue;
        if (alnum_upper(l.text).find(value) != std::string::npos) return std::nullopt;
        for (const std::string& t : tokens(l.text)) {
            if (t.size() < 6 || t.size() + 1 < value.size() || t.size() > value.size() + 1) continue;
            const std::size_t d = edit_distance(t, value);
            if (d > 0 && d <= allowed && !closest) closest = t;
        }
    }
    return closest;
}

}  // namespace

BarcodePlace place_of(const Rect& box, const PageResult& res) {
    const double y = res.y_cut;
    if (crosses(box, y)) return BarcodePlace::Across;
    const bool above = (box.y0 + box.y1) / 2.0 < y;
    const bool label_side = above == res.label_on_top;
    const std::optional<Rect>& crop = label_side ? res.label_rect : res.invoice_rect;
    // On its side but cut by the crop (inside the strip the crops leave
    // next to the cut): written in part only.
    if (crop) {
        const Rect c{crop->x0 - 1.0, crop->y0 - 1.0, crop->x1 + 1.0, crop->y1 + 1.0};
        if (box.x0 < c.x0 || box.y0 < c.y0 || box.x1 > c.x1 || box.y1 > c.y1) return BarcodePlace::Across;
    }
    return label_side ? BarcodePlace::Label : BarcodePlace::Invoice;
}

CutVerdict judge_cut(const PageContent& content, const std::vector<TextLine>& lines, const PageResult& res,
                     const PageEvidence& evidence, const PageShape* shape) {
    CutVerdict v;
    const double y = res.y_cut;
    // A cut placed by hand is checked as any other; the sentence says whose
    // cut it is, so the seller knows the fix is to move it again.
    const bool by_hand = res.method == Method::Manual;
    const double page_area = std::max(1.0, content.rect().area());

    // The cut through content. Rules (4 points high or less: the cut's own
    // rule among them), specks and page-sized frames and pictures do not
    // count: content gathering drops the same.
    bool through = false;
    for (const TextLine& l : lines)
        if (!has_nan(l.bbox) && !is_blank(l.text) && crosses(l.bbox, y)) through = true;
    const Graphics& g = content.graphics();
    for (const Rect& r : g.images)
        if (!has_nan(r) && r.area() <= 0.85 * page_area && crosses(r, y)) through = true;
    for (const Drawing& d : g.drawings) {
        const Rect& r = d.bbox;
        if (has_nan(r) || r.area() > 0.85 * page_area || r.height() <= 4.0) continue;
        if (r.width() <= 3.0 && r.height() <= 3.0) continue;
        if (crosses(r, y)) through = true;
    }
    if (through)
        v.crosses = PageCheck{CheckCode::CutCrossesContent, by_hand ? "The split line placed by hand crosses content."
                                                                    : "The split line crosses content."};

    // A cut in the white band between the page's two documents leaves each
    // whole; labels name taxes and invoices name couriers.
    const bool between = shape && shape->boundary && y >= shape->boundary->y0 - 1.0 && y <= shape->boundary->y1 + 1.0;
    if (!between) {
        if (_score(side_text(content, res.label_rect), INVOICE_OWN_KW) >= INVOICE_IN_LABEL)
            v.mixed = PageCheck{CheckCode::HalvesMixed,
                                by_hand ? "The cut placed by hand puts part of the invoice in the label crop."
                                        : "The label crop holds part of the invoice."};
        else if (_score(side_text(content, res.invoice_rect), LABEL_OWN_KW) >= LABEL_IN_INVOICE)
            v.mixed = PageCheck{CheckCode::HalvesMixed,
                                by_hand ? "The cut placed by hand puts part of the label in the invoice crop."
                                        : "The invoice crop holds part of the label."};
    }

    if (!evidence.barcodes.empty() && res.holds != PageHolds::Invoice) {
        const bool kept = std::any_of(evidence.barcodes.begin(), evidence.barcodes.end(), [&](const PageBarcode& b) {
            return place_of(b.rect, res) == BarcodePlace::Label;
        });
        if (!kept)
            v.lost = PageCheck{
                CheckCode::BarcodeLost,
                by_hand ? "The cut placed by hand leaves no readable barcode in the label crop, but the page has one."
                        : "The label crop holds no readable barcode, but the page has one."};
    }
    return v;
}

void run_checks(const PageContent& content, const std::vector<TextLine>& lines, PageResult& res,
                const PageEvidence& evidence, bool holds_by_hand, const PageShape* shape, bool not_an_order,
                const PageResult* automatic) {
    res.checked = true;
    res.barcodes = evidence.barcodes;
    for (PageBarcode& b : res.barcodes) b.in = place_of(b.rect, res);
    auto add = [&](CheckCode code, std::string text, CheckSeverity severity = CheckSeverity::ToCheck) {
        res.checks.push_back({code, std::move(text), severity});
    };

    if (!evidence.rendered)
        add(CheckCode::BarcodesUnread,
            "The page could not be drawn to read its barcodes (" + evidence.unread_reason + ").");

    const bool whole = res.method == Method::WholePage;
    const CutVerdict v = judge_cut(content, lines, res, evidence, shape);
    if (v.crosses && !whole) res.checks.push_back(*v.crosses);
    if (v.mixed) res.checks.push_back(*v.mixed);
    if (v.lost) {
        res.checks.push_back(*v.lost);
    } else if (res.method == Method::Manual && automatic && res.holds != PageHolds::Invoice) {
        // The label keeps a barcode, but one the automatic cut gave it is
        // gone: a second barcode (the order's, the return's) the courier
        // may scan.
        const bool dropped = std::any_of(evidence.barcodes.begin(), evidence.barcodes.end(), [&](const PageBarcode& b) {
            return place_of(b.rect, *automatic) == BarcodePlace::Label && place_of(b.rect, res) != BarcodePlace::Label;
        });
        if (dropped)
            add(CheckCode::BarcodeLost, "The cut placed by hand leaves a barcode of the label out of the label crop.");
    }

    if (evidence.scanned && !whole) {
        // Reassurance only where the cut lies in white wide enough to part
        // two documents; a narrow band may be one between a table's rows.
        const std::optional<double> band = white_band_at(evidence, res.page_rect, res.y_cut);
        if (!band)
            add(CheckCode::Scanned,
                "The page is a picture without text: its white bands could not be measured, "
                "so the cut is a guess.");
        else if (*band <= 0.0)
            add(CheckCode::Scanned, "The page is a picture without text: the cut crosses its print.");
        else if (*band < WIDE_WHITE_BAND)
            add(CheckCode::Scanned, "The page is a picture without text: the cut lies in a white band only " +
                                        std::to_string(int(std::lround(*band))) +
                                        " pt high, which may be inside the label or the invoice.");
        else
            add(CheckCode::Scanned,
                res.method == Method::Gap ? "The page is a picture without text: the cut lies in its widest white band."
                                          : "The page is a picture without text: the cut lies in a wide white band.",
                CheckSeverity::Info);
    } else if (evidence.scanned) {
        add(CheckCode::Scanned, "The page is a picture without text: it is kept whole.", CheckSeverity::Info);
    }

    if (!whole) {
        if (!res.label_rect) add(CheckCode::CropDropped, "The label half was dropped as too small.");
        if (!res.invoice_rect) add(CheckCode::CropDropped, "The invoice half was dropped as too small.");
    }

    for (const PageBarcode& b : res.barcodes)
        if (const auto printed = misprinted(b, lines))
            add(CheckCode::BarcodeTextMismatch,
                "The barcode reads " + b.value + " but the page prints " + *printed + " beside it.");

    // A page of one document (or no order at all) kept whole was handled:
    // word of it only. Cut all the same, it needs the seller's choice.
    if (!holds_by_hand && res.holds == PageHolds::Label)
        add(CheckCode::OneDocument,
            whole ? "This page seems to hold only a label: it is kept whole." : "This page seems to hold only a label.",
            whole ? CheckSeverity::Info : CheckSeverity::ToCheck);
    if (!holds_by_hand && res.holds == PageHolds::Invoice)
        add(CheckCode::OneDocument,
            whole ? "This page seems to hold only an invoice: it is kept whole."
                  : "This page seems to hold only an invoice.",
            whole ? CheckSeverity::Info : CheckSeverity::ToCheck);
    if (!holds_by_hand && not_an_order)
        add(CheckCode::NotAnOrder,
            whole ? "Neither half of this page looks like a label or an invoice: it is kept whole with the invoices."
                  : "Neither half of this page looks like a label or an invoice.",
            whole ? CheckSeverity::Info : CheckSeverity::ToCheck);
}

}  // namespace pw
