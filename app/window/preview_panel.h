#pragma once
// The middle column of the main window: one page of the document on show,
// scaled to fit, with its label and invoice crops and the split line that
// page analysis found. The user pages through the file and drags the line
// to place a cut by hand; such cuts are kept per file and page for the run
// of the program.
//
// Everything here runs on the UI thread, which alone opens and reads the
// document on show (MuPDF documents stay on the thread that opened them).
// Barcodes are never read here: a page's checks are drawn from the evidence
// the background checks read (window/queue_checks.h), and left out until it
// has come.

#include <QGroupBox>
#include <QImage>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "page_result.h"
#include "pdf/document.h"
#include "settings.h"
#include "window/cut_edits.h"
#include "window/queue_checks.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace pw::app {

class Canvas;
class JobRunner;
class Look;

// The warning strip over the page: amber, with dark amber text.
inline const QString CHECKS_BG = QStringLiteral("#fef3c7");
inline const QString CHECKS_BORDER = QStringLiteral("#f59e0b");
inline const QString CHECKS_TEXT = QStringLiteral("#92400e");
// The same strip when it only says what was done with the page: grey.
inline const QString INFO_BG = QStringLiteral("#f3f4f6");
inline const QString INFO_BORDER = QStringLiteral("#d1d5db");
inline const QString INFO_TEXT = QStringLiteral("#374151");

// The choices of what the page on show holds, in the order offered.
inline const QStringList HOLDS_CHOICES = {QStringLiteral("Label and invoice"), QStringLiteral("Label only"),
                                          QStringLiteral("Invoice only")};

// Where the last page was drawn: canvas pixels a point, offsets, page box.
struct PageView {
    double scale = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    Rect page;
};

class PreviewPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit PreviewPanel(const Look& look, QWidget* parent = nullptr);

    // The settings to analyse with (the settings panel's, built later); it
    // may throw when a setting cannot be read.
    void set_config_source(std::function<SplitConfig()> source) { config_source_ = std::move(source); }

    // Opens `path` as the document on show at its first page; throws
    // pw::Error and changes nothing when it cannot be opened. Does not draw.
    void open_document(const QString& path);
    // Closes the document on show and empties the canvas; the last page
    // result and view stay for the settings panel's hints.
    void close_document();
    bool has_document() const { return doc_.has_value(); }
    const QString& document_path() const { return doc_path_; }
    int page_no() const { return page_no_; }

    const PlacedCuts& manual() const { return edits_.cuts(); }
    // What pages hold, set by hand ("Label only", "Invoice only").
    const HeldPages& holds() const { return edits_.holds(); }
    // The cuts and page choices made by hand, with their history.
    const CutEdits& edits() const { return edits_; }
    // Forgets the cuts and holds of a file, or of every file.
    void forget_cuts(const QString& path);
    void forget_all_cuts();

    // Starts the page checks of the queue on `jobs`; until then the preview
    // shows no checks. The queue is told with set_queue.
    void start_checks(JobRunner& jobs);
    QueueChecks* checks() const { return checks_; }
    void set_queue(const QStringList& files);
    // Says in the preview area why nothing can be drawn (the engine's
    // reason); the canvas is emptied.
    void show_failure(const QString& reason);
    // The checks of the page on show, as the strip shows them: amber when
    // one of them asks for a look, grey when they only say what was done.
    const std::vector<PageCheck>& page_checks() const { return page_checks_; }
    // What the page on show seems to hold when the split would cut it all
    // the same: the strip offers to keep it whole as that.
    std::optional<PageHolds> offered_holds() const { return offer_; }
    // How far the page is zoomed beyond fitting the canvas (1: fitted).
    double zoom() const { return zoom_; }

    const std::optional<PageResult>& last_result() const { return last_result_; }
    const std::optional<PageView>& view() const { return view_; }
    bool dragging() const { return dragging_; }
    Canvas* canvas() const { return canvas_; }

    // How many analyses and renders the preview has run: a drag must move
    // only the line, and tests and benchmarks hold it to that.
    int analyses() const { return analyses_; }
    int renders() const { return renders_; }

    bool can_undo() const { return edits_.can_undo(); }
    bool can_redo() const { return edits_.can_redo(); }

public slots:
    void refresh();
    void step(int delta);
    void reset_cut();
    void reset_all();
    void apply_all();
    // Takes back the last drag, line move, page choice, reset or
    // apply-to-all; redo puts back what undo took back, until a new edit.
    void undo();
    void redo();
    // Shows the next page the checks flagged, in this file or a later one.
    void next_check();
    // Shows `page` of the file on show.
    void show_page(int page);

signals:
    // A new text for the footer's status line.
    void status_message(const QString& text);
    // The cuts on show were put back to automatic: what the status line
    // said of them no longer holds.
    void cuts_reset();
    // The next page to check lies in another queued file.
    void page_requested(const QString& path, int page);
    // A page was analysed and drawn; the settings hints follow it.
    void redrawn();
    // The cuts or page choices the split uses changed (edit, undo, redo).
    void edited();
    // What undo and redo can do now.
    void history_changed(bool can_undo, bool can_redo);

private:
    void _build_preview();
    SplitConfig _cfg_for_page() const;
    // The steps of refresh. Analyses the page on show (opened into `page`),
    // with `checks` those the strip shows; none when it cannot be (a setting
    // being typed, or a failure, which is shown).
    std::optional<PageResult> _analyse(std::optional<Page>& page, std::vector<PageCheck>& checks);
    // Takes in the result: the strip, what the page holds, the way on.
    void _show_result(const PageResult& result, const std::vector<PageCheck>& checks);
    // Where page box `pr` goes on a canvas of cw x ch pixels at the zoom.
    PageView _fit(const Rect& pr, int cw, int ch);
    // Renders the page at view_'s scale; false on a failure, which is shown.
    bool _render(const Page& page);
    // The page, its crops, the cut line and how the cut was found.
    void _draw(const PageResult& result, int ch);
    std::optional<double> _line_y() const;
    void _on_resize();
    void _on_hover(QPointF pos);
    void _on_press(QPointF pos);
    void _on_drag(QPointF pos);
    void _on_release(QPointF pos);
    void _draw_cut_line(double ly, bool with_handles);
    void _report_failure(const char* what, const std::exception& e);
    void _move_cut(double points);
    void _set_holds(int index);
    void _zoom_at(double factor, QPointF at);
    void _pan(QPointF by);
    void _show_checks(const std::vector<PageCheck>& checks, std::optional<PageHolds> offer = std::nullopt);
    void _sync_checks_button();
    void _fit_strip();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const Look& look_;
    std::function<SplitConfig()> config_source_;

    std::optional<Document> doc_;
    QString doc_path_;
    int page_no_ = 0;
    CutEdits edits_;
    void _edited();
    QueueChecks* checks_ = nullptr;
    QStringList queue_;
    bool drag_moved_ = false;
    std::vector<PageCheck> page_checks_;
    std::optional<PageHolds> offer_;
    double zoom_ = 1.0;
    // The page point at the canvas centre while zoomed.
    QPointF centre_;
    QImage preview_img_;
    std::optional<PageView> view_;
    std::optional<PageResult> last_result_;
    bool dragging_ = false;
    QTimer resize_job_;  // the pending debounced redraw after a size change

    int analyses_ = 0;
    int renders_ = 0;

    Canvas* canvas_ = nullptr;
    QLabel* page_lbl_ = nullptr;
    QLabel* detect_lbl_ = nullptr;
    QFrame* strip_ = nullptr;
    QLabel* checks_lbl_ = nullptr;
    QPushButton* keep_whole_btn_ = nullptr;
    QPushButton* next_check_btn_ = nullptr;
    QComboBox* holds_box_ = nullptr;
};

}  // namespace pw::app
