// The order fields: what reading them adds to a page's analysis. The text is
// the analysis' own, already extracted (as during a split), so this measures
// the reading alone; BM_AnalysePageWithFields shows the whole page for
// comparison with BM_AnalysePage. Pages: the picking fixture (multi-item
// invoice tables, five couriers and an unknown one) and the sample orders.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis.h"
#include "detection/detection.h"
#include "fields/order_reading.h"
#include "pdf/document.h"
#include "picking_orders.h"
#include "reading/page_content.h"

namespace {

struct Loaded {
    pw::Document doc;
    std::vector<std::unique_ptr<pw::Page>> pages;
};

Loaded picking_pages() {
    Loaded l{
        pw::Document::open_memory(pw::fixture::picking_document(pw::fixture::picking_orders()).bytes(), "picking.pdf"),
        {}};
    for (int i = 0; i < l.doc.page_count(); ++i) l.pages.push_back(std::make_unique<pw::Page>(l.doc, i));
    return l;
}

void BM_ReadOrderFields(benchmark::State& state) {
    const Loaded l = picking_pages();
    const pw::SplitConfig plain;
    std::vector<std::unique_ptr<pw::PageContent>> contents;
    std::vector<pw::PageResult> results;
    for (const auto& p : l.pages) {
        contents.push_back(std::make_unique<pw::PageContent>(*p));
        results.push_back(pw::analyse_page(*contents.back(), plain, p->index()));  // extracts the text
    }
    pw::SplitConfig cfg;
    cfg.read_fields = true;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t i = k++ % contents.size();
        benchmark::DoNotOptimize(pw::read_order_fields(*contents[i], results[i], cfg));
    }
}
BENCHMARK(BM_ReadOrderFields)->Unit(benchmark::kMicrosecond);

void BM_AnalysePageWithFields(benchmark::State& state) {
    const Loaded l = picking_pages();
    pw::SplitConfig cfg;
    cfg.read_fields = state.range(0) != 0;
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *l.pages[k++ % l.pages.size()];
        benchmark::DoNotOptimize(pw::analyse_page(page, cfg, page.index()));
    }
}
BENCHMARK(BM_AnalysePageWithFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
