#pragma once
// Page analysis spread over threads, handed out in page order.
//
// The thread that owns a PageFeed (the writer) takes the pages' results one
// after the other, in page order. Worker threads analyse the pages ahead of
// it, each on a MuPDF context of its own and an opening of the file of its
// own (a document is only ever used by the thread that opened it). Whenever
// the page the owner asks for is not taken yet, or while a worker is still
// at it, the owner analyses the next page nobody has taken on its own
// opening of the file, so no thread waits while there is a page to read.
//
// Pages are taken in page order by every thread, so a failure surfaces at
// the same page as it would one page at a time. The workers are stopped and
// joined when the feed goes, after the page each is on: a cancelled or failed
// run waits at most for one page per worker.

#include <condition_variable>
#include <functional>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "page_result.h"
#include "pdf/document.h"
#include "settings.h"

namespace pw {

// Threads for `asked` (0: one per processor, at most 8).
int analysis_threads(int asked);

class PageFeed {
public:
    // `doc` is the owner's opening of `path`. `threads` counts the owner;
    // 1 starts no worker. Only pages in `filter`, when given, are analysed.
    PageFeed(const std::string& path, const Document& doc, const SplitConfig& cfg, int threads,
             const std::optional<std::set<int>>& filter = std::nullopt);
    ~PageFeed();
    PageFeed(const PageFeed&) = delete;
    PageFeed& operator=(const PageFeed&) = delete;

    // Pages to analyse, in order.
    const std::vector<int>& pages() const { return order_; }
    // The analysis of pages()[k], asked for with k = 0, 1, 2, ...; throws
    // what analysing that page threw.
    PageResult take(std::size_t k);

    // Workers started (for tests).
    int workers() const { return int(workers_.size()); }

private:
    struct Slot {
        enum State { Open, Taken, Done } state = Open;
        std::optional<PageResult> result;
        std::exception_ptr failure;
    };
    void work();
    void analyse(const Document& doc, std::size_t k);

    const std::string path_;
    const Document& doc_;
    const SplitConfig cfg_;
    std::vector<int> order_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;  // first page nobody has taken; pages are taken in order
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// Analyses every page of `doc`, the caller's opening of `path`, on `threads`
// threads: the calling one and threads of this call's own, which open the
// file themselves and read pages ahead (0: one per processor; 1: none). On
// the calling thread and in page order, `before(i)` runs before page i's
// result is taken and `each` receives it. The first page whose analysis
// fails throws what analyse_page threw, after `each` had every page before
// it. Results are those of analyse_page, whatever the number of threads.
void analyse_pages(const std::string& path, const Document& doc, const SplitConfig& cfg, int threads,
                   const std::function<void(int index)>& before, const std::function<void(PageResult&&)>& each);

}  // namespace pw
