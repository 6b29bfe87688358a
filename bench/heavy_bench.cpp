// Analysis and merged splits of heavy order documents (barcodes painted bar
// by bar, about 290 drawings and 320 words a page) of 1,000 and 10,000 pages,
// on one thread and on one thread per processor: pages per second, and the
// peak memory of each run on its own.
//
// Each run happens in a child process, so that its peak resident memory is
// its own and not the most any earlier run took (a child starts from this
// process's memory, a few megabytes, which its peak includes); the time is
// the child's, start to exit, as the parent sees it, and its processor time
// is counted too. Run with --benchmark_repetitions=N for medians. The documents are written once into
// the build folder (bench/data) and reused; the 10,000-page one takes a
// while to write the first time.
//
// Bars: per page, at 1,000 pages, about 1 ms of analysis and 750 pages/s of
// split with every processor; 10,000 pages at most 12 times the time of
// 1,000; peak memory at most 300 MB.
#include <benchmark/benchmark.h>

#if defined(__unix__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis.h"
#include "heavy_orders.h"
#include "page_feed.h"
#include "pdf/document.h"
#include "split.h"

namespace {

namespace fs = std::filesystem;

const fs::path& out_dir() {
    static const fs::path dir = fs::temp_directory_path() / ("pw-heavy-bench-" + std::to_string(::getpid()));
    return dir;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system, all threads
    double peak_mb = 0;
};

// Runs `work` in a child process; fails when it throws or the child dies.
template <class F>
ChildRun in_child(F&& work) {
    ChildRun r;
#if defined(__unix__)
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    if (pid < 0) return r;
    int status = 0;
    struct rusage ru {};
    if (::wait4(pid, &status, 0, &ru) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peak_mb = double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
    r.cpu_seconds =
        double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#else
    (void)work;
#endif
    return r;
}

// The heavy document of `pages` pages, written once. Written by a child, so
// that this process stays small: children start from its memory, and their
// peaks would count what it holds.
std::string heavy(int pages) {
    const fs::path dir = PW_BENCH_DATA_DIR;
    const fs::path path = dir / ("heavy-orders-" + std::to_string(pages) + ".pdf");
    if (!fs::exists(path)) {
        fs::create_directories(dir);
        const fs::path part = path.string() + ".part";
        if (!in_child([&] { pw::fixture::write_heavy_orders(part.string(), pages); }).ok) return {};
        fs::rename(part, path);  // never a half-written document under the real name
    }
    return path.string();
}

struct Totals {
    double seconds = 0, cpu_seconds = 0, peak_mb = 0;
    void add(const ChildRun& r) {
        seconds += r.seconds;
        cpu_seconds += r.cpu_seconds;
        peak_mb = std::max(peak_mb, r.peak_mb);
    }
};

// On a busy machine the processor time (all threads together) is the
// steadier figure; wall time is what a seller waits.
void report(benchmark::State& state, int pages, const Totals& t) {
    const double runs = double(state.iterations());
    state.counters["pages_per_s"] = double(pages) * runs / t.seconds;
    state.counters["ms_per_page"] = 1000.0 * t.seconds / (double(pages) * runs);
    state.counters["cpu_ms_per_page"] = 1000.0 * t.cpu_seconds / (double(pages) * runs);
    state.counters["peak_MB"] = t.peak_mb;
}

// Args: pages, threads (0: one per processor).
void BM_HeavyAnalyse(benchmark::State& state) {
    const int pages = int(state.range(0));
    const int threads = int(state.range(1));
    const std::string input = heavy(pages);
    if (input.empty()) return state.SkipWithError("the document could not be written");
    Totals totals;
    for (auto _ : state) {
        const ChildRun r = in_child([&] {
            const pw::Document doc = pw::Document::open(input);
            int seen = 0;
            pw::analyse_pages(input, doc, pw::SplitConfig{}, threads, {}, [&](pw::PageResult&&) { ++seen; });
            if (seen != pages) throw 1;
        });
        if (!r.ok) {
            state.SkipWithError("the analysis failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        totals.add(r);
    }
    report(state, pages, totals);
}

void BM_HeavySplitMerged(benchmark::State& state) {
    const int pages = int(state.range(0));
    const int threads = int(state.range(1));
    const std::string input = heavy(pages);
    if (input.empty()) return state.SkipWithError("the document could not be written");
    const std::string out = (out_dir() / ("split-" + std::to_string(pages))).string();
    Totals totals;
    for (auto _ : state) {
        const ChildRun r = in_child([&] {
            pw::SplitRun run{{input}, out, pw::SplitConfig{}, true, {}};
            run.threads = threads;
            const pw::BatchSplit b = pw::split_many(run);
            if (b.labels != pages || b.invoices != pages) throw 1;
        });
        if (!r.ok) {
            state.SkipWithError("the split failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        totals.add(r);
    }
    report(state, pages, totals);
    const double in = double(fs::file_size(input));
    state.counters["labels_x_input"] = double(fs::file_size(out + "/labels.pdf")) / in;
    state.counters["invoices_x_input"] = double(fs::file_size(out + "/invoices.pdf")) / in;
    std::error_code ec;
    fs::remove_all(out_dir(), ec);
}

void heavy_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pages", "threads"});
    for (int threads : {1, 0}) b->Args({1000, threads});
    for (int threads : {1, 0}) b->Args({10000, threads});
}

BENCHMARK(BM_HeavyAnalyse)->Apply(heavy_cases)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HeavySplitMerged)->Apply(heavy_cases)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
