// Password-protected inputs: MuPDF authenticates with the password given for
// the file, the document layer says whether one is needed and whether one
// fits, and the command line takes it from --password or the environment
// without ever printing it. The fixture is made by qpdf (see its folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli_run.h"
#include "orders.h"
#include "output_checks.h"
#include "pdf/document.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using cli::test::run_cli;

constexpr char RIGHT[] = "parcel-2024";
constexpr char WRONG[] = "wrong-guess-7";

// The protected fixture copied under `dir`: passwords are kept by path, so
// every test has a path of its own.
std::string protected_copy(const testing::TempDir& dir) {
    const std::string path = dir / "protected.pdf";
    fs::copy_file(std::string(PW_TEST_DATA_DIR) + "/encrypted/order_a4_password.pdf", path);
    return path;
}

TEST(Passwords, AProtectedFileOpensOnlyWithItsPassword) {
    const testing::TempDir dir;
    const std::string path = protected_copy(dir);
    const std::string plain = dir / "plain.pdf";
    fixture::orders_document(1).save(plain);

    EXPECT_TRUE(needs_password(path));
    EXPECT_FALSE(needs_password(plain));
    EXPECT_FALSE(needs_password(dir / "missing.pdf"));
    EXPECT_FALSE(password_opens(path, WRONG));
    EXPECT_TRUE(password_opens(path, RIGHT));

    struct Case {
        const char* password;  // none: nothing set for the file
        bool opens;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, false, path + " is password-protected"},
        {WRONG, false, path + ": the password given for it is wrong"},
        {RIGHT, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password ? c.password : "no password");
        if (c.password) set_password(path, c.password);
        try {
            const Document doc = Document::open(path);
            EXPECT_TRUE(c.opens);
            // Decrypted, not merely opened: the pages have their text.
            ASSERT_EQ(doc.page_count(), 2);
            const RgbImage img = render_page(Page(doc, 0), 0.25);
            EXPECT_TRUE(std::any_of(img.pixels.begin(), img.pixels.end(), [](auto v) { return v < 128; }))
                << "page 1 draws blank";
        } catch (const PasswordRequired& e) {
            EXPECT_FALSE(c.opens);
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.wrong(), c.password != nullptr);
        }
    }
    // Checking a password leaves the one kept for the file as it was.
    EXPECT_FALSE(password_opens(path, WRONG));
    EXPECT_NO_THROW(Document::open(path));
    forget_password(path);
    EXPECT_THROW(Document::open(path), PasswordRequired);
}

// --password, else PARCELWISE_PASSWORD; a wrong or missing one fails with
// the file named and the password nowhere in the output.
TEST(Passwords, TheCommandLineTakesTheOptionOrTheEnvironmentAndNeverPrintsIt) {
    const testing::TempDir dir;
    const std::string path = protected_copy(dir);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* env;  // PARCELWISE_PASSWORD; none: unset
        int code;
        std::string error;  // in stderr; empty: none
    };
    const Case cases[] = {
        {"none", {}, nullptr, 1, path + " is password-protected"},
        {"option", {"--password", RIGHT}, nullptr, 0, ""},
        {"option with =", {std::string("--password=") + RIGHT}, nullptr, 0, ""},
        {"environment", {}, RIGHT, 0, ""},
        {"option over environment", {"--password", RIGHT}, WRONG, 0, ""},
        {"wrong", {"--password", WRONG}, nullptr, 1, path + ": the password given for it is wrong"},
        {"wrong in the environment", {}, WRONG, 1, path + ": the password given for it is wrong"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_password(path);
        if (c.env)
            ::setenv("PARCELWISE_PASSWORD", c.env, 1);
        else
            ::unsetenv("PARCELWISE_PASSWORD");
        const std::string out = dir / ("out" + std::to_string(n++));
        std::vector<std::string> split = {"split", path, "-o", out};
        split.insert(split.end(), c.options.begin(), c.options.end());
        std::vector<std::string> analyse = {"analyse", path};
        analyse.insert(analyse.end(), c.options.begin(), c.options.end());
        for (const auto& args : {split, analyse}) {
            SCOPED_TRACE(args[0]);
            forget_password(path);
            const auto r = run_cli(args);
            EXPECT_EQ(r.code, c.code) << r.err;
            if (!c.error.empty()) {
                EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            }
            for (const char* secret : {RIGHT, WRONG}) {
                EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
                EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
            }
        }
        if (c.code == 0) {
            EXPECT_GT(Document::open(out + "/labels.pdf").page_count(), 0);
        }
    }
    ::unsetenv("PARCELWISE_PASSWORD");
    forget_password(path);
}

}  // namespace
}  // namespace pw
