#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "document.h"
#include "errors.h"
#include "mu.h"
#include "orders.h"

namespace pw {
namespace {

TEST(MuPdfLayer, ErrorsBecomeExceptionsAndTheContextStaysUsable) {
    // Many failures in a row must leave MuPDF's try stack balanced.
    for (int i = 0; i < 300; ++i) {
        EXPECT_THROW(mu::guard([]() noexcept { fz_throw(mu::ctx(), FZ_ERROR_GENERIC, "boom"); }), Error);
    }
    try {
        mu::guard([]() noexcept { fz_throw(mu::ctx(), FZ_ERROR_GENERIC, "broken xref"); }, "orders.pdf");
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "orders.pdf: broken xref");
        EXPECT_EQ(e.file(), "orders.pdf");
    }
    auto pdf = fixture::orders_document(1);
    Document doc = Document::open_memory(pdf.bytes(), "mem.pdf");
    EXPECT_EQ(doc.page_count(), 1);
}

TEST(MuPdfLayer, RendersOnSeveralThreadsAtOnce) {
    const auto one = fixture::orders_document(2, true, true).bytes();
    const auto two = fixture::orders_document(3, false, false).bytes();
    auto checksum = [](const std::vector<unsigned char>& bytes) {
        Document doc = Document::open_memory(bytes, "x.pdf");
        std::uint64_t sum = 0;
        for (int i = 0; i < doc.page_count(); ++i) {
            Page page(doc, i);
            RgbImage img = render_page(page, 0.3);
            for (std::size_t k = 0; k < img.pixels.size(); k += 7) sum = sum * 31 + img.pixels[k];
        }
        return sum;
    };
    const auto ref_one = checksum(one), ref_two = checksum(two);
    std::atomic<int> mismatches{0};
    auto worker = [&](const std::vector<unsigned char>& bytes, std::uint64_t ref) {
        for (int i = 0; i < 15; ++i)
            if (checksum(bytes) != ref) ++mismatches;
    };
    std::thread a(worker, std::cref(one), ref_one), b(worker, std::cref(two), ref_two);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_NE(ref_one, ref_two);
}

}  // namespace
}  // namespace pw
