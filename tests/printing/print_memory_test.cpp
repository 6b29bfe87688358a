// A print job holds one page bitmap at a time: its peak memory must not grow
// with the page count.
//
// Set PW_PRINT_MEMORY_DPI (default 300) and PW_PRINT_MEMORY_PAGES (default
// 15) to measure bigger jobs, e.g. 600 and 50; the figures are printed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "fake_device.h"
#include "orders.h"
#include "print_files.h"
#include "print_job.h"

namespace pw {
namespace {

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;  // kilobytes on Linux
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

TEST(PrintMemory, PeakDoesNotGrowWithThePageCount) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine; peak memory means nothing here";
#endif
    const int dpi = env_int("PW_PRINT_MEMORY_DPI", 300);
    const int pages = std::max(6, env_int("PW_PRINT_MEMORY_PAGES", 15));
    test::PrintTempDir dir;
    const std::string few = dir.save("few.pdf", fixture::orders_document(3));
    const std::string many = dir.save("many.pdf", fixture::orders_document(pages));

    auto dry_run = [&](const std::string& path) {
        test::DeviceScript script;  // A4 printable area at the same resolution
        script.caps[HORZRES] = 8 * dpi;
        script.caps[VERTRES] = 11 * dpi;
        script.keep_pixels_up_to = 0;  // the recorder keeps checksums only
        auto log = std::make_shared<test::DeviceLog>();
        test::FakeDevice device(log, script);
        const int sheets = print_pdf_on(device, {.file = path, .printer = "A4", .dpi = dpi, .dry_run = true});
        EXPECT_EQ(log->count("abort_doc"), 1);
        return sheets;
    };

    const long before = peak_rss_kb();
    ASSERT_EQ(dry_run(few), 3);
    const long after_few = peak_rss_kb();
    ASSERT_EQ(dry_run(many), pages);
    const long after_many = peak_rss_kb();

    // One A4 page bitmap at this resolution (595 x 842 pt, RGB).
    const double bitmap_kb = (595.0 * dpi / 72) * (842.0 * dpi / 72) * 3 / 1024;
    std::printf(
        "[ figures  ] %d dpi, bitmap %.0f MB: peak before %.0f MB, after 3 pages %.0f MB, after %d pages "
        "%.0f MB (%.2f bitmaps above the start)\n",
        dpi, bitmap_kb / 1024, before / 1024.0, after_few / 1024.0, pages, after_many / 1024.0,
        (after_many - before) / bitmap_kb);
    EXPECT_LT(after_many - after_few, bitmap_kb / 2)
        << "peak grew by " << (after_many - after_few) / 1024 << " MB between 3 and " << pages << " pages";
}

}  // namespace
}  // namespace pw
