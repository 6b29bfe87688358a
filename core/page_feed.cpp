#include "page_feed.h"

#include <algorithm>
#include <utility>

#include "analysis.h"

namespace pw {

int analysis_threads(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

PageFeed::PageFeed(const std::string& path, const Document& doc, const SplitConfig& cfg, int threads,
                   const std::optional<std::set<int>>& filter)
    : path_(path), doc_(doc), cfg_(cfg) {
    for (int i = 0; i < doc.page_count(); ++i)
        if (!filter || filter->contains(i)) order_.push_back(i);
    slots_.resize(order_.size());
    // A worker is worth its opening of the file only with a page for it.
    const int wanted = std::min(analysis_threads(threads), int(order_.size())) - 1;
    try {
        for (int w = 0; w < wanted; ++w) workers_.emplace_back([this] { work(); });
    } catch (...) {
        // No more threads to be had: those started, and the owner, do it all.
    }
}

PageFeed::~PageFeed() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    for (std::thread& t : workers_) t.join();
}

void PageFeed::analyse(const Document& doc, std::size_t k) {
    std::optional<PageResult> result;
    std::exception_ptr failure;
    try {
        const Page page(doc, order_[k]);
        result = analyse_page(page, cfg_, order_[k]);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        Slot& s = slots_[k];
        s.result = std::move(result);
        s.failure = failure;
        s.state = Slot::Done;
    }
    done_.notify_all();
}

void PageFeed::work() {
    // Everything this thread opens, it drops before it ends, with its own
    // context. A file it cannot open (changed on disk meanwhile) leaves its
    // pages to the owner.
    std::optional<Document> mine;
    try {
        mine.emplace(Document::open(path_));
    } catch (...) {
        return;
    }
    if (mine->page_count() != doc_.page_count()) return;
    for (;;) {
        std::size_t k = 0;
        {
            const std::lock_guard lock(mutex_);
            if (stop_ || next_ >= slots_.size()) return;
            k = next_++;
            slots_[k].state = Slot::Taken;
        }
        analyse(*mine, k);
    }
}

PageResult PageFeed::take(std::size_t k) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Slot& s = slots_[k];
        if (s.state == Slot::Done) {
            s.state = Slot::Open;  // handed out; never asked for again
            if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
            PageResult r = std::move(*s.result);
            s.result.reset();
            return r;
        }
        // The page asked for, or while a worker reads it, the next one.
        if (next_ < slots_.size()) {
            const std::size_t mine = next_++;
            slots_[mine].state = Slot::Taken;
            lock.unlock();
            analyse(doc_, mine);
            lock.lock();
            continue;
        }
        done_.wait(lock);
    }
}

void analyse_pages(const std::string& path, const Document& doc, const SplitConfig& cfg, int threads,
                   const std::function<void(int index)>& before, const std::function<void(PageResult&&)>& each) {
    PageFeed feed(path, doc, cfg, threads);
    for (std::size_t k = 0; k < feed.pages().size(); ++k) {
        if (before) before(feed.pages()[k]);
        PageResult r = feed.take(k);
        if (each) each(std::move(r));
    }
}

}  // namespace pw
