// Whole split runs over a generated 1,000-page marketplace PDF and over the
// sample PDFs: pages per second, peak memory of the process, and the size of
// each output against its input.
//
// Bars: at least 400 pages/s, peak memory at most 300 MB, every labels and
// invoices PDF at most 1.15 times the size of its input.
#include <benchmark/benchmark.h>
#if defined(__unix__)
#include <sys/resource.h>
#endif

#include <filesystem>
#include <random>
#include <string>

#include "orders.h"
#include "split.h"

namespace {

namespace fs = std::filesystem;
using pw::SplitConfig;

constexpr int PAGES = 1000;

const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::random_device rd;
        fs::path d = fs::temp_directory_path() / ("pw-bench-" + std::to_string(rd()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string& big_input() {
    static const std::string path = [] {
        const std::string p = (work_dir() / "orders-1000.pdf").string();
        pw::fixture::orders_document(PAGES).save(p);
        return p;
    }();
    return path;
}

// Peak resident memory of the whole process so far; 0 where unknown.
double peak_mb() {
#if defined(__unix__)
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
#else
    return 0.0;
#endif
}

double ratio(const std::string& output, const std::string& input) {
    return double(fs::file_size(output)) / double(fs::file_size(input));
}

void run_big(benchmark::State& state, const SplitConfig& cfg) {
    const std::string& input = big_input();
    const std::string out = (work_dir() / "out").string();
    for (auto _ : state) {
        const pw::BatchSplit b = pw::split_many(pw::SplitRun{{input}, out, cfg, true, {}});
        benchmark::DoNotOptimize(b.labels);
        if (b.labels != PAGES || b.invoices != PAGES) state.SkipWithError("not every page was split");
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(PAGES) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak_mb();
    state.counters["labels_x_input"] = ratio(out + "/labels.pdf", input);
    state.counters["invoices_x_input"] = ratio(out + "/invoices.pdf", input);
}

void BM_Split1000MergedDefaults(benchmark::State& state) { run_big(state, SplitConfig{}); }

void BM_Split1000ThermalLabelsTiledInvoices(benchmark::State& state) {
    SplitConfig cfg;
    cfg.label_page = *pw::PageChoice::named("4x6 in (thermal)");
    cfg.invoice_nup = pw::Tiling::autofit();
    run_big(state, cfg);
}

// Output sizes on the samples; one run per input, per input mode.
void BM_SplitSamples(benchmark::State& state) {
    const std::string samples[] = {std::string(PW_SOURCE_DIR) + "/examples/sample-orders.pdf",
                                   std::string(PW_SOURCE_DIR) + "/examples/sample-label-below.pdf"};
    const std::string out = (work_dir() / "samples").string();
    for (auto _ : state) {
        const pw::BatchSplit b = pw::split_many(pw::SplitRun{{samples[0], samples[1]}, out, SplitConfig{}, false, {}});
        benchmark::DoNotOptimize(b.labels);
    }
    double worst = 0.0;
    for (const auto& input : samples) {
        const std::string stem = fs::path(input).stem().string();
        worst = std::max(
            {worst, ratio(out + "/" + stem + "_labels.pdf", input), ratio(out + "/" + stem + "_invoice.pdf", input)});
    }
    state.counters["worst_output_x_input"] = worst;
}

BENCHMARK(BM_Split1000MergedDefaults)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Split1000ThermalLabelsTiledInvoices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SplitSamples)->Unit(benchmark::kMillisecond);

}  // namespace
