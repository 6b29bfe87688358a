// The page checks on two threads at once, as the window will run them: a
// background thread reading every page's evidence while another analyses
// in the checked mode. Each thread opens its own document; anti-aliasing
// is set on the thread's own context. Run under ThreadSanitizer by
// `make test-tsan` with the other Concurrency tests.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "analysis.h"
#include "checks/checks.h"
#include "pdf/document.h"
#include "varied_orders.h"

namespace pw {
namespace {

std::vector<PageResult> analyse_all(const std::vector<unsigned char>& bytes, const SplitConfig& cfg) {
    const Document doc = Document::open_memory(bytes, "varied.pdf");
    std::vector<PageResult> out;
    for (int i = 0; i < doc.page_count(); ++i) out.push_back(analyse_page(Page(doc, i), cfg, i));
    return out;
}

TEST(Concurrency, PageChecksOnTwoThreadsGiveWhatOneThreadGives) {
    const std::vector<unsigned char> bytes = fixture::varied_orders(3, 16).pdf.bytes();
    SplitConfig checking, checked;
    checking.checks = true;
    checked.mode = DetectionMode::Checked;
    const std::vector<PageResult> want_checking = analyse_all(bytes, checking);
    const std::vector<PageResult> want_checked = analyse_all(bytes, checked);

    std::vector<PageResult> got_checking, got_checked;
    std::thread a([&] { got_checking = analyse_all(bytes, checking); });
    std::thread b([&] { got_checked = analyse_all(bytes, checked); });
    a.join();
    b.join();
    EXPECT_EQ(got_checking, want_checking);
    EXPECT_EQ(got_checked, want_checked);
    // The threads read barcodes: the comparison is not of empty lists.
    std::size_t barcodes = 0;
    for (const PageResult& r : got_checking) barcodes += r.barcodes.size();
    EXPECT_GT(barcodes, 10u);
}

}  // namespace
}  // namespace pw
