#include "jobs/print_run.h"

#include <QPointer>
#include <exception>
#include <string>
#include <thread>

namespace pw::app {

namespace {

constexpr int DRAIN_EVERY_MS = 120;

std::atomic<int> g_running{0};

}  // namespace

PrintRun::PrintRun(QObject* owner, Handler handler) : owner_(owner), handler_(std::move(handler)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, owner, [this] { drain(); });
    timer_.start(DRAIN_EVERY_MS);
}

PrintRun::~PrintRun() {
    // A worker still running stops before its next sheet; what it posts
    // afterwards goes into the block it shares and is dropped with it.
    channel_->cancelled.store(true);
}

void PrintRun::start(Body body) {
    channel_->cancelled.store(false);
    ++g_running;
    try {
        std::thread([channel = channel_, body = std::move(body)] {
            // The edge of the job: whatever escapes becomes an "err" message,
            // so the dialog never waits for a "done" that cannot come.
            try {
                body(channel->queue, channel->cancelled);
            } catch (const std::exception& e) {
                channel->queue.post("err", std::string(e.what()));
            } catch (...) {
                channel->queue.post("err", std::string("Unknown error."));
            }
            --g_running;
        }).detach();
    } catch (...) {
        --g_running;
        throw;
    }
}

int PrintRun::workers_running() { return g_running.load(); }

void PrintRun::drain() {
    // A handler may show a message box; the next drain is armed only after
    // it has been closed, and messages posted meanwhile wait in the queue.
    // Should the dialog, and this run with it, be destroyed while the box
    // is open, nothing of the run is touched afterwards.
    const QPointer<QObject> alive(owner_);
    const auto channel = channel_;
    const Handler handler = handler_;
    while (auto message = channel->queue.try_take()) {
        if (!handler(*message) || !alive) return;
    }
    timer_.start(DRAIN_EVERY_MS);
}

}  // namespace pw::app
