// A print job on its own thread, as a print dialog runs it, while the UI
// thread draws its preview with MuPDF and then stops the job through the
// shared flag. Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "fake_device.h"
#include "orders.h"
#include "pdf/document.h"
#include "print_files.h"
#include "print_job.h"
#include "printers.h"

namespace pw {
namespace {

TEST(Concurrency, PrintJobOnItsOwnThreadWhileThePreviewDrawsAndThenStopsIt) {
    test::PrintTempDir dir;
    const std::string job_file = dir.save("orders.pdf", fixture::orders_document(6));
    const std::string shown_file = dir.save("shown.pdf", fixture::orders_document(2, false, false));
    test::FakeBackend backend;
    backend.printers = {"Office"};
    backend.script.keep_pixels_up_to = 0;
    ScopedPrintBackend use(&backend);

    // The first job runs to its end while this thread keeps drawing.
    std::atomic<int> sheets_seen{0};
    std::atomic<bool> finished{false};
    int printed = -1;
    std::string job_error;
    std::thread job([&] {
        try {
            printed = print_pdf({.file = job_file, .printer = "Office", .dpi = 100, .progress = [&](int done, int) {
                                     sheets_seen = done;
                                 }});
        } catch (const std::exception& e) {
            job_error = e.what();
        }
        finished = true;
    });
    int previews = 0;
    {
        const Document shown = Document::open(shown_file);
        while (!finished.load())
            if (render_page(Page(shown, previews % 2), 0.5).width > 0) ++previews;
    }
    job.join();
    EXPECT_EQ(job_error, "");
    EXPECT_EQ(printed, 6);
    EXPECT_GT(previews, 0);
    EXPECT_EQ(backend.log->count("draw"), 6);
    EXPECT_EQ(backend.log->count("end_doc"), 1);

    // The second is stopped from here after its first sheet: the job waits
    // at its next question until this thread has answered, so the stop
    // always lands between sheets one and two.
    backend.log = std::make_shared<test::DeviceLog>();
    sheets_seen = 0;
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    std::thread stopped([&] {
        printed = print_pdf({.file = job_file,
                             .printer = "Office",
                             .dpi = 100,
                             .progress = [&](int done, int) { sheets_seen = done; },
                             .cancel =
                                 [&] {
                                     if (sheets_seen.load() == 0) return false;
                                     std::unique_lock lock(m);
                                     cv.wait(lock, [&] { return answered; });
                                     return cancelled.load();
                                 }});
    });
    while (sheets_seen.load() != 1) std::this_thread::yield();
    cancelled = true;
    {
        std::lock_guard lock(m);
        answered = true;
    }
    cv.notify_all();
    stopped.join();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(backend.log->count("draw"), 1);
    EXPECT_EQ(backend.log->count("abort_doc"), 1);
    EXPECT_EQ(backend.log->count("end_doc"), 0);
}

}  // namespace
}  // namespace pw
