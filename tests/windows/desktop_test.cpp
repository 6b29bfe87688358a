// The window's desktop services on Windows: the display scale and the work
// area it is sized from, DPI awareness, and opening a path with the shell.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "shell_geometry.h"
#include "win_test_util.h"

namespace pw::wintest {
namespace {

TEST(WindowsDesktop, DisplayScaleIsReadFromTheScreen) {
    const int dpi = platform::screen_dpi();
    EXPECT_GT(dpi, 0) << "the screen's device context gave no reading";
    EXPECT_EQ(dpi, int(GetDpiForSystem())) << "not the desktop's own figure";
    EXPECT_GE(app::dpi_scale_from(dpi), 1.0);
}

TEST(WindowsDesktop, WorkAreaIsReadFromTheDesktop) {
    const auto reading = platform::work_area();
    ASSERT_TRUE(reading.has_value());
    EXPECT_LE(reading->first, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_LE(reading->second, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // As the window takes it: with a 1 x 1 fallback, only a plausible
    // reading of the desktop can pass.
    const auto [w, h] = app::work_area_or(reading, 1, 1);
    EXPECT_GT(w, 200);
    EXPECT_GT(h, 200);
}

TEST(WindowsDesktop, DpiAwarenessIsSwitchedOnAndQtLeftNotToScaleAgain) {
    platform::enable_dpi_awareness();
    const char* qt = std::getenv("QT_ENABLE_HIGHDPI_SCALING");
    ASSERT_NE(qt, nullptr);
    EXPECT_STREQ(qt, "0");
    // Wine starts every process aware already, so there this only shows
    // that the call leaves it so; on Windows it shows the switch itself.
    PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
    ASSERT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
    EXPECT_NE(awareness, PROCESS_DPI_UNAWARE);
}

// Registers this program as the handler of a file type of its own for the
// test's life (see main.cpp), under the classes root the shell reads.
class TestFileType {
public:
    static constexpr const wchar_t* EXT = L".pwopentest";
    static constexpr const wchar_t* PROG_ID = L"Parcelwise.OpenTest";

    TestFileType() {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        const std::wstring command = L"\"" + std::wstring(exe) + L"\" --pw-opened \"%1\"";
        ok_ = set(EXT, PROG_ID) && set(std::wstring(PROG_ID) + L"\\shell\\open\\command", command.c_str());
    }
    ~TestFileType() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, EXT);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, PROG_ID);
    }
    bool ok() const { return ok_; }

private:
    static bool set(const std::wstring& key, const wchar_t* value) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const auto bytes = DWORD((wcslen(value) + 1) * sizeof(wchar_t));
        const bool ok =
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok;
    }
    bool ok_ = false;
};

std::wstring temp_folder() {
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir = std::wstring(tmp) + L"pw-shell-open-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

std::string read_all(const std::wstring& path) {
    std::string out;
    if (std::FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[512];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

TEST(WindowsDesktop, ShellOpenHandsAFileToItsHandlerWithItsPath) {
    TestFileType type;
    if (!type.ok()) GTEST_SKIP() << "cannot register a file type here (no write access to the classes root)";
    const std::wstring dir = temp_folder();
    // A blank and letters outside the ANSI code page: the path must reach
    // the shell as wide characters, whole.
    const std::wstring file = dir + L"\\Label caf\u00e9 \u0141\u00f3d\u017a.pwopentest";
    const std::wstring marker = file + L".opened";
    DeleteFileW(marker.c_str());
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    ASSERT_TRUE(platform::shell_open(utf8(file)));
    // The handler runs as a process of its own; give it time to start.
    std::string got;
    for (int waited_ms = 0; waited_ms < 30000 && got != utf8(file); waited_ms += 100) {
        Sleep(100);
        got = read_all(marker);
    }
    EXPECT_EQ(got, utf8(file)) << "the handler did not get the path";

    DeleteFileW(marker.c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST(WindowsDesktop, ShellOpenOfNothingOrAMissingPathFails) {
    EXPECT_FALSE(platform::shell_open(""));
    EXPECT_FALSE(platform::shell_open(utf8(temp_folder()) + "\\no-such-folder\\nothing.pdf"));
    RemoveDirectoryW(temp_folder().c_str());
}

}  // namespace
}  // namespace pw::wintest
