#pragma once
// The middle column of the main window: one page of the document on show,
// scaled to fit, with its label and invoice crops and the split line that
// page analysis found. The user pages through the file and drags the line
// to place a cut by hand; such cuts are kept per file and page for the run
// of the program.
//
// Everything here runs on the UI thread, which alone opens and reads the
// document on show (MuPDF documents stay on the thread that opened them).

#include <QGroupBox>
#include <QImage>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "document.h"
#include "settings.h"

class QLabel;
class QPushButton;

namespace pw::app {

class Canvas;
class Look;

// Cuts placed by hand: (absolute file path, page index) to y in points.
using ManualCuts = std::map<std::pair<QString, int>, double>;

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

    const ManualCuts& manual() const { return manual_; }
    void forget_cuts(const QString& path);
    void forget_all_cuts();

    const std::optional<PageResult>& last_result() const { return last_result_; }
    const std::optional<PageView>& view() const { return view_; }
    bool dragging() const { return dragging_; }
    Canvas* canvas() const { return canvas_; }

    // How many analyses and renders the preview has run: a drag must move
    // only the line, and tests and benchmarks hold it to that.
    int analyses() const { return analyses_; }
    int renders() const { return renders_; }

public slots:
    void refresh();
    void step(int delta);
    void reset_cut();
    void apply_all();

signals:
    // A new text for the footer's status line.
    void status_message(const QString& text);
    // A page was analysed and drawn; the settings hints follow it.
    void redrawn();

private:
    void _build_preview();
    SplitConfig _cfg_for_page() const;
    std::optional<double> _line_y() const;
    void _on_resize();
    void _on_hover(QPointF pos);
    void _on_press(QPointF pos);
    void _on_drag(QPointF pos);
    void _on_release(QPointF pos);
    void _draw_cut_line(double ly, bool with_handles);
    void _report_failure(const char* what, const std::exception& e) const;

    const Look& look_;
    std::function<SplitConfig()> config_source_;

    std::optional<Document> doc_;
    QString doc_path_;
    int page_no_ = 0;
    ManualCuts manual_;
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
};

}  // namespace pw::app
