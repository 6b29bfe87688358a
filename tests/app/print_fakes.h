#pragma once
// Printers for the print dialog tests: a print backend whose printers each
// have their own printable area and resolution, can go offline, and record
// every print job made on them (through the recording device of the
// printing tests). A gate can stop the worker inside a chosen sheet, so a
// test can look at a dialog while it is busy and press Stop there.
//
// Threads: printer_info runs on the UI thread while jobs run on a dialog's
// worker; every shared record here is behind one mutex, and each device
// records into a log of its own until it is released.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../printing/fake_device.h"
#include "print_device.h"
#include "printers.h"

namespace pw::app::testing {

// What one started job (one start_doc) did.
struct PrintedJob {
    std::string printer;
    std::vector<test::DrawnSheet> sheets;
    bool ended = false;    // handed to the printer
    bool aborted = false;  // discarded
};

class PrinterRoom final : public PrintBackend {
public:
    // A printer with a printable area of px x py device pixels at dpi.
    void add(const std::string& name, int px, int py, int dpi) {
        std::lock_guard lock(mutex_);
        printers_.push_back({name, px, py, dpi, true});
    }
    void set_online(const std::string& name, bool online) {
        std::lock_guard lock(mutex_);
        for (auto& p : printers_)
            if (p.name == name) p.online = online;
    }
    void set_default(const std::string& name) {
        std::lock_guard lock(mutex_);
        default_ = name;
    }

    // The n-th sheet drawn from now on (1-based, over all jobs) waits inside
    // the drawing call until release_gate().
    void hold_at_sheet(int n) {
        std::lock_guard lock(mutex_);
        hold_at_ = draws_ + n;
        held_ = false;
        gate_open_ = false;
    }
    // True once a worker waits at the gate.
    bool wait_until_held(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_; });
    }
    void release_gate() {
        std::lock_guard lock(mutex_);
        gate_open_ = true;
        changed_.notify_all();
    }

    std::vector<PrintedJob> jobs() const {
        std::lock_guard lock(mutex_);
        return jobs_;
    }
    // Device openings per printer name, also by printer_info.
    int opened(const std::string& name) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& o : openings_) n += o == name;
        return n;
    }
    // Device openings made on `thread`.
    int opened_on(std::thread::id thread) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& t : opening_threads_) n += t == thread;
        return n;
    }
    // While held, every device opening waits until let go (5 s at most), as
    // a printer that does not answer keeps its asker waiting.
    void hold_openings(bool held) {
        std::lock_guard lock(mutex_);
        openings_held_ = held;
        changed_.notify_all();
    }

    std::string name() const override { return "fake"; }
    std::vector<std::string> enumerate_printers() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& p : printers_) names.push_back(p.name);
        return names;
    }
    std::string default_printer() override {
        std::lock_guard lock(mutex_);
        return default_;
    }
    std::unique_ptr<PrintDevice> new_device() override { return std::make_unique<Device>(*this); }

private:
    struct Printer {
        std::string name;
        int px, py, dpi;
        bool online;
    };

    // Opens as the named printer: a recording device scripted with that
    // printer's capabilities, its log handed to the room when released.
    class Device final : public PrintDevice {
    public:
        explicit Device(PrinterRoom& room) : room_(room) {}
        bool open(const std::string& printer) override {
            test::DeviceScript script;
            {
                std::unique_lock lock(room_.mutex_);
                // Bounded, so that an asker on the UI thread fails its test
                // rather than hanging it.
                room_.changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !room_.openings_held_; });
                room_.openings_.push_back(printer);
                room_.opening_threads_.push_back(std::this_thread::get_id());
                const Printer* found = nullptr;
                for (const auto& p : room_.printers_)
                    if (p.name == printer && p.online) found = &p;
                if (!found) return false;
                script.caps = {
                    {HORZRES, found->px}, {VERTRES, found->py}, {LOGPIXELSX, found->dpi}, {LOGPIXELSY, found->dpi}};
                script.keep_pixels_up_to = 0;
            }
            printer_ = printer;
            inner_ = std::make_unique<test::FakeDevice>(log_, script);
            return inner_->open(printer);
        }
        int caps(int index) override { return inner_->caps(index); }
        int start_doc(const std::string& doc_name) override { return inner_->start_doc(doc_name); }
        bool start_page() override { return inner_->start_page(); }
        bool draw_bitmap(const BitmapView& image, const Box& box) override {
            room_.at_gate();
            return inner_->draw_bitmap(image, box);
        }
        bool end_page() override { return inner_->end_page(); }
        bool end_doc() override { return inner_->end_doc(); }
        void abort_doc() noexcept override { inner_->abort_doc(); }
        void release() noexcept override {
            if (!inner_) return;
            inner_->release();
            if (log_->jobs_started == 0) return;
            PrintedJob job{printer_, log_->sheets, log_->count("end_doc") > 0, log_->count("abort_doc") > 0};
            std::lock_guard lock(room_.mutex_);
            room_.jobs_.push_back(std::move(job));
        }

    private:
        PrinterRoom& room_;
        std::string printer_;
        std::shared_ptr<test::DeviceLog> log_ = std::make_shared<test::DeviceLog>();
        std::unique_ptr<test::FakeDevice> inner_;
    };

    void at_gate() {
        std::unique_lock lock(mutex_);
        if (++draws_ != hold_at_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return gate_open_; });
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Printer> printers_;
    std::string default_;
    std::vector<PrintedJob> jobs_;
    std::vector<std::string> openings_;
    std::vector<std::thread::id> opening_threads_;
    bool openings_held_ = false;
    int draws_ = 0;
    int hold_at_ = -1;
    bool held_ = false;
    bool gate_open_ = true;
};

}  // namespace pw::app::testing
