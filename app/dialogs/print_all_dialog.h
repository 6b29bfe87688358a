#pragma once
// `PrintAllDialog`: prints the labels and the invoices in one go, each
// stream as its own print jobs with its own printer and copy count (a
// thermal label printer beside an office printer). Per stream it shows the
// page count, the chosen printer's paper and how much of it the stream's
// first page will fill, by the print job's turn and fit rules
// (pw::plan_sheet).
//
// A thin view: the run's life is PrintRunControl's, the printing is
// print_streams (jobs/print_jobs.h), and the page counts and first pages are
// measured by a job when the dialog opens (jobs/print_preview.h). Until
// they are in, the info lines count "..." pages and "Print all" stays off.
// The printers' papers come from a job as well (jobs/printer_caps.h), each
// printer asked once; a row leaves its paper out until its printer answers.
//
// Threads: UI thread only; the jobs get copies of what they read.

#include <QDialog>
#include <QString>
#include <QStringList>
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
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace pw::app {

class FittedScroll;
class MarginBox;

// What the main window's status line says when a run is over:
// "Sent - 24 labels, 12 invoices sheet(s).", "Cancelled - nothing sheet(s)."
QString print_all_summary(const SentSheets& sent, bool cancelled);

class PrintAllDialog : public QDialog {
    Q_OBJECT
public:
    // The files of each stream, as they are when the dialog opens; later
    // scans of the output folder do not reach an open dialog.
    struct Streams {
        std::vector<std::string> labels;
        std::vector<std::string> invoices;
    };
    // Placed over `owner` (the main window), which owns it.
    PrintAllDialog(QWidget* owner, PrintSetup setup, Streams streams);
    ~PrintAllDialog() override;

    struct Row {
        Stream stream;
        QString caption;                 // "Labels", "Invoices"
        std::vector<std::string> files;  // what this row prints: its own files, then the earlier ones ticked
        std::optional<StreamMeasure> measured = std::nullopt;  // none until measured, at opening
        std::vector<std::string> given = {};                   // the stream's files as the dialog was opened with them
        std::vector<std::string> earlier = {};                 // the stream's files of earlier runs in the folder
        QCheckBox* earlier_chk = nullptr;                      // "also the N earlier file(s)", unticked
        QCheckBox* inc = nullptr;
        QComboBox* printer = nullptr;
        MarginBox* copies = nullptr;
        QLabel* info = nullptr;
    };

    const std::vector<Row>& rows() const { return rows_; }
    bool busy() const { return run_.busy(); }
    // The streams are still being measured, or not every printer has said
    // what paper it has.
    bool working() const;

    void _show_info(Stream stream);
    void _refresh_rows();
    QString _fill_note(const Row& row, const PrinterInfo& info) const;
    void _start();
    void _close(bool force = false) { run_.close(force); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void _build();
    int _build_heading(QGridLayout* grid, int r);
    int _build_row(QGridLayout* grid, int r, Row& row);
    void _build_options(QGridLayout* grid, int r);
    void _measure();
    void _on_measured(StreamsMessage& message);
    void _earlier_toggled(Row& row);
    Row* _row(Stream stream);
    void _on_run(PrintAllMessage& message);
    void _on_caps();

    PrintSetup setup_;
    std::vector<Row> rows_;
    bool measured_ = false;
    unsigned measure_no_ = 0;  // the newest measuring asked for
    bool have_printers_ = false;
    std::vector<std::string> listed_;  // the printers offered
    PrinterCaps caps_;
    // Labels with no printer remembered go to one with label stock, which
    // only the printers' answers tell; until all are in, the default stands.
    bool preselect_pending_ = false;
    bool labels_touched_ = false;  // the user picked the labels' printer

    QComboBox* quality_box_ = nullptr;
    FittedScroll* body_ = nullptr;  // everything above the progress bar
    QCheckBox* fit_chk_ = nullptr;
    QCheckBox* rotate_chk_ = nullptr;
    QProgressBar* prog_ = nullptr;
    QLabel* status_lbl_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;

    PrintRunControl run_;
};

}  // namespace pw::app
