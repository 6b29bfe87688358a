// The Windows tests' program. Besides running the tests it serves as the
// file handler that the shell-open test registers: started as
//   pw_windows_tests.exe --pw-opened <path>
// it writes <path> (UTF-8) into "<path>.opened" and exits, so the test can
// see that the shell ran the handler with exactly the path it was given.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

int write_opened_marker(const wchar_t* path) {
    const std::wstring marker = std::wstring(path) + L".opened";
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    std::FILE* f = _wfopen(marker.c_str(), L"wb");
    if (!f) return 1;
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The wide command line: the path may hold letters the ANSI code page lacks.
    int wargc = 0;
    if (wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc)) {
        const bool handler = wargc == 3 && std::wstring(wargv[1]) == L"--pw-opened";
        const int rc = handler ? write_opened_marker(wargv[2]) : 0;
        LocalFree(wargv);
        if (handler) return rc;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
