// Printing through the Windows print spooler and GDI, with no printing
// framework in between. Needs neither MuPDF nor Qt: the job logic hands us
// plain RGB bitmaps. CI cross-compiles this file with MinGW-w64 and runs it
// under Wine against the CUPS test queues (`make test-windows`).
//
// A device is a printer device context made with CreateDCW and no device
// mode, so the printer's default paper, orientation and resolution apply.
// Every page is one StretchDIBits of a top-down 24-bit DIB into its box.
// StartPage, StretchDIBits and EndPage are where a spooler that gives up
// mid-job (disk full, printer deleted, driver fault) says so; their results
// are handed to the job, which aborts the document.

#ifdef _WIN32

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print_device.h"
#include "printers.h"

// Our constants share their names with Win32 macros; take their values
// before <windows.h> turns the names into numbers.
namespace {
constexpr unsigned kEnumFlags = pw::PRINTER_ENUM_LOCAL | pw::PRINTER_ENUM_CONNECTIONS;
constexpr int kCaps[] = {pw::HORZRES, pw::VERTRES, pw::LOGPIXELSX, pw::LOGPIXELSY};
}  // namespace

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winspool.h>

static_assert(kEnumFlags == (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS));
static_assert(kCaps[0] == HORZRES && kCaps[1] == VERTRES && kCaps[2] == LOGPIXELSX && kCaps[3] == LOGPIXELSY);

namespace pw {
namespace {

std::atomic<Win32CapsReader> g_caps_reader{nullptr};

// The fault a test staged with set_win32_gdi_fault, if any.
struct GdiFault {
    Win32GdiCall call;
    int calls_left;  // this many more calls of `call` pass, then one fails
    int result;
};
// A Win32 lock rather than std::mutex: MinGW's win32 thread model has none.
SRWLOCK g_fault_lock = SRWLOCK_INIT;
std::optional<GdiFault> g_fault;

class FaultLock {
public:
    FaultLock() { AcquireSRWLockExclusive(&g_fault_lock); }
    ~FaultLock() { ReleaseSRWLockExclusive(&g_fault_lock); }
    FaultLock(const FaultLock&) = delete;
    FaultLock& operator=(const FaultLock&) = delete;
};

// The result to fail this call with instead of making it, when it is the
// staged one.
std::optional<int> staged_fault(Win32GdiCall call) {
    FaultLock lock;
    if (!g_fault || g_fault->call != call) return std::nullopt;
    if (g_fault->calls_left-- > 0) return std::nullopt;
    const int result = g_fault->result;
    g_fault.reset();
    return result;
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* wide) {
    if (!wide || !*wide) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));  // without the terminating null
    return out;
}

class GdiDevice final : public PrintDevice {
public:
    ~GdiDevice() override { release(); }

    bool open(const std::string& printer) override {
        const std::wstring name = widen(printer);
        // No output port and no device mode: the printer's defaults apply.
        dc_ = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
        return dc_ != nullptr;
    }

    int caps(int index) override {
        if (!dc_) return 0;
        if (const Win32CapsReader reader = g_caps_reader.load()) return reader(dc_, index);
        return GetDeviceCaps(dc_, index);
    }

    int start_doc(const std::string& doc_name) override {
        doc_name_ = widen(doc_name);
        DOCINFOW info{};
        info.cbSize = sizeof(DOCINFOW);
        info.lpszDocName = doc_name_.c_str();
        info.lpszOutput = nullptr;  // to the printer, not to a file
        info.lpszDatatype = nullptr;
        info.fwType = 0;
        return StartDocW(dc_, &info);
    }

    bool start_page() override {
        const std::optional<int> fault = staged_fault(Win32GdiCall::start_page);
        return (fault ? *fault : StartPage(dc_)) > 0;
    }

    bool draw_bitmap(const BitmapView& image, const Box& box) override {
        if (image.width <= 0 || image.height <= 0 || !image.rgb) return true;  // a blank sheet
        // A DIB wants B, G, R and rows padded to a multiple of 4 bytes; a
        // negative height makes it top-down, like the image.
        const std::size_t row_bytes = (std::size_t(image.width) * 3 + 3) & ~std::size_t(3);
        std::vector<std::uint8_t> bits(row_bytes * std::size_t(image.height), 0);
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* s = image.rgb + std::size_t(y) * std::size_t(image.stride);
            std::uint8_t* d = bits.data() + std::size_t(y) * row_bytes;
            for (int x = 0; x < image.width; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = image.width;
        bmi.bmiHeader.biHeight = -image.height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        bmi.bmiHeader.biCompression = BI_RGB;
        bmi.bmiHeader.biSizeImage = DWORD(bits.size());
        // HALFTONE averages when shrinking; it needs the brush origin reset.
        SetStretchBltMode(dc_, HALFTONE);
        SetBrushOrgEx(dc_, 0, 0, nullptr);
        const std::optional<int> fault = staged_fault(Win32GdiCall::stretch_dib_bits);
        const int lines = fault ? *fault
                                : StretchDIBits(dc_, box.x0, box.y0, box.width(), box.height(), 0, 0, image.width,
                                                image.height, bits.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
        // The scan lines copied, negative for mirrored output; 0 when
        // nothing was copied, GDI_ERROR when the driver gave up.
        return lines != 0 && lines != static_cast<int>(GDI_ERROR);
    }

    bool end_page() override {
        const std::optional<int> fault = staged_fault(Win32GdiCall::end_page);
        return (fault ? *fault : EndPage(dc_)) > 0;
    }

    bool end_doc() override { return EndDoc(dc_) > 0; }

    void abort_doc() noexcept override {
        if (dc_) AbortDoc(dc_);
    }

    void release() noexcept override {
        if (dc_) DeleteDC(dc_);
        dc_ = nullptr;
    }

private:
    HDC dc_ = nullptr;
    std::wstring doc_name_;
};

class Win32Backend final : public PrintBackend {
public:
    std::string name() const override { return "win32"; }

    std::vector<std::string> enumerate_printers() override {
        DWORD needed = 0, returned = 0;
        // Only asks for the size; the result of this call says nothing.
        EnumPrintersW(kEnumFlags, nullptr, 4, nullptr, 0, &needed, &returned);
        if (needed == 0) return {};
        std::vector<BYTE> buffer(needed, 0);
        if (!EnumPrintersW(kEnumFlags, nullptr, 4, buffer.data(), needed, &needed, &returned)) return {};
        const auto* entries = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
        std::vector<std::string> names;
        names.reserve(returned);
        for (DWORD i = 0; i < returned; ++i) names.push_back(narrow(entries[i].pPrinterName));
        return names;
    }

    std::string default_printer() override {
        DWORD length = 0;
        // Only asks for the length (terminating null included).
        GetDefaultPrinterW(nullptr, &length);
        std::vector<wchar_t> buffer(length ? length : 260, L'\0');
        DWORD size = DWORD(buffer.size());
        if (!GetDefaultPrinterW(buffer.data(), &size)) return {};
        buffer.back() = L'\0';
        return narrow(buffer.data());
    }

    std::unique_ptr<PrintDevice> new_device() override { return std::make_unique<GdiDevice>(); }
};

}  // namespace

std::unique_ptr<PrintBackend> make_win32_backend() { return std::make_unique<Win32Backend>(); }

void set_win32_caps_reader(Win32CapsReader reader) { g_caps_reader.store(reader); }

void set_win32_gdi_fault(Win32GdiCall call, int nth, int result) {
    FaultLock lock;
    if (nth > 0)
        g_fault = GdiFault{call, nth - 1, result};
    else
        g_fault.reset();
}

}  // namespace pw

#endif  // _WIN32
