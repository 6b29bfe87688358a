#pragma once
// `PrintDialog`: prints the PDFs of one output stream (labels or invoices)
// to one printer, with copies, quality, fit and turn, beside a preview of
// how each page lands on the chosen printer's paper under the same turn and
// fit rules the print job applies (pw::plan_sheet).
//
// A thin view: the run's life is PrintRunControl's, the printing is
// print_files (jobs/print_jobs.h), and the page list and the pictures are
// made by jobs too (jobs/print_preview.h), so the dialog opens no document
// on the UI thread. Until the page list is in, the heading counts "..."
// pages and Print stays off; while a picture is made, its caption reads
// "...". Only the newest picture asked for is shown. The printers' papers
// come from a job as well (jobs/printer_caps.h), each printer asked once:
// until the chosen one has answered, its info line and the caption read
// "...".
//
// Threads: UI thread only; the jobs get copies of what they read.

#include <QDialog>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/print_common.h"
#include "dialogs/print_run_control.h"
#include "jobs/print_jobs.h"
#include "jobs/print_preview.h"
#include "jobs/printer_caps.h"
#include "printers.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace pw::app {

class Canvas;
class FittedScroll;
class MarginBox;

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    // Placed over `owner` (the main window), which owns it. `stream` is the
    // one whose printer memory it reads and writes.
    PrintDialog(QWidget* owner, PrintSetup setup, QString title, std::vector<std::string> files, Stream stream);
    ~PrintDialog() override;

    // The files that existed at opening, and their (path, page index)
    // pairs once counted.
    const std::vector<std::string>& files() const { return files_; }
    const PageList& pages() const;
    int preview_no() const { return preview_no_; }
    bool busy() const { return run_.busy(); }
    // The page list or the picture on show is still being made, or not
    // every printer has said what paper it has.
    bool working() const;
    // The barcodes of the pages are still being measured.
    bool measuring() const { return !barcodes_; }

    // The earlier files of this stream found in the output folder, offered
    // unticked below the heading; ticking one adds it to the run.
    const std::vector<std::string>& earlier() const { return earlier_; }
    // How many pages of this run were flagged when split; the notice is
    // hidden when there are none.
    void set_flagged(int pages);

    void _show_info();
    void _changed();
    void _step(int d);
    void _render_preview();
    void _start();
    void _close(bool force = false) { run_.close(force); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Paper {
        int pw = 0, ph = 0;
        std::optional<PrinterInfo> info;
    };
    // Where the picture asked for last goes on the canvas.
    struct Frame {
        Paper paper;
        double scale = 1.0;     // canvas pixels a printer pixel
        double x0 = 0, y0 = 0;  // the paper's top-left corner
    };
    void _build();
    void _build_heading(QVBoxLayout* settings);
    void _build_printer(QVBoxLayout* settings);
    void _build_options(QVBoxLayout* settings);
    void _build_preview(QHBoxLayout* columns);
    void _place_over_owner();
    void _count_pages();
    void _files_chosen();
    void _on_pages(PageIndexMessage& message);
    void _show_heading();
    Paper _paper_px() const;
    void _start_picture();
    void _on_picture(SheetMessage& message);
    void _draw_picture(const SheetPicture& picture);
    void _on_run(PrintMessage& message);
    void _measure_barcodes();
    void _check_barcodes();
    void _on_caps(const std::string& printer);
    std::string _current_printer() const;

    PrintSetup setup_;
    std::vector<std::string> files_;
    std::vector<std::string> given_;  // what the dialog was opened with, still existing
    std::vector<std::string> earlier_;
    std::vector<QCheckBox*> earlier_chks_;
    unsigned count_no_ = 0;  // the newest page count asked for
    Stream stream_;
    std::optional<PageList> pages_;  // none until counted
    int preview_no_ = 0;
    std::string run_printer_;  // the printer of the run under way
    QImage preview_img_;
    int canvas_w_ = 0, canvas_h_ = 0;  // configured canvas size
    Frame frame_;
    std::optional<SheetRequest> wanted_;  // a picture asked for while another is made
    bool picture_pending_ = false;
    unsigned measure_no_ = 0;                            // the newest barcode measure asked for
    std::optional<std::vector<PageBarcodes>> barcodes_;  // none until measured
    std::string fitting_printer_;                        // offered when the chosen one shrinks barcodes too far

    QLabel* heading_lbl_ = nullptr;
    QLabel* flagged_lbl_ = nullptr;
    QComboBox* printer_box_ = nullptr;
    QLabel* info_lbl_ = nullptr;
    QLabel* barcode_lbl_ = nullptr;
    QPushButton* barcode_fix_ = nullptr;
    MarginBox* copies_box_ = nullptr;
    QComboBox* quality_box_ = nullptr;
    FittedScroll* body_ = nullptr;  // the settings and preview columns
    QCheckBox* fit_chk_ = nullptr;
    QCheckBox* rotate_chk_ = nullptr;
    Canvas* canvas_ = nullptr;
    QLabel* page_lbl_ = nullptr;
    QLabel* caption_lbl_ = nullptr;
    QProgressBar* prog_ = nullptr;
    QLabel* status_lbl_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    bool have_printers_ = false;
    std::vector<std::string> listed_;  // the printers offered
    PrinterCaps caps_;
    // Labels with no printer remembered go to one with label stock, which
    // only the printers' answers tell; until all are in, the default stands.
    bool preselect_pending_ = false;
    bool printer_touched_ = false;  // the user picked a printer

    PrintRunControl run_;
};

}  // namespace pw::app
