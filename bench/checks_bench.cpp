// What the page checks cost, per page, on the order pages of the varied
// corpus (tests/fixtures/varied_orders.h): the analysis as the default mode's
// cascade gives it, the same with the checks, the "checked" mode, the
// evidence alone (barcode regions drawn and read), a scanned page's
// evidence and its 50 dpi cut, and for comparison the whole A4 page drawn
// and read at 203 dpi. CPU time is the steadier figure on a shared machine.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis.h"
#include "checks/checks.h"
#include "detection/scanned_gap.h"
#include "pdf/document.h"
#include "pdf/gray_render.h"
#include "reading/barcodes.h"
#include "reading/page_evidence.h"
#include "varied_orders.h"

namespace {

using pw::fixture::VariedKind;

struct Pages {
    std::unique_ptr<pw::Document> doc;
    std::vector<std::unique_ptr<pw::Page>> vector_pages, scanned_pages;
};

// 100 pages of the corpus, opened once for every benchmark.
const Pages& pages() {
    static const Pages p = [] {
        Pages out;
        const pw::fixture::VariedCorpus c = pw::fixture::varied_orders(7, 100);
        out.doc = std::make_unique<pw::Document>(pw::Document::open_memory(c.pdf.bytes(), "varied.pdf"));
        for (int i = 0; i < out.doc->page_count(); ++i) {
            auto page = std::make_unique<pw::Page>(*out.doc, i);
            (c.truth[std::size_t(i)].kind == VariedKind::Scanned ? out.scanned_pages : out.vector_pages)
                .push_back(std::move(page));
        }
        return out;
    }();
    return p;
}

void analyse(benchmark::State& state, const pw::SplitConfig& cfg) {
    const auto& list = pages().vector_pages;
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *list[k++ % list.size()];
        benchmark::DoNotOptimize(pw::analyse_page(page, cfg, page.index()));
    }
}

void BM_VectorPageAuto(benchmark::State& state) { analyse(state, pw::SplitConfig{}); }
BENCHMARK(BM_VectorPageAuto)->Unit(benchmark::kMillisecond);

void BM_VectorPageAutoWithChecks(benchmark::State& state) {
    pw::SplitConfig cfg;
    cfg.checks = true;
    analyse(state, cfg);
}
BENCHMARK(BM_VectorPageAutoWithChecks)->Unit(benchmark::kMillisecond);

void BM_VectorPageChecked(benchmark::State& state) {
    pw::SplitConfig cfg;
    cfg.mode = pw::DetectionMode::Checked;
    analyse(state, cfg);
}
BENCHMARK(BM_VectorPageChecked)->Unit(benchmark::kMillisecond);

void BM_VectorPageEvidence(benchmark::State& state) {
    const auto& list = pages().vector_pages;
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pw::read_page_evidence(*list[k++ % list.size()]));
}
BENCHMARK(BM_VectorPageEvidence)->Unit(benchmark::kMillisecond);

// The alternative the regions replace: the whole A4 page drawn grey at
// 203 dpi and read.
void BM_VectorPageWholeDecode(benchmark::State& state) {
    const auto& list = pages().vector_pages;
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *list[k++ % list.size()];
        benchmark::DoNotOptimize(pw::decode_barcodes(pw::render_gray(page, page.rect(), 203.0, false)));
    }
}
BENCHMARK(BM_VectorPageWholeDecode)->Unit(benchmark::kMillisecond);

void BM_ScannedPageEvidence(benchmark::State& state) {
    const auto& list = pages().scanned_pages;
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pw::read_page_evidence(*list[k++ % list.size()]));
}
BENCHMARK(BM_ScannedPageEvidence)->Unit(benchmark::kMillisecond);

// The same with the document opened afresh each time, as a split meets a
// scan: its picture is inflated anew rather than found in MuPDF's store.
void BM_ScannedPageEvidenceCold(benchmark::State& state) {
    const pw::fixture::VariedCorpus c = pw::fixture::varied_page(VariedKind::Scanned, 3);
    const std::vector<unsigned char> bytes = c.pdf.bytes();
    for (auto _ : state) {
        const pw::Document doc = pw::Document::open_memory(bytes, "scan.pdf");
        benchmark::DoNotOptimize(pw::read_page_evidence(pw::Page(doc, 0)));
    }
}
BENCHMARK(BM_ScannedPageEvidenceCold)->Unit(benchmark::kMillisecond);

void BM_ScannedPageOpenOnly(benchmark::State& state) {
    const pw::fixture::VariedCorpus c = pw::fixture::varied_page(VariedKind::Scanned, 3);
    const std::vector<unsigned char> bytes = c.pdf.bytes();
    for (auto _ : state) {
        const pw::Document doc = pw::Document::open_memory(bytes, "scan.pdf");
        benchmark::DoNotOptimize(pw::Page(doc, 0).rect());
    }
}
BENCHMARK(BM_ScannedPageOpenOnly)->Unit(benchmark::kMillisecond);

// The scanned step of the checked mode: the page drawn at 50 dpi and its
// widest white band found.
void BM_ScannedStep(benchmark::State& state) {
    const auto& list = pages().scanned_pages;
    const pw::SplitConfig cfg;
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *list[k++ % list.size()];
        pw::PageEvidence ev;
        pw::read_row_ink(page, ev);
        benchmark::DoNotOptimize(pw::scanned_gap(ev, page.rect(), cfg));
    }
}
BENCHMARK(BM_ScannedStep)->Unit(benchmark::kMillisecond);

void BM_ScannedPageChecked(benchmark::State& state) {
    const auto& list = pages().scanned_pages;
    pw::SplitConfig cfg;
    cfg.mode = pw::DetectionMode::Checked;
    std::size_t k = 0;
    for (auto _ : state) {
        const pw::Page& page = *list[k++ % list.size()];
        benchmark::DoNotOptimize(pw::analyse_page(page, cfg, page.index()));
    }
}
BENCHMARK(BM_ScannedPageChecked)->Unit(benchmark::kMillisecond);

}  // namespace
