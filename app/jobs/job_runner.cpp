#include "jobs/job_runner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <iostream>

namespace pw::app {

namespace {

std::atomic<int> g_threads_alive{0};

const QEvent::Type WAKE = QEvent::Type(QEvent::registerEventType());

}  // namespace

namespace detail {

void JobCore::mark_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_changed_.notify_all();
    // The runner joins the thread once it has seen the end.
    wake_locked();
}

bool JobCore::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool JobCore::wait_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_changed_.wait_until(lock, deadline, [&] { return ended_; });
}

void JobCore::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace detail

// Lives on the UI thread; a job's post reaches it as an event, which Qt
// delivers on that thread.
class JobRunner::Waker final : public QObject {
public:
    explicit Waker(JobRunner& runner) : runner_(runner) {}

    bool event(QEvent* e) override {
        if (e->type() != WAKE) return QObject::event(e);
        runner_.drain();
        return true;
    }

private:
    JobRunner& runner_;
};

JobRunner::JobRunner() : waker_(std::make_unique<Waker>(*this)) {}

JobRunner::~JobRunner() { stop_all(); }

int JobRunner::threads_alive() { return g_threads_alive.load(); }

std::function<void()> JobRunner::wake_call() const {
    // postEvent may be called from any thread; the waker outlives every
    // call, because stop_all takes this function away first.
    QObject* waker = waker_.get();
    return [waker] { QCoreApplication::postEvent(waker, new QEvent(WAKE)); };
}

std::thread JobRunner::launch(std::shared_ptr<detail::JobCore> core, std::function<void()> run) {
    ++g_threads_alive;
    try {
        return std::thread([core = std::move(core), run = std::move(run)]() mutable {
            run();
            // The job's own copies go here, on its thread, before it counts
            // as ended: after that it touches nothing but the shared block.
            run = nullptr;
            core->mark_ended();
            --g_threads_alive;
        });
    } catch (...) {
        --g_threads_alive;
        throw;
    }
}

void JobRunner::drain() {
    // A handler may open a modal box, whose event loop delivers further
    // wake-ups; they are taken by this drain once the handler returns.
    if (draining_) {
        again_ = true;
        return;
    }
    draining_ = true;
    const unsigned epoch = epoch_;
    do {
        again_ = false;
        const auto entries = entries_;  // a handler may start another job
        for (const auto& entry : entries) {
            while (entry->deliver_one()) {
                if (epoch_ != epoch) {  // stop_all ran inside a handler: the rest is dropped
                    draining_ = false;
                    return;
                }
            }
        }
        reap();
    } while (again_);
    draining_ = false;
}

void JobRunner::reap() {
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& entry) {
        // Ended means nothing more is posted; its last messages go first.
        if (!entry->core->ended() || entry->core->has_messages()) return false;
        entry->thread.join();
        return true;
    });
}

bool JobRunner::stop_all(std::chrono::milliseconds bound) {
    ++epoch_;
    for (const auto& entry : entries_) {
        entry->core->stop.store(true);
        entry->core->set_wake(nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool all_joined = true;
    for (const auto& entry : entries_) {
        if (entry->core->wait_ended(deadline)) {
            entry->thread.join();
        } else {
            entry->thread.detach();
            all_joined = false;
        }
    }
    entries_.clear();
    if (!all_joined)
        std::cerr << "Parcelwise: a background job did not stop within " << bound.count()
                  << " ms; it is left to end with the program." << std::endl;
    return all_joined;
}

}  // namespace pw::app
