#pragma once
// The main window, `SplitterApp`: header, the three body columns (input
// queue, preview, settings) and the footer with the program's actions and
// status line. It owns the state the columns share: the input queue, the
// output lists, the printer memory and the job runner through which every
// background job of the program runs.
//
// Threads: every member is touched on the UI thread only. A background job
// receives copies of what it needs and reports through typed messages that
// the runner hands to a handler here (jobs/job_runner.h). Closing the
// window stops every job and waits for it within a bound.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/output_viewer.h"
#include "dialogs/print_common.h"
#include "jobs/job_runner.h"
#include "jobs/split_job.h"
#include "platform/theme.h"
#include "settings.h"
#include "window/preview_panel.h"

class QBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace pw::app {

class Desktop;
class InputPanel;
class SettingsPanel;

class SplitterApp : public QWidget {
    Q_OBJECT
public:
    explicit SplitterApp(Desktop& desktop, QWidget* parent = nullptr);
    ~SplitterApp() override;

    double ui() const { return look_.ui(); }
    const Look& look() const { return look_; }
    int px(double n) const { return look_.px(n); }
    QFont font(double points, bool bold = false) const { return look_.font(points, bold); }
    Desktop& desktop() const { return desktop_; }

    // Input queue.
    const QStringList& files() const { return files_; }
    double files_changed_at() const { return files_changed_at_; }
    // Queues the PDFs named on the command line. Those that do not exist
    // are named in one box once the window is up; the others still queue.
    void queue_arguments(const QStringList& pdfs);
    void _add(const QStringList& paths);

    // Preview and settings.
    PreviewPanel* preview() const { return preview_; }
    SettingsPanel* settings() const { return settings_; }
    SplitConfig cfg() const;
    const PlacedCuts& manual() const { return preview_->manual(); }

    // Outputs found in the output folder.
    const QStringList& out_labels() const { return out_labels_; }
    const QStringList& out_invoices() const { return out_invoices_; }
    PrinterMemory& printers() { return printers_; }
    std::optional<double> last_split_at() const { return last_split_at_; }
    bool printing_available() const { return printing_; }
    // The open output viewer, or null.
    OutputViewer* viewer() const { return viewer_; }

    // Label and invoice PDFs in the output folder that the last split did
    // not write: listed apart, printed only when ticked.
    const QStringList& earlier_labels() const { return earlier_labels_; }
    const QStringList& earlier_invoices() const { return earlier_invoices_; }
    // The files the split just taken in wrote; scan_outputs sorts the folder
    // by them (anything else there is earlier work).
    void take_split_outputs(const QStringList& written);

    // When the outputs found were written and whether they may be stale.
    OutputsStatus outputs_status() const;
    // What a print dialog opened now is given of this window.
    PrintSetup print_setup();

    // Every background job of the program runs here.
    JobRunner& jobs() { return jobs_; }

    // The footer's status line: one text that each writer replaces whole.
    void set_status(const QString& text);

    // Opens the output viewer, or refills and raises the one that is open
    // (a non-empty summary then replaces the one it shows). Returns it.
    OutputViewer* open_viewer(const QString& summary = {});
    // Builds the print dialog for one stream ("labels" or "invoices") over
    // `files`; the footer's print buttons and the viewer come through here.
    void _open_print_dialog(const QString& title, std::vector<std::string> files, Stream stream);

public slots:
    // "Split PDFs": checks that there is something to do, then starts the
    // split job on a background thread.
    void run_split();
    void open_print_all();
    void open_print(Stream stream);
    void add_files();
    void add_folder();
    void remove_selected();
    void clear_files();
    void load_selected();
    void scan_outputs();
    void _sync_print_buttons();
    // Opens the output folder; a box over `over` (this window when none)
    // says so when nothing could open it.
    void open_out(QWidget* over = nullptr);

signals:
    // Emitted when a print dialog has been opened, with what it was built
    // from (tests and the viewer follow the requests through these).
    void print_dialog_requested(const QString& title, const QStringList& files, const QString& key);
    void print_all_requested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter presses "Split PDFs" when the focused control does not use it.
    void keyPressEvent(QKeyEvent* event) override;
    // Stops the running jobs (a split stops before its next page and writes
    // nothing more) and waits for them within JobRunner::STOP_BOUND.
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_header(QBoxLayout* outer);
    void _build_body(QBoxLayout* outer);
    void _build_footer(QBoxLayout* outer);
    void _install_shortcuts();
    void _build_menu(QBoxLayout* outer);
    void _set_tooltips();
    void _fill_recent_menu();
    QMenu* recent_menu_ = nullptr;
    void _touch_queue();
    // True when `path` may be queued: it needs no password, or the user typed
    // one that opens it (kept for every later opening); false when skipped.
    bool _unlock(const QString& path);
    void _sync_count();
    void _close_doc();
    void _on_split_message(SplitMessage& message);
    void _on_split_done(const SplitDone& done);
    void _on_split_failed(const QString& text);

    Desktop& desktop_;
    Look look_;

    QStringList files_;
    double files_changed_at_ = 0.0;
    // The output folder the queue proposed, while the box still names it.
    QString proposed_out_;
    QStringList out_labels_;
    QStringList out_invoices_;
    QStringList earlier_labels_;
    QStringList earlier_invoices_;
    // What the last split wrote (comparable keys, see splitter_app_outputs).
    QStringList split_written_;
    // The last split's pick list (empty when it wrote none) and its labels
    // per courier ("Delhivery 41, Ekart 17, Other 2"; empty when the split
    // did not read the labels).
    QString split_picklist_;
    QString split_couriers_;
    // The header the viewer showed after the last split.
    QString split_summary_;
    PrinterMemory printers_;
    std::optional<double> last_split_at_;
    // Edits of cuts, page choices and settings since the program started,
    // the count a running split was started with, and the count the last
    // split taken in was started with: outputs are stale while the last
    // differs from the first. Counted rather than timed, because an edit
    // made while a split runs is not in what it writes.
    int edits_ = 0;
    int running_edits_ = 0;
    std::optional<int> split_edits_;
    void _note_edit();
    // True when a split was taken in this run and what it wrote no longer
    // matches the queue, the cuts or the settings.
    bool _outputs_out_of_date() const;
    // Asks before printing outputs that may not match; true to go on.
    bool _may_print_stale();
    // Whether the printing subsystem could be loaded; print actions stay off
    // without it.
    bool printing_ = false;

    JobRunner jobs_;
    QPointer<OutputViewer> viewer_;

    InputPanel* input_ = nullptr;
    PreviewPanel* preview_ = nullptr;
    SettingsPanel* settings_ = nullptr;

    QPushButton* go_btn_ = nullptr;
    QPushButton* print_lab_btn_ = nullptr;
    QPushButton* print_inv_btn_ = nullptr;
    QPushButton* print_all_btn_ = nullptr;
    QPushButton* view_btn_ = nullptr;
    QPushButton* open_btn_ = nullptr;
    QProgressBar* prog_ = nullptr;
    QLabel* status_ = nullptr;

    // ---- Page checks, the queue's marks and the status line -------------
public:
    // Label pages that the last split taken in flagged for a look, and its
    // log of flagged pages (one line a page).
    int flagged_labels() const { return flagged_labels_; }
    const QStringList& split_log() const { return split_log_; }

private:
    // Joins the queue's page checks to the panels; made with the first
    // queued file, when every panel it joins exists.
    QueueChecks& _page_checks();
    void _show_file_state(const QString& path);
    void _show_page(const QString& path, int page);
    void _status_follows_queue();
    int flagged_labels_ = 0;
    QStringList split_log_;
    // The file and page of each line of split_log_.
    std::vector<std::pair<QString, int>> flagged_at_;
};

// The PDF paths among command-line arguments: those whose text ends in
// ".pdf" in any letter case, in their order.
QStringList pdf_arguments(const QStringList& args);

}  // namespace pw::app
