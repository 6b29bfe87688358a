#pragma once
// The seam between the print job and a print system.
//
// `PrintDevice` is shaped after a GDI printer device context, the model every
// backend follows: open it for a printer, read its capabilities, start a
// document, draw one bitmap per page, then end or abort the document, and
// release the device. The job logic (print_job.cpp) is written once over it;
// the backends are the Win32 spooler (win32_backend.cpp), CUPS
// (cups_backend.cpp) and, in the tests, a fake that records every call.
//
// Failures: every step that can be refused says so in its result, as the GDI
// calls it is modelled on do (false, or a count of 0 or less), and the job
// turns that into the text a seller sees; only the job knows which printer
// and which sheet of how many, so the devices need not build messages. A
// device throws only for what is not the print system's answer (memory runs
// out, a test's staged fault); the job cleans up after that the same way.
//
// One backend is chosen the first time it is asked for and kept for the life
// of the process. Neither this header nor the backends need MuPDF or Qt.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {

// A rectangle in device pixels of the printable area: origin at its top-left
// corner, x to the right, y downwards; x1 and y1 exclusive.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    friend bool operator==(const Box&, const Box&) = default;
};

// An RGB bitmap the device only reads: 3 bytes a pixel (R, G, B), rows top
// to bottom, `stride` bytes from one row to the next.
struct BitmapView {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* rgb = nullptr;
};

class PrintDevice {
public:
    virtual ~PrintDevice() = default;

    // Opens the device for `printer` under its default settings. False when
    // the printer cannot be reached; nothing is then left to release.
    virtual bool open(const std::string& printer) = 0;
    // A capability by GDI index (HORZRES, VERTRES, LOGPIXELSX, LOGPIXELSY);
    // 0 for an index the device does not know.
    virtual int caps(int index) = 0;
    // Starts a job named `doc_name`; a result of 0 or less means refused.
    virtual int start_doc(const std::string& doc_name) = 0;
    // Starts a sheet; false when the print system refused it.
    [[nodiscard]] virtual bool start_page() = 0;
    // Draws the whole bitmap stretched to exactly fill `box`; false when the
    // print system refused it. A bitmap with no pixels leaves the sheet blank.
    [[nodiscard]] virtual bool draw_bitmap(const BitmapView& image, const Box& box) = 0;
    // Finishes the sheet; false when the print system refused it.
    [[nodiscard]] virtual bool end_page() = 0;
    // Hands the finished job to the printer; false when the print system
    // refused to take it.
    virtual bool end_doc() = 0;
    // Discards a started job so nothing of it reaches the paper.
    virtual void abort_doc() noexcept = 0;
    // Frees the device; the last call on an opened device.
    virtual void release() noexcept = 0;
};

class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // A short name for messages and tests ("win32", "cups").
    virtual std::string name() const = 0;
    // Printer names as the print system enumerates them, duplicates and
    // empty names included; list_printers() cleans them up. May throw.
    virtual std::vector<std::string> enumerate_printers() = 0;
    // The default printer's name, "" when none. May throw.
    virtual std::string default_printer() = 0;
    virtual std::unique_ptr<PrintDevice> new_device() = 0;
};

// The backend this system offers, read afresh: null when there is none or
// when PARCELWISE_PRINTING=off is set in the environment.
std::unique_ptr<PrintBackend> load_print_backend();

// The backend chosen at first use (null: printing unavailable), or the one a
// ScopedPrintBackend put in its place.
PrintBackend* print_backend();

// Replaces the process's backend while it lives (tests, and the command-line
// tests that print through a fake device). Not for concurrent use with jobs.
class ScopedPrintBackend {
public:
    explicit ScopedPrintBackend(PrintBackend* replacement);
    ~ScopedPrintBackend();
    ScopedPrintBackend(const ScopedPrintBackend&) = delete;
    ScopedPrintBackend& operator=(const ScopedPrintBackend&) = delete;

private:
    PrintBackend* previous_;
    bool previous_set_;
};

// Backends compiled into this build (see printing/CMakeLists.txt).
#ifdef _WIN32
std::unique_ptr<PrintBackend> make_win32_backend();
// For tests: the Win32 device reads its capabilities through `reader` (given
// the HDC as `dc`) instead of GetDeviceCaps, so a driver that reports 0 or a
// failing read can be staged on a real device context; null restores
// GetDeviceCaps.
using Win32CapsReader = int (*)(void* dc, int index);
void set_win32_caps_reader(Win32CapsReader reader);
// For tests: the nth call (1-based, counted from now) of `call` on any Win32
// device fails as a driver's would, returning `result` without reaching GDI
// (StartPage and EndPage fail with 0 or SP_ERROR, StretchDIBits with 0 or
// GDI_ERROR), so a spooler that gives up mid-job can be staged on a real
// device context. One fault at a time; nth 0 removes it.
enum class Win32GdiCall { start_page, stretch_dib_bits, end_page };
void set_win32_gdi_fault(Win32GdiCall call, int nth, int result = 0);
#endif
#ifdef PW_HAVE_CUPS
std::unique_ptr<PrintBackend> make_cups_backend();
#endif

}  // namespace pw
