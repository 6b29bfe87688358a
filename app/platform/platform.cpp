#include "platform/platform.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;
#endif

namespace pw::platform {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

}  // namespace

void enable_dpi_awareness() {
    // The window scales its own pixel sizes by the display scale, so Qt must
    // not scale them a second time.
    _putenv_s("QT_ENABLE_HIGHDPI_SCALING", "0");
    // shcore's SetProcessDpiAwareness exists from Windows 8.1 on; older
    // systems only have user32's SetProcessDPIAware. Return codes are not
    // examined: an already-set awareness is as good as a new one.
    using AwarenessFn = HRESULT(WINAPI*)(int);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto fn = reinterpret_cast<AwarenessFn>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
            fn(1);  // PROCESS_SYSTEM_DPI_AWARE
            return;
        }
    }
    using AwareFn = BOOL(WINAPI*)();
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (auto fn = reinterpret_cast<AwareFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware"))))
            fn();
    }
}

int screen_dpi() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);  // index 88
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 0;
}

std::optional<std::pair<int, int>> work_area() {
    RECT r{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return std::nullopt;  // SPI_GETWORKAREA = 48
    return std::make_pair(int(r.right - r.left), int(r.bottom - r.top));
}

bool shell_open(const std::string& path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return false;
    // ShellExecuteW reports success with a value above 32.
    const auto rc =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

#else

void enable_dpi_awareness() {}

int screen_dpi() { return 0; }

std::optional<std::pair<int, int>> work_area() { return std::nullopt; }

bool shell_open(const std::string& path) {
    std::string arg0 = "xdg-open";
    std::string arg1 = path;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open returns once the handler is started; reaping it on a side
    // thread keeps it from lingering as a zombie without blocking the window.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

#endif

}  // namespace pw::platform
