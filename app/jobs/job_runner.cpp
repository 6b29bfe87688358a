#include "jobs/job_runner.h"

#include <algorithm>
#include <iostream>

namespace pw::app {

namespace {

std::atomic<int> g_threads_alive{0};

}  // namespace

namespace detail {

void JobCore::mark_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ended_changed_.notify_all();
}

bool JobCore::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool JobCore::wait_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_changed_.wait_until(lock, deadline, [&] { return ended_; });
}

}  // namespace detail

JobRunner::JobRunner() {
    drain_timer_.setSingleShot(true);
    drain_timer_.setInterval(DRAIN_EVERY);
    QObject::connect(&drain_timer_, &QTimer::timeout, &drain_timer_, [this] { drain(); });
}

JobRunner::~JobRunner() { stop_all(); }

int JobRunner::threads_alive() { return g_threads_alive.load(); }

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
    // The timer is armed again only after the handlers have returned, so a
    // handler's modal box cannot start a second drain under the first.
    draining_ = true;
    const unsigned epoch = epoch_;
    const auto entries = entries_;  // a handler may start another job
    for (const auto& entry : entries) {
        while (entry->deliver_one()) {
            if (epoch_ != epoch) {  // stop_all ran inside a handler: the rest is dropped
                draining_ = false;
                if (!entries_.empty()) drain_timer_.start();
                return;
            }
        }
    }
    reap();
    draining_ = false;
    if (!entries_.empty()) drain_timer_.start();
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
    drain_timer_.stop();
    for (const auto& entry : entries_) entry->core->stop.store(true);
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
