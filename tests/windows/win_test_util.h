#pragma once
// Helpers shared by the Windows tests.

#include <windows.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "print_device.h"

namespace pw::wintest {

inline std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

inline std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// While it lives, the Win32 device reads its capabilities through this
// object: chosen indices report a fixed value, or every read throws, and
// the rest come from the driver. Records every device context it was handed
// and whether that context was alive then, so a test can check afterwards
// that each one has been deleted.
class StagedCaps {
public:
    explicit StagedCaps(std::map<int, int> fixed, bool fail = false) : fixed_(std::move(fixed)), fail_(fail) {
        current_ = this;
        set_win32_caps_reader(&read);
    }
    ~StagedCaps() {
        set_win32_caps_reader(nullptr);
        current_ = nullptr;
    }
    StagedCaps(const StagedCaps&) = delete;
    StagedCaps& operator=(const StagedCaps&) = delete;

    struct Seen {
        HDC dc;
        bool alive;  // a live device context when it was read
    };
    const std::vector<Seen>& seen() const { return seen_; }

private:
    static int read(void* dc, int index) {
        StagedCaps& self = *current_;
        const HDC hdc = static_cast<HDC>(dc);
        self.seen_.push_back({hdc, GetObjectType(hdc) == OBJ_DC});
        if (self.fail_) throw std::runtime_error("the driver failed to report its capabilities");
        if (auto it = self.fixed_.find(index); it != self.fixed_.end()) return it->second;
        return GetDeviceCaps(hdc, index);
    }

    static inline StagedCaps* current_ = nullptr;
    std::map<int, int> fixed_;
    bool fail_;
    std::vector<Seen> seen_;
};

}  // namespace pw::wintest
