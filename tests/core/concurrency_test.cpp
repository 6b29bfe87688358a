// The engine on two threads at once, as the window uses it: a split job
// analysing and writing its documents while the preview analyses and draws
// another. Each thread opens its own documents; MuPDF's store and locks are
// shared. Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "hostile.h"
#include "orders.h"
#include "pdf/document.h"
#include "scratch_dir.h"
#include "split.h"
#include "split_files.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;

struct Reference {
    BatchSplit batch;
    std::vector<PageResult> pages;  // of the first input
};

Reference split_and_analyse(const std::vector<std::string>& inputs, const std::string& out_dir) {
    Reference r;
    r.batch = test::split_files(inputs, SplitConfig{}, out_dir, true);
    const Document doc = Document::open(inputs.front());
    for (int i = 0; i < doc.page_count(); ++i) r.pages.push_back(analyse_page(Page(doc, i), SplitConfig{}, i));
    return r;
}

TEST(Concurrency, TwoThreadsAnalyseAndSplitTheirOwnDocuments) {
    ScratchDir dir;
    // Both batches carry pages whose fonts are equal dictionaries written
    // inline, so the threads meet each other's fonts in MuPDF's store while
    // they clean and save.
    const std::vector<std::string> a = {dir.write("a1.pdf", fixture::orders_document(3).bytes()),
                                        dir.write("a2.pdf", fixture::recursive_form_pdf())};
    const std::vector<std::string> b = {dir.write("b1.pdf", fixture::orders_document(2, false, false).bytes()),
                                        dir.write("b2.pdf", fixture::giant_page_pdf())};
    const Reference want_a = split_and_analyse(a, dir.path("ref-a"));
    const Reference want_b = split_and_analyse(b, dir.path("ref-b"));
    ASSERT_NE(want_a.pages, want_b.pages);

    std::atomic<int> mismatches{0}, failures{0};
    auto worker = [&](const std::vector<std::string>& inputs, const Reference& want, const std::string& tag) {
        for (int round = 0; round < 6; ++round) {
            try {
                const std::string out = dir.path(tag + "-" + std::to_string(round));
                const Reference got = split_and_analyse(inputs, out);
                const bool same = got.pages == want.pages && got.batch.labels == want.batch.labels &&
                                  got.batch.invoices == want.batch.invoices && got.batch.orders == want.batch.orders &&
                                  Document::open(out + "/labels.pdf").page_count() == want.batch.labels &&
                                  Document::open(out + "/invoices.pdf").page_count() == want.batch.invoices;
                if (!same) ++mismatches;
                // A preview's drawing of the page on show.
                const Document doc = Document::open(inputs.front());
                if (render_page(Page(doc, round % doc.page_count()), 0.4).width <= 0) ++mismatches;
            } catch (...) {
                ++failures;
            }
        }
    };
    std::thread ta(worker, std::cref(a), std::cref(want_a), "a");
    std::thread tb(worker, std::cref(b), std::cref(want_b), "b");
    ta.join();
    tb.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pw
