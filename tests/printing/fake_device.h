#pragma once
// A print device and backend for tests: records every call the job makes
// (in order), every sheet drawn (box, bitmap size, checksum, and the pixels of
// small bitmaps), and can be told to refuse or throw at any step.

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "print_device.h"
#include "printers.h"

namespace pw {
// Readable boxes in test failures.
inline void PrintTo(const Box& b, std::ostream* os) {
    *os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ")";
}
}  // namespace pw

namespace pw::test {

// FNV-1a over every pixel of the bitmap, row by row (the stride's slack
// left out), so bitmaps with the same pixels match whatever their strides.
inline std::uint64_t checksum(const BitmapView& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.rgb + std::size_t(y) * std::size_t(image.stride);
        for (int i = 0; i < image.width * 3; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

struct DrawnSheet {
    Box box;
    int width = 0;
    int height = 0;
    std::uint64_t checksum = 0;        // over every pixel, row by row
    std::vector<std::uint8_t> pixels;  // tightly packed RGB; only when small
};

// What the device saw; shared so it outlives the device the job destroys.
struct DeviceLog {
    std::vector<std::string> calls;  // "open:NAME", "caps:8", "start_doc:NAME", "start_page", "draw",
                                     // "end_page", "end_doc", "abort_doc", "release"
    std::vector<DrawnSheet> sheets;
    int opened = 0;
    int released = 0;
    int jobs_started = 0;  // start_doc calls that succeeded

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
    std::string last() const { return calls.empty() ? std::string() : calls.back(); }
};

// How the device behaves.
struct DeviceScript {
    bool open_ok = true;
    std::vector<std::string> offline;  // printers that cannot be opened
    // A fine printer by default, for which a job draws at the resolution it
    // is asked for; printers of 300 dpi or less get their own (print_job.h).
    std::map<int, int> caps = {{HORZRES, 1200}, {VERTRES, 1800}, {LOGPIXELSX, 600}, {LOGPIXELSY, 600}};
    int start_doc_result = 7;
    bool end_doc_ok = true;
    // Throws std::runtime_error(throw_message) on the throw_at_nth call named throw_at ("draw", "caps", ...).
    std::string throw_at;
    int throw_at_nth = 1;
    std::string throw_message = "device failure";
    // Answers false on the refuse_at_nth call named refuse_at ("start_page", "draw" or "end_page"), as a
    // spooler that gives up mid-job does; a refused draw records no sheet.
    std::string refuse_at;
    int refuse_at_nth = 1;
    // Keep a copy of the pixels of bitmaps up to this many pixels.
    std::int64_t keep_pixels_up_to = 1 << 20;
};

class FakeDevice final : public PrintDevice {
public:
    FakeDevice(std::shared_ptr<DeviceLog> log, DeviceScript script)
        : log_(std::move(log)), script_(std::move(script)) {}

    bool open(const std::string& printer) override {
        note("open:" + printer);
        const bool ok = script_.open_ok &&
                        std::find(script_.offline.begin(), script_.offline.end(), printer) == script_.offline.end();
        if (ok) ++log_->opened;
        return ok;
    }
    int caps(int index) override {
        note("caps:" + std::to_string(index));
        const auto it = script_.caps.find(index);
        return it == script_.caps.end() ? 0 : it->second;
    }
    int start_doc(const std::string& doc_name) override {
        note("start_doc:" + doc_name);
        if (script_.start_doc_result > 0) ++log_->jobs_started;
        return script_.start_doc_result;
    }
    bool start_page() override {
        note("start_page");
        return !refused("start_page");
    }
    bool draw_bitmap(const BitmapView& image, const Box& box) override {
        note("draw");
        if (refused("draw")) return false;
        DrawnSheet s;
        s.box = box;
        s.width = image.width;
        s.height = image.height;
        if (std::int64_t(image.width) * image.height <= script_.keep_pixels_up_to)
            for (int y = 0; y < image.height; ++y) {
                const std::uint8_t* row = image.rgb + std::size_t(y) * std::size_t(image.stride);
                s.pixels.insert(s.pixels.end(), row, row + image.width * 3);
            }
        s.checksum = checksum(image);
        log_->sheets.push_back(std::move(s));
        return true;
    }
    bool end_page() override {
        note("end_page");
        return !refused("end_page");
    }
    bool end_doc() override {
        note("end_doc");
        return script_.end_doc_ok;
    }
    void abort_doc() noexcept override { log_->calls.push_back("abort_doc"); }
    void release() noexcept override {
        log_->calls.push_back("release");
        ++log_->released;
    }

private:
    void note(const std::string& call) {
        log_->calls.push_back(call);
        const std::string name = call.substr(0, call.find(':'));
        if (name == script_.throw_at && ++seen_ == script_.throw_at_nth)
            throw std::runtime_error(script_.throw_message);
    }
    bool refused(const std::string& name) {
        return name == script_.refuse_at && ++refusals_seen_ == script_.refuse_at_nth;
    }

    std::shared_ptr<DeviceLog> log_;
    DeviceScript script_;
    int seen_ = 0;
    int refusals_seen_ = 0;
};

class FakeBackend final : public PrintBackend {
public:
    std::vector<std::string> printers;
    std::string default_name;
    bool enumerate_throws = false;
    DeviceScript script;
    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();

    std::string name() const override { return "fake"; }
    std::vector<std::string> enumerate_printers() override {
        if (enumerate_throws) throw std::runtime_error("spooler gone");
        return printers;
    }
    std::string default_printer() override { return default_name; }
    std::unique_ptr<PrintDevice> new_device() override { return std::make_unique<FakeDevice>(log, script); }
};

}  // namespace pw::test
