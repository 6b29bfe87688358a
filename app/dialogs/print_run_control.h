#pragma once
// The life of a print run, and the footer it shows in (progress bar,
// status line, Cancel and the main action), the same in the print dialog
// and the print-all dialog:
//
//   idle (Print, Cancel) -> busy (Print off, Stop) -> cancelling (as busy,
//   "Cancelling...") -> closed once the job's end has been taken in;
//   a failure returns to idle with its message.
//
// Cancel, Escape and the window's close button close an idle dialog and act
// as Stop on a busy one. The job runs on the main window's job runner; its
// handler (the dialog's) calls back here with what the job reported.
//
// Threads: UI thread only.

#include <QDialog>
#include <QString>
#include <functional>

#include "jobs/job_runner.h"
#include "jobs/print_jobs.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace pw::app {

class Desktop;

class PrintRunControl {
public:
    // The dialog's widgets the run changes.
    struct Parts {
        QPushButton* go = nullptr;  // "Print", "Print all"
        QPushButton* cancel = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* status = nullptr;
    };

    PrintRunControl(QDialog& dialog, Desktop& desktop, JobRunner& jobs);
    // A run still going is asked to stop: nobody will take in its end.
    ~PrintRunControl();
    PrintRunControl(const PrintRunControl&) = delete;
    PrintRunControl& operator=(const PrintRunControl&) = delete;

    // The footer both dialogs end with: the progress bar, the status line,
    // and Cancel beside the main action, which Enter presses once enabled.
    struct Footer {
        QString names;      // object names' stem: "print" gives "print_prog", "print_go"...
        QString go_text;    // "Print", "Print all"
        int bar_width = 0;  // the progress bar's fixed width, pixels
        Qt::Alignment bar_align = {};
    };
    // Builds the footer at the end of `into`: Cancel closes (or stops), the
    // main action calls `go`. The main action starts off; the dialog turns
    // it on once it has what a run needs.
    void build_footer(QVBoxLayout* into, const Footer& footer, std::function<void()> go);
    const Parts& parts() const { return parts_; }

    bool busy() const { return busy_; }
    // Stop was asked during the run under way (or the last one).
    bool stopped() const { return job_.stopping(); }

    // Goes busy and starts the job; `handler` takes its messages. A job that
    // cannot be started fails at once.
    template <class Message>
    void start(JobRunner::Body<Message> body, JobRunner::Handler<Message> handler);

    // Messages every run reports the same way.
    void progress(const SheetsSent& sent);
    void failed(const QString& text);
    // The run is over (the dialog has reported it): the dialog goes.
    void finished();

    // Cancel, Escape, the close button; `force` closes also while busy.
    void close(bool force = false);

private:
    void go_busy();

    QDialog& dialog_;
    Desktop& desktop_;
    JobRunner& jobs_;
    Parts parts_;
    Job job_;
    bool busy_ = false;
};

template <class Message>
void PrintRunControl::start(JobRunner::Body<Message> body, JobRunner::Handler<Message> handler) {
    go_busy();
    try {
        job_ = jobs_.start<Message>(&dialog_, std::move(body), std::move(handler));
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
}

}  // namespace pw::app
