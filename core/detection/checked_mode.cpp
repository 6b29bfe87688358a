// The analysis with the page checks, and the "checked" mode: the cascade's
// candidates tried in its own order, the first cut that crosses no
// content, mixes no halves and keeps the label's barcode winning.
#include "detection/checked_mode.h"

#include <algorithm>
#include <cmath>

#include "checks/page_checks.h"
#include "detection/crops.h"
#include "detection/detection.h"
#include "detection/page_holds.h"
#include "detection/scanned_gap.h"
#include "reading/keywords.h"
#include "reading/page_content.h"
#include "reading/page_evidence.h"
#include "reading/page_marks.h"
#include "reading/page_shape.h"

namespace pw {
namespace {

struct Candidate {
    double y;
    Method method;
};

// Where the label lies from the keywords' positions: the middle of the
// label's own words against the middle of the invoice's, each word weighed
// as it scores. Also the top of the label's first line below the invoice's
// middle, which bounds the label from above when it is printed below.
struct Layout {
    bool label_below = false;
    std::optional<double> label_top;
};

Layout read_layout(const std::vector<TextLine>& lines, LabelPosition position) {
    double lw = 0, ly = 0, iw = 0, iy = 0;
    for (const TextLine& l : lines) {
        const double mid = (l.bbox.y0 + l.bbox.y1) / 2.0;
        if (const int s = _score(l.text, LABEL_OWN_KW)) {
            lw += s;
            ly += s * mid;
        }
        if (const int s = _score(l.text, INVOICE_OWN_KW)) {
            iw += s;
            iy += s * mid;
        }
    }
    Layout out;
    if (position == LabelPosition::Top) return out;
    if (position == LabelPosition::Bottom)
        out.label_below = true;
    else
        out.label_below = lw > 0 && iw > 0 && ly / lw > iy / iw;
    if (!out.label_below) return out;
    const double invoice_mid = iw > 0 ? iy / iw : 0.0;
    for (const TextLine& l : lines)
        if (_score(l.text, LABEL_OWN_KW) > 0 && (l.bbox.y0 + l.bbox.y1) / 2.0 > invoice_mid)
            if (!out.label_top || l.bbox.y0 < *out.label_top) out.label_top = l.bbox.y0;
    return out;
}

// The rule step's preference as an order over every rule in the band: with
// an anchor, rules at or above it first, each group nearest the anchor
// first, longer first among equals; without, longest first, nearest the
// middle among equals. Near-equal positions (a rule read as a path and as
// a line) are tried once.
std::vector<double> rules_in_order(const PageContent& content, const SplitConfig& cfg, double lo, double hi,
                                   std::optional<double> anchor) {
    constexpr double EPS = 1e-3;
    const double middle = content.rect().height() / 2.0;
    struct Ranked {
        RuleCandidate c;
        std::size_t at;
    };
    std::vector<Ranked> inside;
    const std::vector<RuleCandidate> all = _full_width_lines(content, cfg);
    for (std::size_t k = 0; k < all.size(); ++k)
        if (all[k].y >= lo - EPS && all[k].y <= hi + EPS) inside.push_back({all[k], k});
    std::stable_sort(inside.begin(), inside.end(), [&](const Ranked& a, const Ranked& b) {
        if (anchor) {
            const bool ap = a.c.y <= *anchor + 2.0 + EPS, bp = b.c.y <= *anchor + 2.0 + EPS;
            if (ap != bp) return ap;
            const double da = std::abs(*anchor - a.c.y), db = std::abs(*anchor - b.c.y);
            if (da != db) return da < db;
            return a.c.length > b.c.length;
        }
        if (a.c.length != b.c.length) return a.c.length > b.c.length;
        return std::abs(a.c.y - middle) < std::abs(b.c.y - middle);
    });
    std::vector<double> ys;
    for (const Ranked& r : inside)
        if (std::none_of(ys.begin(), ys.end(), [&](double y) { return std::abs(y - r.c.y) < 0.5; }))
            ys.push_back(r.c.y);
    return ys;
}

// The label on the given side of the cut, the crops and the note following.
void put_label(PageResult& res, bool on_top) {
    if (on_top == res.label_on_top) return;
    res.label_on_top = on_top;
    std::swap(res.label_rect, res.invoice_rect);
    if (res.note == "no label content found")
        res.note = "no invoice content found";
    else if (res.note == "no invoice content found")
        res.note = "no label content found";
}

// A scanned page has no words to tell the label's side: its barcodes do.
void side_from_barcodes(PageResult& res, const PageEvidence& ev, const SplitConfig& cfg) {
    if (cfg.label_position != LabelPosition::Auto || ev.barcodes.empty()) return;
    int above = 0, below = 0;
    for (const PageBarcode& b : ev.barcodes) ((b.rect.y0 + b.rect.y1) / 2.0 < res.y_cut ? above : below)++;
    put_label(res, above >= below);
}

// A default cut on a clear separator (a rule in white space, a block of a
// document's size either side) stands when it crosses nothing and keeps
// the label's barcode: the words each side print are weaker evidence than
// that, and moving the cut would cost a label where the words mislead.
// The checks still say what they found.
bool keeps_default(const PageContent& content, const std::vector<TextLine>& lines, const PageResult& plain,
                   const PageEvidence& evidence, const PageShape& shape) {
    const bool on_separator = std::any_of(shape.separators.begin(), shape.separators.end(), [&](const Rect& b) {
        return plain.y_cut >= b.y0 - 1.0 && plain.y_cut <= b.y1 + 1.0;
    });
    if (!on_separator) return false;
    const CutVerdict v = judge_cut(content, lines, plain, evidence, &shape);
    return !v.crosses && !v.lost;
}

}  // namespace

PageResult choose_checked_cut(const PageContent& content, const std::vector<TextLine>& lines, const SplitConfig& cfg,
                              int index, const PageEvidence& evidence) {
    const Rect r = content.rect();
    const double h = r.height();

    if (evidence.scanned) {
        const std::optional<double> gap = scanned_gap(evidence, r, cfg);
        PageResult res = gap ? analyse_at(content, cfg, index, *gap, Method::Gap)
                             : analyse_at(content, cfg, index, cfg.ratio * h, Method::Ratio);
        side_from_barcodes(res, evidence, cfg);
        return res;
    }

    const Layout layout = read_layout(lines, cfg.label_position);
    double lo = cfg.band_top * h, hi = cfg.band_bottom * h;
    std::optional<double> anchor;
    if (layout.label_below) {
        // The band turned over, and the label's top as the anchor: the
        // rule that closes the invoice lies just above the label.
        lo = (1.0 - cfg.band_bottom) * h;
        hi = (1.0 - cfg.band_top) * h;
        anchor = layout.label_top;
    } else {
        anchor = _invoice_anchor_y(content);
    }

    std::vector<Candidate> candidates;
    for (double y : rules_in_order(content, cfg, lo, hi, anchor)) candidates.push_back({y, Method::Line});
    if (anchor && *anchor >= lo - 1e-3 && *anchor <= hi + 1e-3)
        candidates.push_back({std::max(lo, *anchor - 6.0), Method::Anchor});
    if (const auto [mid, run] = _largest_gap(content, cfg); mid) candidates.push_back({*mid, Method::Gap});
    candidates.push_back({cfg.ratio * h, Method::Ratio});

    for (const Candidate& c : candidates) {
        PageResult res = analyse_at(content, cfg, index, c.y, c.method);
        if (judge_cut(content, lines, res, evidence).passes()) return res;
    }
    SplitConfig cascade = cfg;
    cascade.mode = DetectionMode::Auto;
    return analyse_plain(content, cascade, index);
}

PageResult analyse_checked(const PageContent& content, const SplitConfig& cfg, int index,
                           const PageEvidence* evidence) {
    PageEvidence own;
    if (!evidence) {
        own = read_evidence(content, cfg.barcode_dpi);
        evidence = &own;
    }
    const std::vector<TextLine> lines = content.text_lines();
    const auto by_hand = cfg.page_holds.find(index);
    const bool holds_by_hand = by_hand != cfg.page_holds.end();
    const bool manual_cut = cfg.manual_cuts.contains(index);
    const bool checked = cfg.mode == DetectionMode::Checked;

    PageResult res;
    if (holds_by_hand && by_hand->second != PageHolds::Both) {
        res = whole_page(content, cfg, index, by_hand->second);
        run_checks(content, lines, res, *evidence, holds_by_hand);
        return res;
    }
    SplitConfig cascade = cfg;
    if (checked) cascade.mode = DetectionMode::Auto;
    const PageResult plain = analyse_plain(content, cascade, index);
    PageVerdict verdict;
    if (!holds_by_hand) verdict = guess_page(content, lines, *evidence);
    const PageHolds holds = settle_holds(verdict, plain, lines, *evidence);
    const PageShape* shape = holds_by_hand ? nullptr : &verdict.shape;
    if (!checked || manual_cut) {
        res = plain;
    } else if (holds != PageHolds::Both) {
        res = whole_page(content, cfg, index, holds);
    } else if (verdict.not_an_order) {
        // Neither a label nor an invoice: whole, and on the sheet paper
        // side, where a letter queued by mistake is found and harms no
        // label roll.
        res = whole_page(content, cfg, index, PageHolds::Invoice);
    } else if (const auto& band = verdict.shape.boundary) {
        // Two documents with white space between: the default cut stands
        // when it lies in that space, else the cut goes there.
        if (plain.y_cut >= band->y0 - 1.0 && plain.y_cut <= band->y1 + 1.0) {
            res = plain;
        } else {
            std::optional<double> rule;
            for (const RuleCandidate& c : _full_width_lines(content, cfg))
                if (c.y > band->y0 && c.y < band->y1) rule = c.y;
            res = rule ? analyse_at(content, cfg, index, *rule, Method::Line)
                       : analyse_at(content, cfg, index, (band->y0 + band->y1) / 2.0, Method::Gap);
        }
        // The blocks tell the label's side better than words nobody listed;
        // a side set by hand stands.
        if (cfg.label_position == LabelPosition::Auto) put_label(res, verdict.shape.label_above);
    } else if (keeps_default(content, lines, plain, *evidence, verdict.shape)) {
        res = plain;
    } else {
        res = choose_checked_cut(content, lines, cfg, index, *evidence);
    }
    res.holds = holds;
    std::optional<PageResult> automatic;
    if (manual_cut) {
        SplitConfig unmoved = cascade;
        unmoved.manual_cuts.erase(index);
        automatic = analyse_plain(content, unmoved, index);
    }
    run_checks(content, lines, res, *evidence, holds_by_hand, shape, verdict.not_an_order,
               automatic ? &*automatic : nullptr);
    return res;
}

}  // namespace pw
