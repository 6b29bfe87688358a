#pragma once
// The plumbing between a print dialog and the worker thread that prints for
// it, written once for the print dialog and the print-all dialog.
//
// Threads: the dialog (UI thread) owns the PrintRun and every widget. A
// worker gets copies of what it prints and reaches the dialog only through
// the run's message queue, which a 120 ms timer on the UI thread drains into
// the dialog's handler. Stopping is a std::atomic<bool> that the UI thread
// sets and the worker reads between sheets and files.
//
// The queue and the flag live in a block that the worker shares: a dialog
// may be destroyed while its worker still runs (the main window closing), so
// the worker must never post into freed memory. Destroying the run asks the
// worker to stop; it is not waited for and does not keep the program alive.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "jobs/message_queue.h"

namespace pw::app {

class PrintRun {
public:
    // Runs for every message on the UI thread, in the order posted; returns
    // false when the run is over for good, which stops the draining.
    using Handler = std::function<bool(const Message&)>;
    // The worker's body: posts what it reports, reads `cancelled`. An
    // exception escaping it is posted as ("err", its text).
    using Body = std::function<void(MessageQueue& queue, const std::atomic<bool>& cancelled)>;

    // The first drain comes 120 ms after construction, then every 120 ms.
    PrintRun(QObject* owner, Handler handler);
    ~PrintRun();
    PrintRun(const PrintRun&) = delete;
    PrintRun& operator=(const PrintRun&) = delete;

    // Clears the stop flag and starts `body` on a new detached thread.
    // Throws std::system_error when no thread can be made.
    void start(Body body);
    void cancel() { channel_->cancelled.store(true); }
    bool cancelled() const { return channel_->cancelled.load(); }

    // Workers of all runs that have not finished yet (tests wait for 0
    // before the print backend they use goes away).
    static int workers_running();

private:
    struct Channel {
        MessageQueue queue;
        std::atomic<bool> cancelled{false};
    };
    void drain();

    std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
    QObject* owner_;
    Handler handler_;
    QTimer timer_;
};

}  // namespace pw::app
