// The job runner: typed messages from a job's thread to its handler on the
// UI thread, in the order posted; failures; a handler in a modal loop; a
// receiver that goes; stopping every job within a bound, and the last resort
// for a job that does not stop in time.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "jobs/job_runner.h"
#include "split_fixture.h"

namespace pw::app::testing {
namespace {

using namespace std::chrono_literals;

struct Step {
    int job = 0;
    int n = 0;
};
struct Finished {
    int job = 0;
};
using TestMessage = std::variant<Step, Finished, JobFailed>;
using Context = JobContext<TestMessage>;

// What the handlers were given, on the UI thread.
struct Heard {
    std::vector<Step> steps;
    std::vector<int> finished;
    std::optional<std::string> failed;
    bool all_on_ui_thread = true;

    JobRunner::Handler<TestMessage> handler() {
        return [this](TestMessage& m) {
            all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == qApp->thread();
            std::visit(overloaded{
                           [this](const Step& s) { steps.push_back(s); },
                           [this](const Finished& f) { finished.push_back(f.job); },
                           [this](const JobFailed& f) { failed = f.text; },
                       },
                       m);
        };
    }
    std::vector<int> numbers(int job) const {
        std::vector<int> out;
        for (const Step& s : steps)
            if (s.job == job) out.push_back(s.n);
        return out;
    }
};

// Holds a job's thread until the test lets it go; the job keeps it alive
// through its own copy of the pointer.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_until_waiting() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return waiting_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

std::vector<int> one_to(int n) {
    std::vector<int> v(std::size_t(n), 0);
    std::iota(v.begin(), v.end(), 1);
    return v;
}

TEST(JobRunner, MessagesReachTheHandlerOnTheUiThreadInTheOrderPosted) {
    JobRunner runner;
    QObject receiver;
    Heard heard;
    auto count_to = [](int job, int n) {
        return [job, n](const Context& c) {
            for (int i = 1; i <= n; ++i) c.post(Step{job, i});
            c.post(Finished{job});
        };
    };
    const Job first = runner.start<TestMessage>(&receiver, count_to(1, 500), heard.handler());
    // Delivered by the event loop only, never inside start().
    EXPECT_TRUE(heard.steps.empty());
    EXPECT_EQ(runner.running(), 1);
    ASSERT_TRUE(wait_until([&] { return !heard.finished.empty(); }));
    EXPECT_EQ(heard.numbers(1), one_to(500));
    EXPECT_TRUE(heard.all_on_ui_thread);
    // Ended and taken in: the thread is joined and the job forgotten.
    ASSERT_TRUE(wait_until([&] { return runner.running() == 0; }));
    EXPECT_FALSE(first.running());

    // Later jobs on the same runner, two at once, are delivered as well,
    // each in its own order.
    runner.start<TestMessage>(&receiver, count_to(2, 300), heard.handler());
    runner.start<TestMessage>(&receiver, count_to(3, 300), heard.handler());
    ASSERT_TRUE(wait_until([&] { return heard.finished.size() == 3; }));
    EXPECT_EQ(heard.numbers(2), one_to(300));
    EXPECT_EQ(heard.numbers(3), one_to(300));
    EXPECT_FALSE(heard.failed);
}

TEST(JobRunner, AnExceptionLeavingTheBodyArrivesAsJobFailed) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string text;
    };
    const Case cases[] = {
        {"the engine's error", [] { throw Error("disk full"); }, "disk full"},
        {"a standard exception", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not an exception at all", [] { throw 42; }, "Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRunner runner;
        QObject receiver;
        Heard heard;
        runner.start<TestMessage>(
            &receiver,
            [fail = c.fail](const Context& ctx) {
                ctx.post(Step{1, 1});
                fail();
                ctx.post(Step{1, 2});
            },
            heard.handler());
        ASSERT_TRUE(wait_until([&] { return heard.failed.has_value(); }));
        EXPECT_EQ(*heard.failed, c.text);
        EXPECT_EQ(heard.numbers(1), std::vector<int>{1});
        EXPECT_TRUE(heard.finished.empty());
        EXPECT_TRUE(wait_until([&] { return runner.running() == 0; }));
    }
}

// A handler that opens a modal box runs a nested event loop; what the job
// posts meanwhile waits until the handler has returned, then comes in order.
TEST(JobRunner, AHandlerInAModalLoopHoldsBackLaterMessagesUntilItReturns) {
    JobRunner runner;
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    std::vector<int> order;
    std::optional<std::size_t> heard_when_box_closed;
    runner.start<TestMessage>(
        &receiver,
        [gate](const Context& c) {
            c.post(Step{1, 1});
            gate->wait();  // until the "box" is open
            c.post(Step{1, 2});
            c.post(Step{1, 3});
            c.post(Finished{1});
        },
        [&](TestMessage& m) {
            if (const auto* s = std::get_if<Step>(&m)) {
                order.push_back(s->n);
                if (s->n != 1) return;
                gate->open();
                QEventLoop box;
                QTimer::singleShot(300, &box, &QEventLoop::quit);
                box.exec();
                heard_when_box_closed = order.size();
            } else if (std::holds_alternative<Finished>(m)) {
                order.push_back(0);
            }
        });
    ASSERT_TRUE(wait_until([&] { return order.size() == 4; }));
    ASSERT_TRUE(heard_when_box_closed);
    EXPECT_EQ(*heard_when_box_closed, 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
}

TEST(JobRunner, AReceiverThatGoesHearsNothingMoreAndItsJobIsStopped) {
    JobRunner runner;
    auto receiver = std::make_unique<QObject>();
    Heard heard;
    auto saw_stop = std::make_shared<std::atomic<bool>>(false);
    runner.start<TestMessage>(
        receiver.get(),
        [saw_stop](const Context& c) {
            for (int i = 1; !c.stopping(); ++i) {
                c.post(Step{1, i});
                std::this_thread::sleep_for(2ms);
            }
            saw_stop->store(true);
        },
        heard.handler());
    ASSERT_TRUE(wait_until([&] { return !heard.steps.empty(); }));
    receiver.reset();
    const std::size_t before = heard.steps.size();
    ASSERT_TRUE(wait_until([&] { return runner.running() == 0; }, 5000)) << "the job was not stopped";
    EXPECT_TRUE(saw_stop->load());
    EXPECT_EQ(heard.steps.size(), before);
}

TEST(JobRunner, StopAllStopsEveryJobAndJoinsItWithinTheBound) {
    JobRunner runner;
    QObject receiver;
    Heard heard;
    for (int job = 1; job <= 3; ++job)
        runner.start<TestMessage>(
            &receiver,
            [job](const Context& c) {
                c.post(Step{job, 1});
                while (!c.stopping()) std::this_thread::sleep_for(1ms);
                c.post(Finished{job});
            },
            heard.handler());
    ASSERT_TRUE(wait_until([&] { return heard.steps.size() == 3; }));

    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(runner.stop_all());
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(runner.running(), 0);
    EXPECT_EQ(JobRunner::threads_alive(), 0);
    // What they posted on their way out is dropped: the window that would
    // take it in is going.
    QTest::qWait(100);
    EXPECT_TRUE(heard.finished.empty());
}

TEST(JobRunner, AJobThatDoesNotStopInTimeIsLeftToEndOnItsOwn) {
    auto gate = std::make_shared<Gate>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        JobRunner runner;
        QObject receiver;
        Heard heard;
        runner.start<TestMessage>(
            &receiver,
            [gate, ended](const Context& c) {
                gate->wait();  // deaf to the stop flag, like a long library call
                c.post(Step{1, 1});
                ended->store(true);
            },
            heard.handler());
        ASSERT_TRUE(gate->wait_until_waiting());

        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(runner.stop_all(100ms));
        EXPECT_GE(t.elapsed(), 100);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(runner.running(), 0);
        EXPECT_EQ(JobRunner::threads_alive(), 1);
    }
    // The runner is gone; the job still has everything it uses.
    EXPECT_FALSE(ended->load());
    gate->open();
    EXPECT_TRUE(wait_until([] { return JobRunner::threads_alive() == 0; }));
    EXPECT_TRUE(ended->load());
}

// Several jobs on the window's runner posting as fast as they can while the
// UI thread takes their messages (also run under ThreadSanitizer, with the
// other tests of the suite).
using Concurrency = SplitWindow;

TEST_F(Concurrency, JobRunnerTakesFromSeveralJobsWhileTheyPost) {
    constexpr int JOBS = 4;
    constexpr int EACH = 3000;
    JobRunner& runner = window->jobs();
    Heard heard;
    for (int job = 1; job <= JOBS; ++job)
        runner.start<TestMessage>(
            window.get(),
            [job](const Context& c) {
                for (int i = 1; i <= EACH; ++i) c.post(Step{job, i});
                c.post(Finished{job});
            },
            heard.handler());
    ASSERT_TRUE(wait_until([&] { return int(heard.finished.size()) == JOBS; }, 60000));
    for (int job = 1; job <= JOBS; ++job) EXPECT_EQ(heard.numbers(job), one_to(EACH)) << "job " << job;
    EXPECT_TRUE(heard.all_on_ui_thread);
    EXPECT_TRUE(runner.stop_all());
    EXPECT_EQ(JobRunner::threads_alive(), 0);
}

}  // namespace
}  // namespace pw::app::testing
