#pragma once
// The private CUPS test server (tests/printing/cups/start-cups.sh) as the
// end-to-end tests see it: where it listens, its jobs, where a file-backed
// queue writes what it prints, and the sheets in such an output. Shared by
// the printing tests and the print dialog tests.
#ifdef PW_HAVE_CUPS

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pdf/document.h"

namespace pw::test::cups {

inline const char* const THERMAL = "Thermal-4x6";
inline const char* const OFFICE = "Office-A4";

inline std::string server_dir() {
    const char* d = std::getenv("PW_CUPS_DIR");
    return d && *d ? d : "/tmp/parcelwise-cups";
}

// Points this process at the private server unless CUPS_SERVER says
// otherwise, also on a thread that has already asked libcups for a server.
inline void use_test_server() {
    const std::string sock = server_dir() + "/cups.sock";
    if (!std::getenv("CUPS_SERVER") && std::filesystem::exists(sock)) setenv("CUPS_SERVER", sock.c_str(), 1);
    cupsSetServer(nullptr);
}

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Why the test server cannot be used ("" when it can): both test queues
// must exist on the server this process talks to.
inline std::string missing_queues() {
    for (const char* q : {THERMAL, OFFICE}) {
        cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, q, nullptr);
        if (!d)
            return std::string("no test printer '") + q + "' on the print server at " + cupsServer() +
                   " (start the test server with tests/printing/cups/start-cups.sh; it listens on " + server_dir() +
                   "/cups.sock)";
        cupsFreeDests(1, d);
    }
    return {};
}

// Tests share the queues and their output files: one at a time, also across
// the processes ctest runs in parallel. Held while the object lives.
class QueueLock {
public:
    QueueLock() {
        fd_ = ::open((std::filesystem::temp_directory_path() / "parcelwise-cups-tests.lock").c_str(), O_CREAT | O_RDWR,
                     0666);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~QueueLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    int fd_ = -1;
};

struct Job {
    int id;
    std::string title;
    std::string dest;
    ipp_jstate_t state;
};

inline std::vector<Job> jobs_after(int last_id) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > last_id) out.push_back({jobs[i].id, jobs[i].title, jobs[i].dest, jobs[i].state});
    cupsFreeJobs(n, jobs);
    std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return out;
}

inline int last_job_id() {
    int last = 0;
    for (const auto& j : jobs_after(0)) last = std::max(last, j.id);
    return last;
}

// Waits until the job is over (completed, cancelled or aborted), at most 90 s.
inline Job wait_for(int id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (true) {
        for (const auto& j : jobs_after(id - 1))
            if (j.id == id && (j.state >= IPP_JSTATE_CANCELED || std::chrono::steady_clock::now() > deadline)) return j;
        if (std::chrono::steady_clock::now() > deadline) return {id, "", "", IPP_JSTATE_PENDING};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Where the queue's file device writes.
inline std::string output_of(const char* queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr);
    std::string uri;
    if (dest) {
        if (const char* u = cupsGetOption("device-uri", dest->num_options, dest->options)) uri = u;
        cupsFreeDests(1, dest);
    }
    if (uri.starts_with("file://")) return uri.substr(7);
    if (uri.starts_with("file:")) return uri.substr(5);
    return {};
}

struct Sheet {
    double w, h;
};

// The page sizes (points) of a printed output.
inline std::vector<Sheet> sheets_in(const std::string& path) {
    const Document doc = Document::open(path);
    std::vector<Sheet> out;
    for (int i = 0; i < doc.page_count(); ++i) {
        const Page page(doc, i);
        out.push_back({page.rect().width(), page.rect().height()});
    }
    return out;
}

}  // namespace pw::test::cups

#endif  // PW_HAVE_CUPS
