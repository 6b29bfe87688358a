// decode_barcodes on a 4 x 6 in label rendered at 203 dpi (812 x 1218 px)
// with two Code 128 symbols and a QR code: the cost the page checks pay per
// label, rendering not included. Google Benchmark reports CPU time beside
// wall time; on a busy machine the CPU time is the steadier figure.
#include <benchmark/benchmark.h>

#include "base/gray_image.h"
#include "pdf/document.h"
#include "pdf_builder.h"
#include "reading/barcodes.h"

namespace {

pw::GrayImage label_image() {
    pw::fixture::PdfBuilder pdf;
    pw::fixture::PageSpec& p = pdf.add_page(288, 432);
    p.text(20, 34, "Delhivery", 16, pw::fixture::Font::HelveticaBold);
    p.code128({30, 50, 258, 110}, "59000007919");
    p.qr_code({170, 140, 250, 220}, "https://track.example.in/awb/59000007919");
    p.text(20, 160, "Ship To: Priya Sharma", 10);
    p.code128({40, 300, 248, 350}, "OD432178658473219");
    const pw::Document doc = pw::Document::open_memory(pdf.bytes(), "label.pdf");
    return pw::to_gray(pw::render_page(pw::Page(doc, 0), 203.0 / 72.0));
}

void BM_DecodeLabel203(benchmark::State& state) {
    const pw::GrayImage img = label_image();
    if (pw::decode_barcodes(img).size() != 3) state.SkipWithError("the label does not read as three symbols");
    for (auto _ : state) benchmark::DoNotOptimize(pw::decode_barcodes(img));
}
BENCHMARK(BM_DecodeLabel203)->Unit(benchmark::kMillisecond);

void BM_RenderLabel203(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(label_image());
}
BENCHMARK(BM_RenderLabel203)->Unit(benchmark::kMillisecond);

}  // namespace
