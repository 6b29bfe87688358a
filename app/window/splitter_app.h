#pragma once
// The main window, `SplitterApp`: header, the three body columns (input
// queue, preview, settings) and the footer with the program's actions and
// status line. It owns the state the columns share: the input queue, the
// output lists and the message queue through which background jobs report.
//
// Threads: every member is touched on the UI thread only. A background job
// receives copies of what it needs and reports through `msgq()`, which the
// UI thread drains every 120 ms (`_pump`) and hands to the handler
// registered for each kind of message (`on_message`).

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/message_queue.h"
#include "dialogs/output_viewer.h"
#include "window/preview_panel.h"
#include "settings.h"
#include "platform/theme.h"

class QBoxLayout;
class QLabel;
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
    void _add(const QStringList& paths);

    // Preview and settings.
    PreviewPanel* preview() const { return preview_; }
    SettingsPanel* settings() const { return settings_; }
    SplitConfig cfg() const;
    const ManualCuts& manual() const { return preview_->manual(); }

    // Outputs found in the output folder.
    const QStringList& out_labels() const { return out_labels_; }
    const QStringList& out_invoices() const { return out_invoices_; }
    std::map<std::string, std::string>& printers() { return printers_; }
    std::optional<double> last_split_at() const { return last_split_at_; }
    bool printing_available() const { return printing_; }
    // The open output viewer, or null.
    OutputViewer* viewer() const { return viewer_; }

    // When the outputs found were written ("written 14:07", empty when none
    // exists) and whether they may come from another set of orders than the
    // queue now holds.
    struct OutputsStatus {
        QString when;
        bool stale = false;
    };
    OutputsStatus outputs_status() const;

    // Background jobs post here; `handler` runs on the UI thread for every
    // message of `kind` taken from the queue.
    MessageQueue& msgq() { return *msgq_; }
    using Handler = std::function<void(const Payload&)>;
    void on_message(const std::string& kind, Handler handler) { handlers_[kind] = std::move(handler); }

    // The footer's status line: one text that each writer replaces whole.
    void set_status(const QString& text);

    // Opens the output viewer, or refills and raises the one that is open
    // (a non-empty summary then replaces the one it shows). Returns it.
    OutputViewer* open_viewer(const QString& summary = {});
    // The viewer tells the window it is going, so the next open builds anew.
    void _viewer_closed(OutputViewer* v);
    // Builds the print dialog for one stream ("labels" or "invoices") over
    // `files`; the footer's print buttons and the viewer come through here.
    void _open_print_dialog(const QString& title, std::vector<std::string> files, const std::string& key);

public slots:
    // "Split PDFs": checks that there is something to do, then starts the
    // split job on a background thread.
    void run_split();
    void open_print_all();
    void open_print(const QString& which);
    void add_files();
    void add_folder();
    void remove_selected();
    void clear_files();
    void load_selected();
    void scan_outputs();
    void _sync_print_buttons();
    void open_out();

signals:
    // Emitted when a print dialog has been opened, with what it was built
    // from (tests and the viewer follow the requests through these).
    void print_dialog_requested(const QString& title, const QStringList& files, const QString& key);
    void print_all_requested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _build_header(QBoxLayout* outer);
    void _build_body(QBoxLayout* outer);
    void _build_footer(QBoxLayout* outer);
    void _install_shortcuts();
    void _touch_queue();
    void _sync_count();
    void _close_doc();
    void _pump();
    void _install_split_handlers();
    void _on_split_done(const Payload& payload);
    void _on_split_error(const Payload& payload);

    Desktop& desktop_;
    Look look_;

    QStringList files_;
    double files_changed_at_ = 0.0;
    QStringList out_labels_;
    QStringList out_invoices_;
    std::map<std::string, std::string> printers_;
    std::optional<double> last_split_at_;
    // Whether the printing subsystem could be loaded; print actions stay off
    // without it.
    bool printing_ = false;

    // Shared with the split job, which may outlive the window when the
    // program ends during a split.
    std::shared_ptr<MessageQueue> msgq_ = std::make_shared<MessageQueue>();
    std::map<std::string, Handler> handlers_;
    QTimer pump_timer_;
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
};

// The PDF paths among command-line arguments: those whose text ends in
// ".pdf" in any letter case, in their order.
QStringList pdf_arguments(const QStringList& args);

}  // namespace pw::app
