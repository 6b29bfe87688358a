#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/errors.h"
#include "hand_pdf.h"
#include "orders.h"
#include "pdf/document.h"
#include "pdf/mu.h"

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

// A page filled with a spot colour whose tint transform is a function
// dictionary written inside the colour space, itself inside the page's
// resources, after `padding` objects that push the page's number up.
std::vector<unsigned char> spot_colour_page(int padding) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [" + std::to_string(padding + 3) + " 0 R] /Count 1 >>"};
    for (int i = 0; i < padding; ++i) objects.push_back("null");
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(padding + 4) +
        " 0 R /Resources << /ColorSpace << /CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 1 1] /C1 [1 0 0] /N 1 >>] >> >> >>");
    objects.push_back(testing::hand_stream("", "/CS0 cs 1 scn 0 0 200 200 re f"));
    return testing::hand_pdf(objects);
}

TEST(MuPdfLayer, EqualObjectsOfTwoDocumentsAreComparedEachInItsOwn) {
    // MuPDF's store keeps colour spaces keyed by their objects and compares
    // a new key with those it holds. Two equal colour spaces of two files,
    // one inside object 4 of a short file, one inside object 903: 1.25.1
    // looked the second's number up in the first file's object index and
    // wrote past its end (tools/mupdf/patches; AddressSanitizer sees it).
    const auto small = spot_colour_page(0), large = spot_colour_page(900);
    for (int order = 0; order < 2; ++order) {
        mu::guard([]() noexcept { fz_empty_store(mu::ctx()); });
        const Document a = Document::open_memory(order ? large : small, "a.pdf");
        const Document b = Document::open_memory(order ? small : large, "b.pdf");
        for (const Document* d : {&a, &b}) {
            const RgbImage img = render_page(Page(*d, 0), 0.25);
            ASSERT_FALSE(img.pixels.empty());
            // Full tint: red.
            EXPECT_EQ(img.pixels[0], 255);
            EXPECT_EQ(img.pixels[1], 0);
            EXPECT_EQ(img.pixels[2], 0);
        }
    }
}

}  // namespace
}  // namespace pw
