// analyse_page on the sample's A4 order pages with the settings the window
// starts with (auto detection, tight crop): the cost of one preview redraw's
// analysis. Run with --benchmark_repetitions=N to get the median.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis.h"
#include "pdf/document.h"

namespace {

void BM_AnalysePage(benchmark::State& state) {
    const pw::Document doc = pw::Document::open(PW_SOURCE_DIR "/examples/sample-orders.pdf");
    std::vector<std::unique_ptr<pw::Page>> pages;
    for (int i = 0; i < doc.page_count(); ++i) pages.push_back(std::make_unique<pw::Page>(doc, i));
    const pw::SplitConfig cfg;  // auto, tight crop
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *pages[k++ % pages.size()];
        benchmark::DoNotOptimize(pw::analyse_page(page, cfg, page.index()));
    }
}
BENCHMARK(BM_AnalysePage)->Unit(benchmark::kMillisecond);

}  // namespace
