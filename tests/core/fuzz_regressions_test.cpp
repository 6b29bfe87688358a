// The fuzzer's path (open, analyse, crop, save one page from memory) over
// the hostile corpus and over every file the fuzzer once crashed or hung
// on. A regression file's name ends in "-refused.pdf" or "-split.pdf": what
// the engine must do with it now.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hostile.h"
#include "split_one.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using fuzz::Outcome;

const char* name_of(Outcome o) { return o == Outcome::split ? "split" : "refused"; }

Outcome run(const std::vector<unsigned char>& bytes) { return fuzz::split_one_page(bytes.data(), bytes.size()); }

TEST(FuzzRegressions, TheHostileCorpusFromMemory) {
    // From memory, 300 nested forms are too deep to read where from a file
    // MuPDF's reads give up first and treat the rest as missing.
    const std::map<std::string, Outcome> refused = {
        {"empty", Outcome::refused},           {"random-bytes", Outcome::refused},     {"text-file", Outcome::refused},
        {"truncated-10", Outcome::refused},    {"user-password", Outcome::refused},    {"zero-pages", Outcome::refused},
        {"page-tree-cycle", Outcome::refused}, {"nested-forms-300", Outcome::refused},
    };
    for (const auto& c : fixture::hostile_corpus()) {
        const auto it = refused.find(c.name);
        const Outcome want = it == refused.end() ? Outcome::split : it->second;
        EXPECT_EQ(name_of(run(c.bytes)), std::string(name_of(want))) << c.name;
    }
}

TEST(FuzzRegressions, WhatTheFuzzerFoundStaysFixed) {
    const fs::path dir = fs::path(PW_TEST_DATA_DIR) / "fuzz-regressions";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no findings recorded in " << dir;
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".pdf") continue;
        ASSERT_TRUE(name.ends_with("-refused.pdf") || name.ends_with("-split.pdf")) << name;
        std::ifstream f(e.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
        const Outcome want = name.ends_with("-split.pdf") ? Outcome::split : Outcome::refused;
        EXPECT_EQ(name_of(run(bytes)), std::string(name_of(want))) << name;
        ++files;
    }
    EXPECT_GT(files, 0) << dir;
}

}  // namespace
}  // namespace pw
