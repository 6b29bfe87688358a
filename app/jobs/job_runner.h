#pragma once
// The one way the program runs work in the background: the split job, the
// print jobs and the print dialogs' page counts and previews all go through
// a JobRunner owned by the main window.
//
// Threads and ownership:
// - Each job runs on a std::thread of its own, owned by the runner and
//   joined by it; none is ever detached while the program goes on.
// - A job's body receives copies of everything it reads (captured by
//   value), touches no widget and no Qt object, and reports through typed
//   messages: one std::variant per kind of job, holding plain data.
// - The thread and the UI thread share one block: the stop flag and the
//   outbox. Both hold it by shared_ptr, so neither ever reaches memory the
//   other has freed. Everything else of the job belongs to its thread.
// - Messages reach the job's handler on the UI thread, one at a time, in the
//   order posted, taken from the outboxes by a timer every 120 ms while any
//   job is known to the runner. A job's thread never calls into Qt: the two
//   threads meet only through the outbox's std::mutex and the atomic flag.
//   A handler that opens a modal box holds back every further delivery
//   until it returns.
// - A handler's receiver that is destroyed gets nothing more, and its job is
//   asked to stop.
// - Stopping is a std::atomic<bool> the job reads between pages or sheets.
//   stop_all (the main window closing, and the runner's destructor) sets it
//   for every job and joins each within a bound; see there for the one case
//   in which a thread is left to finish on its own.

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;

namespace pw::app {

// The last message of a job that failed: the text for the user. Every job's
// message type can hold it, because an exception that escapes a job's body
// arrives as one.
struct JobFailed {
    std::string text;
};

// std::visit over a message with one lambda per alternative.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// What a job's body is handed: where its messages go, and whether it has
// been asked to stop. Tests make one directly to run a body without a
// runner.
template <class Message>
class JobContext {
public:
    using PostFn = std::function<void(Message)>;
    JobContext(const std::atomic<bool>& stop, PostFn post) : stop_(stop), post_(std::move(post)) {}

    void post(Message m) const { post_(std::move(m)); }
    bool stopping() const { return stop_.load(); }
    // For library calls that read the flag themselves (SplitHooks::cancel).
    const std::atomic<bool>& stop_flag() const { return stop_; }

private:
    const std::atomic<bool>& stop_;
    PostFn post_;
};

namespace detail {

// The block a job's thread shares with the UI thread.
class JobCore {
public:
    virtual ~JobCore() = default;

    std::atomic<bool> stop{false};

    // On the job's thread, as the last thing the job does.
    void mark_ended();
    bool ended() const;
    // True once the job has ended; waits for it at most until `deadline`.
    bool wait_ended(std::chrono::steady_clock::time_point deadline);
    virtual bool has_messages() const = 0;

protected:
    mutable std::mutex mutex_;

private:
    std::condition_variable ended_changed_;
    bool ended_ = false;
};

template <class Message>
class Outbox final : public JobCore {
public:
    void post(Message m) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(m));
    }
    std::optional<Message> take() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<Message> m(std::move(items_.front()));
        items_.pop_front();
        return m;
    }
    bool has_messages() const override {
        std::lock_guard lock(mutex_);
        return !items_.empty();
    }

private:
    std::deque<Message> items_;
};

}  // namespace detail

// A started job, as its starter sees it. Copies refer to the same job; an
// empty handle refers to none.
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::JobCore> core) : core_(std::move(core)) {}

    // Asks the job to stop before its next page or sheet.
    void stop() const {
        if (core_) core_->stop.store(true);
    }
    bool stopping() const { return core_ && core_->stop.load(); }
    // Started and its body not yet returned.
    bool running() const { return core_ && !core_->ended(); }
    bool same_as(const Job& other) const { return core_ == other.core_; }

private:
    std::shared_ptr<detail::JobCore> core_;
};

class JobRunner {
public:
    // How long closing the window waits for its jobs: a job reads its stop
    // flag between pages, which take milliseconds.
    static constexpr std::chrono::milliseconds STOP_BOUND{1500};
    // How often the UI thread takes the jobs' messages while there are jobs.
    static constexpr std::chrono::milliseconds DRAIN_EVERY{120};

    template <class Message>
    using Body = std::function<void(const JobContext<Message>&)>;
    template <class Message>
    using Handler = std::function<void(Message&)>;

    // On the UI thread, which then runs every handler.
    JobRunner();
    // stop_all with STOP_BOUND.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Runs `body` on a new thread; `handler` gets its messages on the UI
    // thread while `receiver` exists. An exception escaping `body` arrives
    // as JobFailed with its text. Throws std::system_error when no thread
    // can be made (nothing is started then).
    template <class Message>
    Job start(QObject* receiver, Body<Message> body, Handler<Message> handler);

    // Asks every job to stop and joins each; messages not yet delivered are
    // dropped, since their handlers belong to a window that is going. A job
    // still inside one long library call when `bound` has passed (a huge
    // image being decoded cannot be interrupted) is detached as a last
    // resort: it owns everything of its own, and the program must then end
    // without destroying the static objects it may still read (main.cpp).
    // Returns false when a job was detached.
    bool stop_all(std::chrono::milliseconds bound = STOP_BOUND);

    // Jobs started and not yet taken in: running, or ended with messages
    // still to deliver.
    int running() const { return int(entries_.size()); }
    // Job threads of every runner that have not finished, detached ones
    // included (tests wait for 0 before what a job uses goes away).
    static int threads_alive();

private:
    struct Entry {
        std::shared_ptr<detail::JobCore> core;
        std::thread thread;
        // Hands the oldest waiting message to the handler; false when none
        // waits.
        std::function<bool()> deliver_one;
    };
    static std::thread launch(std::shared_ptr<detail::JobCore> core, std::function<void()> run);
    void drain();
    void reap();

    std::vector<std::shared_ptr<Entry>> entries_;
    QTimer drain_timer_;  // single shot, armed again after each drain
    bool draining_ = false;
    unsigned epoch_ = 0;  // moves on with every stop_all
};

template <class Message>
Job JobRunner::start(QObject* receiver, Body<Message> body, Handler<Message> handler) {
    static_assert(std::is_constructible_v<Message, JobFailed>, "a job's messages must be able to report a failure");
    auto outbox = std::make_shared<detail::Outbox<Message>>();
    auto entry = std::make_shared<Entry>();
    entry->core = outbox;
    entry->deliver_one = [outbox, handler = std::move(handler), to = QPointer<QObject>(receiver)]() {
        std::optional<Message> m = outbox->take();
        if (!m) return false;
        if (to)
            handler(*m);
        else
            outbox->stop.store(true);  // nobody listens any more
        return true;
    };
    entry->thread = launch(outbox, [outbox, body = std::move(body)] {
        const JobContext<Message> context(outbox->stop, [outbox](Message m) { outbox->post(std::move(m)); });
        try {
            body(context);
        } catch (const std::exception& e) {
            outbox->post(Message(JobFailed{e.what()}));
        } catch (...) {
            outbox->post(Message(JobFailed{"Unknown error."}));
        }
    });
    entries_.push_back(std::move(entry));
    // A drain under way arms the timer itself once its handlers are done.
    if (!draining_ && !drain_timer_.isActive()) drain_timer_.start();
    return Job(std::move(outbox));
}

}  // namespace pw::app
