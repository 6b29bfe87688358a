// `parcelwise-cli --version`: the version declared in CMakeLists.txt (read
// here from the file itself, so a stale generated header shows) and the
// MuPDF built in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mupdf/fitz/version.h>
#include <regex>
#include <sstream>

#include "base/version.h"
#include "commands.h"
#include "isolated_run.h"

namespace pw::cli {
namespace {

std::string declared_project_version() {
    std::ifstream in(PW_SOURCE_DIR "/CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (!std::regex_search(s, m, std::regex(R"(project\(\s*Parcelwise\s+VERSION\s+([0-9][0-9.]*))"))) return {};
    return m[1];
}

// `parcelwise-cli ARGS` in a child, its output captured in a folder of its
// own (CTest runs cases side by side).
testing::Isolated run_cli(const Args& args) {
    std::string dir = (std::filesystem::temp_directory_path() / "pw-version-XXXXXX").string();
    if (!mkdtemp(dir.data())) return {};
    auto r = testing::run_isolated([&] { return run(args); }, dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}

TEST(Version, IsTheProjectVersionFromCMake) {
    const std::string declared = declared_project_version();
    ASSERT_FALSE(declared.empty()) << "no project(Parcelwise VERSION ...) in CMakeLists.txt";
    EXPECT_EQ(program_version(), declared);
}

TEST(Version, CommandPrintsProgramAndMuPDFVersions) {
    const auto r = run_cli({"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("parcelwise-cli ") + program_version() + "\nMuPDF " FZ_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Version, GeneralHelpNamesTheVersionOption) {
    const auto r = run_cli({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("  --version "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pw::cli
