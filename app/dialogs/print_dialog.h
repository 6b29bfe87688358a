#pragma once
// `PrintDialog`: prints the PDFs of one output stream (labels or invoices)
// to one printer, with copies, quality, fit and turn, beside a preview of
// how each page lands on the chosen printer's paper under the same turn and
// fit rules the print job applies.
//
// States: idle (Print, Cancel) -> busy (Print off, Stop) -> cancelling (as
// busy, "Cancelling...") -> closed on the worker's "done"; an "err" returns
// to idle. Cancel and the window's close button close an idle dialog and
// act as Stop on a busy one.
//
// Threads: everything here runs on the UI thread except `_work`, which gets
// the options captured at Print and a copy of the files, and talks back only
// through the run's queue (print_run.h). The preview renders with documents
// of its own, opened and closed within one redraw.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/print_common.h"
#include "jobs/print_run.h"
#include "printers.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace pw::app {

class Canvas;
class MarginBox;
class SplitterApp;

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    // `remember` is the window's printer memory (stream key -> printer); it
    // must outlive the dialog. `key` is "labels" or "invoices".
    PrintDialog(SplitterApp* app, QString title, std::vector<std::string> files,
                std::map<std::string, std::string>& remember, std::string key);
    ~PrintDialog() override;

    // Options fixed when Print is pressed.
    struct Options {
        std::string name;     // printer
        int dpi = 300;
        int copies = 1;
        bool rotate = true;
        bool fit = true;
        bool dry = false;     // passed to the print job as its dry run
        long long grand = 0;  // sheets of the whole run: pages x copies
    };

    // The files that existed at opening and their (path, page index) pairs.
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<std::pair<std::string, int>>& pages() const { return pages_; }
    int preview_no() const { return preview_no_; }
    bool busy() const { return busy_; }

    void _show_info();
    void _changed();
    void _step(int d);
    void _render_preview();
    void _start();
    void _close(bool force = false);

    // The worker's body: every file through print_pdf in order, one spooler
    // job each; posts ("p", {sheets so far, grand}) and ("done", sheets).
    // Touches nothing of the dialog.
    static void _work(const Options& opt, const std::vector<std::string>& files, MessageQueue& queue,
                      const std::atomic<bool>& cancelled);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Paper {
        int pw = 0, ph = 0;
        std::optional<PrinterInfo> info;
    };
    void _build();
    void _place_over_app();
    void _page_index();
    int _count_sheets() const { return int(pages_.size()); }
    Paper _paper_px() const;
    bool _pump(const Message& m);
    void _failed(const QString& text);

    SplitterApp* app_;
    std::vector<std::string> files_;
    std::map<std::string, std::string>& remember_;
    std::string key_;
    std::vector<std::pair<std::string, int>> pages_;
    int preview_no_ = 0;
    bool busy_ = false;
    Options run_opts_;
    QImage preview_img_;
    int canvas_w_ = 0, canvas_h_ = 0;  // configured canvas size

    QComboBox* printer_box_ = nullptr;
    QLabel* info_lbl_ = nullptr;
    MarginBox* copies_box_ = nullptr;
    QComboBox* quality_box_ = nullptr;
    QCheckBox* fit_chk_ = nullptr;
    QCheckBox* rotate_chk_ = nullptr;
    Canvas* canvas_ = nullptr;
    QLabel* page_lbl_ = nullptr;
    QLabel* caption_lbl_ = nullptr;
    QProgressBar* prog_ = nullptr;
    QLabel* status_lbl_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;

    PrintRun run_;
};

}  // namespace pw::app
