// Writes the fuzzer's seed files into a folder: the hostile corpus, order
// documents of a few shapes, and the sample PDFs. Seeds above the size the
// fuzzer mutates are left out.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostile.h"
#include "orders.h"
#include "pdf_builder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pw_fuzz_seeds OUT_DIR [SAMPLE.pdf...]\n");
        return 2;
    }
    constexpr std::size_t MAX_SEED = 128 * 1024;
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    int written = 0;
    auto put = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        if (bytes.empty() || bytes.size() > MAX_SEED) return;
        pw::fixture::write_file((dir / (name + ".pdf")).string(), bytes);
        ++written;
    };
    for (const auto& c : pw::fixture::hostile_corpus()) put("hostile-" + c.name, c.bytes);
    put("orders-1", pw::fixture::orders_document(1).bytes());
    put("orders-label-below", pw::fixture::orders_document(2, false, true).bytes());
    put("orders-no-rule", pw::fixture::orders_document(2, true, false).bytes());
    put("nested-forms-40", pw::fixture::nested_forms_pdf(40));
    for (int i = 2; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        put("sample-" + fs::path(argv[i]).stem().string(),
            std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {}));
    }
    std::printf("%d seed file(s) in %s\n", written, dir.string().c_str());
    return 0;
}
