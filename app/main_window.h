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

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "message_queue.h"
#include "preview_panel.h"
#include "settings.h"
#include "theme.h"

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
    MessageQueue& msgq() { return msgq_; }
    using Handler = std::function<void(const Payload&)>;
    void on_message(const std::string& kind, Handler handler) { handlers_[kind] = std::move(handler); }

    // The footer's status line: one text that each writer replaces whole.
    void set_status(const QString& text);

public slots:
    void add_files();
    void add_folder();
    void remove_selected();
    void clear_files();
    void load_selected();
    void scan_outputs();
    void _sync_print_buttons();
    void open_out();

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

    MessageQueue msgq_;
    std::map<std::string, Handler> handlers_;
    QTimer pump_timer_;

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
