#pragma once
// The pieces behind checks.h: the analysis at a given cut, the evidence
// read from a PageContent, the checks themselves, what a page holds, the
// cut of a scanned page and the "checked" mode's choice of cut.

#include <optional>
#include <string>
#include <vector>

#include "reading/barcodes.h"
#include "checks/checks.h"
#include "reading/keywords.h"
#include "reading/page_content.h"

namespace pw {

// Steps 2 to 8 of the analysis with the cut already found: moved inside
// the page, the label side from the keywords, the crops and the note.
PageResult analyse_at(const PageContent& content, const SplitConfig& cfg, int index, double y, Method method);

// True when analysis must read the evidence and run the checks.
inline bool wants_checks(const SplitConfig& cfg) { return runs_checks(cfg); }

// The analysis with the evidence read (or given) and the checks run; also
// applies hand-set holds. `evidence` null: read from `content`.
PageResult analyse_checked(const PageContent& content, const SplitConfig& cfg, int index,
                           const PageEvidence* evidence);

// The analysis without checks, but with hand-set holds applied.
PageResult analyse_plain(const PageContent& content, const SplitConfig& cfg, int index);

// ---- Evidence ----------------------------------------------------------------

PageEvidence read_evidence(const PageContent& content, double dpi);

// Where barcodes may be: clusters of small marks (bars, QR modules),
// single barcode-shaped drawings and small pictures, each grown by a quiet
// zone and merged where they meet. Page space.
std::vector<Rect> barcode_regions(const PageContent& content);

// No text and a picture over at least half of the page.
bool looks_scanned(const PageContent& content);

// Draws `region` of the page in grey at `dpi` (anti-aliasing off when
// `antialias` is false); `origin`, when given, receives the page position of
// the image's top-left pixel. Throws pw::Error when it cannot be drawn.
GrayImage render_gray(const Page& page, const Rect& region, double dpi, bool antialias, Point* origin = nullptr);

// The largest picture of a page, as the file holds it, in grey, and where
// it is placed (page space); none when the page has none, or it is turned
// or mirrored, or cannot be read.
struct ScanPicture {
    GrayImage gray;
    Rect placed;
};
std::optional<ScanPicture> scan_picture(const Page& page);

// ---- Text lines and side words -----------------------------------------------

// Words only an invoice prints (no invoice numbers: labels print those).
extern const std::vector<Keyword> INVOICE_OWN_KW;
// Words only a shipping label prints.
extern const std::vector<Keyword> LABEL_OWN_KW;

// ---- Checks ------------------------------------------------------------------

// Which checks a candidate cut must pass in the "checked" mode.
struct CutVerdict {
    std::optional<PageCheck> crosses;
    std::optional<PageCheck> mixed;
    std::optional<PageCheck> lost;
    bool passes() const { return !crosses && !mixed && !lost; }
};

struct PageShape;
// `shape`, when given, is the page's layout: a cut inside the white band
// between its two documents mixes nothing, whatever words either side
// prints.
CutVerdict judge_cut(const PageContent& content, const std::vector<TextLine>& lines, const PageResult& res,
                     const PageEvidence& evidence, const PageShape* shape = nullptr);

// Every check of a finished result; fills res.barcodes' places too.
// `not_an_order`: the page reads as neither a label nor an invoice.
// `automatic`: for a cut placed by hand, the result without it; barcodes
// that cut kept in the label and the hand's does not are flagged.
void run_checks(const PageContent& content, const std::vector<TextLine>& lines, PageResult& res,
                const PageEvidence& evidence, bool holds_by_hand, const PageShape* shape = nullptr,
                bool not_an_order = false, const PageResult* automatic = nullptr);

// Where a barcode lies against the result's cut and crops.
BarcodePlace place_of(const Rect& box, const PageResult& res);

// ---- What a page holds -------------------------------------------------------

// How much of a label and of an invoice a band of the page (y0 to y1, by
// the middle of each line and barcode) shows, and how many lines of text
// it holds.
struct KindScore {
    int label = 0;
    int invoice = 0;
    int lines = 0;
    // A barcode, a routing code, a table of amounts or a tax id: what
    // labels and invoices are built of, and letters are not.
    bool marks = false;
};
KindScore score_region(const std::vector<TextLine>& lines, const PageEvidence& evidence, double y0, double y1);

// How the page is laid out: its paper, what it shows as a whole, and the
// white band between two documents when its content falls into two blocks
// of opposite kinds.
struct PageShape {
    bool stock = false;  // label stock size
    bool scanned = false;
    KindScore page;
    std::optional<Rect> boundary;  // across the page, from the band's top to its bottom
    bool label_above = true;
    // White bands with a rule across them and blocks of a document's size
    // on either side, whatever the blocks show: a clear separator.
    std::vector<Rect> separators;
};
PageShape read_shape(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);

struct PageVerdict {
    PageHolds holds = PageHolds::Both;
    // Text that is neither a label nor an invoice (a letter queued by
    // mistake); holds stays Both.
    bool not_an_order = false;
    PageShape shape;
};
PageVerdict guess_page(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);
PageHolds guess_holds(const PageContent& content, const std::vector<TextLine>& lines, const PageEvidence& evidence);

// The verdict held against the default mode's cut `plain`: a page called
// one document keeps that call only when the other side of the cut shows
// nothing of the other kind (an unread label above an invoice stays a
// label); otherwise it is called Both.
PageHolds settle_holds(const PageVerdict& verdict, const PageResult& plain, const std::vector<TextLine>& lines,
                       const PageEvidence& evidence);

// The page kept whole on the side it holds (Label or Invoice).
PageResult whole_page(const PageContent& content, const SplitConfig& cfg, int index, PageHolds holds);

// ---- Scanned pages -----------------------------------------------------------

// Middle of the widest near-white band of a scanned page's picture nearest
// the expected cut, within the whitespace band; none when there is none.
std::optional<double> scanned_gap(const PageEvidence& evidence, const Rect& page, const SplitConfig& cfg);
// How high the white band of a scanned page's picture is at `y`, in
// points: 0 when the row at `y` holds ink, none when the page has no
// profile. A separator printed across the band counts as part of it.
std::optional<double> white_band_at(const PageEvidence& evidence, const Rect& page, double y);
// A white band at least this high parts two documents; a narrower one may
// lie between the lines or rows of one.
inline constexpr double WIDE_WHITE_BAND = 14.0;
// The 50 dpi ink profile of a page (rows of PageEvidence::row_ink).
void read_row_ink(const Page& page, PageEvidence& evidence);

// ---- The checked mode ---------------------------------------------------------

PageResult choose_checked_cut(const PageContent& content, const std::vector<TextLine>& lines, const SplitConfig& cfg,
                              int index, const PageEvidence& evidence);

}  // namespace pw
