#pragma once
// `PrintAllDialog`: prints the labels and the invoices in one go, each
// stream as its own print jobs with its own printer and copy count (a
// thermal label printer beside an office printer). Per stream it shows the
// page count, the chosen printer's paper and how much of it the stream's
// first page will fill, by the print job's turn and fit rules.
//
// States as the print dialog: idle -> busy -> cancelling -> closed on
// "done"; "err" returns to idle. One worker prints stream after stream,
// file after file (print_run.h has the threading rules).

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "jobs/print_run.h"
#include "printers.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace pw::app {

class MarginBox;
class SplitterApp;

// Sheets sent per stream key, in the order the streams were printed.
using SentSheets = std::vector<std::pair<std::string, long long>>;

// What the main window's status line says when a run is over:
// "Sent - 24 labels, 12 invoices sheet(s).", "Cancelled - nothing sheet(s)."
QString print_all_summary(const SentSheets& sent, bool cancelled);

class PrintAllDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintAllDialog(SplitterApp* app);
    ~PrintAllDialog() override;

    struct Row {
        std::string key;      // "labels", "invoices"
        QString caption;      // "Labels", "Invoices"
        std::vector<std::string> files;
        long long pages = 0;  // counted once, at opening
        QCheckBox* inc = nullptr;
        QComboBox* printer = nullptr;
        MarginBox* copies = nullptr;
        QLabel* info = nullptr;
    };
    struct Job {
        std::size_t stream = 0;  // index into the rows, which names the key
        std::string key;
        std::vector<std::string> files;
        std::string printer;
        int copies = 1;
        long long pages = 0;
    };
    struct Options {
        int dpi = 300;
        bool fit = true;
        bool rotate = true;
        bool dry = false;     // passed to the print job as its dry run
        long long grand = 0;  // sum over the jobs of pages x copies
    };

    const std::vector<Row>& rows() const { return rows_; }
    bool busy() const { return busy_; }

    static long long _count(const std::vector<std::string>& files);
    void _show_info(const std::string& key);
    void _refresh_rows();
    QString _fill_note(const Row& row, const PrinterInfo& info) const;
    void _start();
    void _close(bool force = false);

    // The worker's body: posts ("msg", text) per job, ("p", {sheets so far,
    // grand}) per sheet and ("done", {stream, sheets, stream, sheets, ...})
    // in print order. Touches nothing of the dialog.
    static void _work(const std::vector<Job>& jobs, const Options& opt, MessageQueue& queue,
                      const std::atomic<bool>& cancelled);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void _build();
    Row* _row(const std::string& key);
    bool _pump(const Message& m);
    void _failed(const QString& text);

    SplitterApp* app_;
    std::vector<Row> rows_;
    bool busy_ = false;

    QComboBox* quality_box_ = nullptr;
    QCheckBox* fit_chk_ = nullptr;
    QCheckBox* rotate_chk_ = nullptr;
    QProgressBar* prog_ = nullptr;
    QLabel* status_lbl_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;

    PrintRun run_;
};

}  // namespace pw::app
