#pragma once
// The FIFO through which background jobs report to the UI thread. A job
// only posts; the UI thread only takes, without waiting, from a timer. The
// payload is plain data (a count, a few counts, or a text) so a message
// never carries a pointer into the job's own state.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pw::app {

using Payload = std::variant<std::monostate, long long, std::vector<long long>, std::string>;

struct Message {
    std::string kind;
    Payload payload;
};

class MessageQueue {
public:
    void post(std::string kind, Payload payload = {}) {
        std::lock_guard lock(mutex_);
        items_.push_back(Message{std::move(kind), std::move(payload)});
    }

    // The oldest message, or none when the queue is empty; never waits.
    std::optional<Message> try_take() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        Message m = std::move(items_.front());
        items_.pop_front();
        return m;
    }

private:
    std::mutex mutex_;
    std::deque<Message> items_;
};

}  // namespace pw::app
