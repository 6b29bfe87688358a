// Page analysis spread over threads gives, page for page, what one thread
// gives; a split made so writes the same bytes and reports the same events,
// in the same order, on the calling thread; a failing page fails the run at
// that page; a cancelled run stops between pages.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "hand_pdf.h"
#include "heavy_orders.h"
#include "orders.h"
#include "output_checks.h"
#include "page_feed.h"
#include "turned_page.h"

namespace pw {
namespace {

using namespace pw::testing;

// Orders of every layout, turned and offset twins, a cropped page, pages
// without a rule or with the label below, and heavy pages.
void write_varied(const std::string& path) {
    // One counter numbers the orders and varies them: n runs 1 to 8 over the four turns and two
    // origins, then 9 for the cropped page and 10 to 15 for the last loop. With the three heavy
    // pages that makes 18 pages.
    fixture::PdfBuilder pdf;
    int n = 0;
    for (int degrees : {0, 90, 180, 270})
        for (Point origin : {Point{0, 0}, Point{100, 50}}) {
            fixture::OrderSpec order;
            order.number = ++n;
            // Orders 3 and 6 get the label below, and orders 1 and 5 go without the rule, so no
            // page of this loop lacks the rule and has the label below at once.
            order.label_on_top = n % 3 != 0;
            order.with_rule = n % 4 != 1;
            fixture::draw_order(fixture::add_turned_page(pdf, 595, 842, degrees, origin), order);
        }
    fixture::OrderSpec cropped;
    cropped.number = ++n;
    fixture::add_order_page(pdf, cropped).crop_box({10, 20, 585, 822}).image({400, 560, 560, 640}, 16, 8);
    for (int k = 1; k <= 3; ++k) fixture::draw_heavy_order(pdf.add_page(595, 842), k);
    for (int k = 0; k < 6; ++k) {
        fixture::OrderSpec order;
        order.number = ++n;
        order.label_on_top = k % 2 == 0;
        order.courier = k % 3 == 0 ? "Ekart" : "XpressBees";
        fixture::add_order_page(pdf, order);
    }
    pdf.save(path);
}

// The generated file comes first, and tests rely on that order: in[0] is the varied one, in[1] and
// in[2] the two samples. The directory must outlive the use of the returned paths, as the varied
// file lives inside it.
std::vector<std::string> inputs(const TempDir& dir) {
    const std::string varied = dir / "varied.pdf";
    write_varied(varied);
    return {varied, std::string(PW_SOURCE_DIR) + "/examples/sample-orders.pdf",
            std::string(PW_SOURCE_DIR) + "/examples/sample-label-below.pdf"};
}

// Element 0 stays at the defaults. The others each change the detection mode, the side of the
// label or the crop, so that threads are compared on more than one way of cutting.
std::vector<SplitConfig> configs() {
    std::vector<SplitConfig> out(4);
    out[1].mode = DetectionMode::Gap;
    out[2].label_position = LabelPosition::Bottom;
    // The manual cut sits under key 3 alone, so a setting for a single page has to reach the right
    // page whichever thread analyses it.
    out[2].manual_cuts[3] = 300;
    out[3].tight_crop = false;
    out[3].mode = DetectionMode::Anchor;
    return out;
}

// Runs the analysis and gathers the results in the order they are delivered. It also checks that
// the first callback names each page once, as 0, 1, 2 and so on, whatever the number of threads.
std::vector<PageResult> analysed(const std::string& path, const SplitConfig& cfg, int threads) {
    const Document doc = Document::open(path);
    std::vector<PageResult> out;
    std::vector<int> asked;
    analyse_pages(
        path, doc, cfg, threads, [&](int i) { asked.push_back(i); },
        [&](PageResult&& r) { out.push_back(std::move(r)); });
    EXPECT_EQ(int(asked.size()), doc.page_count());
    for (std::size_t k = 0; k < asked.size(); ++k) EXPECT_EQ(asked[k], int(k));
    return out;
}

TEST(ThreadedAnalysis, EveryPageHasTheCutMethodSideAndCropsOfOneThread) {
    TempDir dir;
    int pages = 0;
    for (const std::string& path : inputs(dir)) {
        SCOPED_TRACE(path);
        for (const SplitConfig& cfg : configs()) {
            const std::vector<PageResult> one = analysed(path, cfg, 1);
            // An empty result would make the comparisons below pass without testing a page.
            ASSERT_FALSE(one.empty());
            for (int k = 0; k < int(one.size()); ++k) {
                // analyse_page itself, page by page, is the reference.
                const Document doc = Document::open(path);
                EXPECT_EQ(one[std::size_t(k)], analyse_page(Page(doc, k), cfg, k)) << "page " << k + 1;
            }
            // The whole vectors are compared, so a result delivered out of order fails just as a
            // wrong cut does.
            for (int threads : {2, 3, 5}) EXPECT_EQ(analysed(path, cfg, threads), one) << threads << " threads";
            pages += int(one.size());
        }
    }
    // Guards against inputs that shrink unnoticed: the varied file gives 18 pages under 4
    // configurations, which is 72, so the two samples must add at least 3 pages between them to
    // pass 80.
    EXPECT_GT(pages, 80);
}

TEST(ThreadedAnalysis, TheFeedStartsAWorkerPerThreadButNoMoreThanThereArePagesForThem) {
    TempDir dir;
    const std::vector<std::string> in = inputs(dir);
    const Document varied = Document::open(in[0]);
    const std::string one_path = dir / "one.pdf";
    fixture::orders_document(1).save(one_path);
    const Document one_page = Document::open(one_path);
    ASSERT_EQ(one_page.page_count(), 1);
    // Points at a document opened above, which stays alive until the test ends and so outlasts
    // each feed built on it.
    struct Case {
        const Document* doc;
        std::string path;
        int threads;
        int workers;
    };
    // The calling thread counts as one of the threads: 1 thread means no worker, and 4 threads
    // mean 3 workers. A single page leaves nothing to share out, so 4 threads still start none.
    for (const Case& c : {Case{&varied, in[0], 1, 0}, Case{&varied, in[0], 4, 3}, Case{&one_page, one_path, 4, 0}}) {
        PageFeed feed(c.path, *c.doc, SplitConfig{}, c.threads);
        EXPECT_EQ(feed.workers(), c.workers) << c.path << ", " << c.threads << " threads";
        // Takes the pages in ascending order and checks that each slot holds the page of its own
        // index, with and without workers.
        for (std::size_t k = 0; k < feed.pages().size(); ++k) EXPECT_EQ(feed.take(k).index, int(k));
    }
    // Zero leaves the number open and must still give at least one thread, while an explicit
    // number is kept.
    EXPECT_GE(analysis_threads(0), 1);
    EXPECT_EQ(analysis_threads(3), 3);
}

// Everything a run reports, in order, and the threads that reported it.
struct Recorded {
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

// The hooks hold a reference to the record, so it must outlive the run. They append without a
// lock, which is sound only because events arrive on the calling thread, as the test below checks.
SplitHooks recording(Recorded& r) {
    SplitHooks hooks;
    hooks.progress = [&r](const SplitProgress& p) {
        // Only the file name of the path goes into the event, so the directory plays no part when
        // two runs are compared.
        r.events.push_back("progress " + std::to_string(int(p.stage)) + " file " + std::to_string(p.file) + "/" +
                           std::to_string(p.files) + " page " + std::to_string(p.page) + "/" + std::to_string(p.pages) +
                           " " + fs::path(p.path).filename().string());
        r.threads.push_back(std::this_thread::get_id());
    };
    hooks.log = [&r](const std::string& line) {
        r.events.push_back("log " + line);
        r.threads.push_back(std::this_thread::get_id());
    };
    return hooks;
}

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(ThreadedAnalysis, ASplitWritesTheSameBytesAndReportsTheSameEventsOnTheCallingThread) {
    TempDir dir;
    const std::vector<std::string> in = inputs(dir);
    SplitConfig thermal;
    thermal.label_page = PageChoice::named("4x6 in (thermal)").value();
    thermal.invoice_nup = Tiling::autofit();
    for (bool combine : {true, false}) {
        for (const SplitConfig& cfg : {SplitConfig{}, thermal}) {
            SCOPED_TRACE(combine ? "merged" : "per input");
            // Sized up front: the hooks refer to an element, and a vector that grew would move it.
            std::vector<Recorded> seen(2);
            std::vector<BatchSplit> batches;
            for (int run = 0; run < 2; ++run) {
                // Runs 0 and 1 write to directories of their own, or the second would overwrite
                // the files it is compared with. The four rounds reuse both directories, so the
                // bytes are compared before the next round starts.
                SplitRun r{in, dir / ("out-" + std::to_string(run)), cfg, combine, {}};
                r.threads = run == 0 ? 1 : 3;
                batches.push_back(split_many(r, recording(seen[std::size_t(run)])));
            }
            EXPECT_EQ(seen[1].events, seen[0].events);
            for (const auto& id : seen[1].threads) EXPECT_EQ(id, std::this_thread::get_id());
            // Two empty records would be equal as well, so the run must have reported a fair
            // number of events.
            EXPECT_GT(seen[1].events.size(), 30u);
            EXPECT_EQ(batches[1].labels, batches[0].labels);
            EXPECT_EQ(batches[1].invoices, batches[0].invoices);
            EXPECT_EQ(batches[1].orders, batches[0].orders);
            // Fatal on purpose, as the loop below indexes both lists by the length of the first.
            ASSERT_EQ(batches[1].written.size(), batches[0].written.size());
            // The bytes are compared inside EXPECT_TRUE so that a difference prints the path and
            // not two whole PDF files.
            for (std::size_t k = 0; k < batches[0].written.size(); ++k)
                EXPECT_TRUE(bytes_of(batches[1].written[k]) == bytes_of(batches[0].written[k]))
                    << batches[0].written[k];
        }
    }
}

// Four pages promised, three in the tree: the fourth fails to load, after the
// three before it were analysed.
std::vector<unsigned char> fourth_page_missing_pdf() {
    // An object's number is its index plus one: 1 is the catalog, 2 the page tree and 3 the font.
    // The page tree stays empty until the numbers of its kids are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int k = 0; k < 3; ++k) {
        // Taken before the stream is pushed, so it is the number the stream is about to get. The
        // rounds give streams 4, 6 and 8 and pages 5, 7 and 9.
        const int contents = int(objects.size()) + 1;
        objects.push_back(
            hand_stream("", "BT /F1 12 Tf 40 780 Td (Ship To " + std::to_string(k) +
                                ") Tj ET 20 420 m 575 420 l S BT /F1 12 Tf 40 300 Td (Tax Invoice) Tj ET"));
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(contents) +
                          " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    // Kids becomes "5 0 R 7 0 R 9 0 R" while Count says 4, so the page count promises one page
    // more than the tree can deliver.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>";
    return hand_pdf(objects);
}

TEST(ThreadedAnalysis, AFailingPageFailsTheRunAtThatPageWithItsOwnMessage) {
    TempDir dir;
    const std::string path = dir / "short.pdf";
    fixture::write_file(path, fourth_page_missing_pdf());
    std::vector<std::string> messages;
    std::vector<std::size_t> delivered;
    for (int threads : {1, 2, 4}) {
        const Document doc = Document::open(path);
        // The count must come out as promised, or the analysis would end after three pages and
        // never meet the failure.
        ASSERT_EQ(doc.page_count(), 4);
        std::vector<PageResult> got;
        try {
            // The results are collected outside the try block, so those delivered before the
            // exception can still be counted. The callback for page starts is left empty here.
            analyse_pages(path, doc, SplitConfig{}, threads, {}, [&](PageResult&& r) { got.push_back(std::move(r)); });
            ADD_FAILURE() << "the fourth page cannot be read";
        } catch (const Error& e) {
            messages.push_back(e.what());
        }
        delivered.push_back(got.size());
    }
    EXPECT_EQ(delivered, (std::vector<std::size_t>{3, 3, 3}));
    // A run that did not throw adds no message, so the length is checked before the elements are
    // read.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("page 4"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(messages[2], messages[0]);
}

TEST(ThreadedAnalysis, ACancelledSplitStopsBetweenPagesAndWritesNothing) {
    TempDir dir;
    const std::vector<std::string> in = inputs(dir);
    std::atomic<bool> stop{false};
    std::vector<int> pages_seen;
    SplitHooks hooks;
    hooks.cancel = &stop;
    hooks.progress = [&](const SplitProgress& p) {
        if (p.stage != SplitStage::Page) return;
        // Needs no lock, since progress is reported on the calling thread.
        pages_seen.push_back(p.page);
        // The flag goes up while page 5 is being reported. The list must then end at 5: with four
        // threads, pages already being worked on further ahead may not be reported. The first
        // input has 18 pages, so the stop falls well inside it.
        if (p.page == 5) stop = true;
    };
    SplitRun run{in, dir / "out", SplitConfig{}, true, {}};
    run.threads = 4;
    EXPECT_THROW(split_many(run, hooks), SplitCancelled);
    EXPECT_EQ(pages_seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(fs::exists(dir / "out/labels.pdf"));
    EXPECT_FALSE(fs::exists(dir / "out/invoices.pdf"));
}

// A threaded analysis and a threaded split, each with workers of its own,
// beside a preview drawing pages: every thread opens its own documents and
// every context its own locks. Run under ThreadSanitizer by `make test-tsan`.
TEST(Concurrency, ThreadedAnalysisAndThreadedSplitBesideAPreview) {
    TempDir dir;
    const std::vector<std::string> in = inputs(dir);
    // Both references are made before any thread starts and are only read afterwards, so the
    // threads can share them without a lock.
    const std::vector<PageResult> want = analysed(in[0], SplitConfig{}, 1);
    SplitRun reference_run{{in[1], in[2]}, dir / "reference", SplitConfig{}, true, {}};
    reference_run.threads = 1;
    const BatchSplit want_split = split_many(reference_run);

    std::atomic<int> mismatches{0}, failures{0};
    std::thread analysis([&] {
        for (int round = 0; round < 3; ++round) {
            try {
                if (analysed(in[0], SplitConfig{}, 3) != want) ++mismatches;
            } catch (...) {
                ++failures;
            }
        }
    });
    std::thread split([&] {
        for (int round = 0; round < 3; ++round) {
            try {
                // Each round writes to a directory of its own, so no round can pass on files left
                // by an earlier one.
                SplitRun r{{in[1], in[2]}, dir / ("split-" + std::to_string(round)), SplitConfig{}, true, {}};
                r.threads = 2;
                const BatchSplit b = split_many(r);
                if (b.labels != want_split.labels || b.invoices != want_split.invoices ||
                    bytes_of(b.written[0]) != bytes_of(want_split.written[0]))
                    ++mismatches;
            } catch (...) {
                ++failures;
            }
        }
    });
    // The preview runs on the main thread while the other two work, and opens the document afresh
    // each round instead of sharing one with them.
    for (int round = 0; round < 4; ++round) {
        const Document doc = Document::open(in[0]);
        if (render_page(Page(doc, round % doc.page_count()), 0.3).width <= 0) ++mismatches;
    }
    analysis.join();
    split.join();
    // Read only after both joins, when no thread can change the counters any more.
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace pw
