#pragma once
// Runs a piece of the program in a forked child, so that a crash, a hang or
// a runaway allocation shows up as a failed case instead of taking the whole
// test program down. The child's stdout and stderr are captured; its peak
// memory comes from wait4 and its wall time from the parent's clock.
//
// Fork from a test that runs no other threads: the child inherits only the
// forking thread, and a lock another thread held would stay held.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace pw::testing {

// Sanitizer runtimes reserve terabytes of address space and keep freed
// memory in quarantine, so neither an address-space cap nor peak memory
// means anything under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

struct IsolationLimits {
    std::chrono::milliseconds timeout{60'000};  // killed with SIGKILL after this
    // Address space the child may map, in MB (0: no cap; ignored under a
    // sanitizer). A regression then fails as a clean allocation error rather
    // than pushing the test machine into swap.
    long address_space_mb = 0;
};

struct Isolated {
    int code = -1;         // exit status when the child exited
    bool crashed = false;  // ended by a signal (not by the timeout)
    int signal = 0;
    bool hung = false;  // killed at the timeout
    long peak_kb = 0;
    double seconds = 0;
    std::string out;
    std::string err;
};

inline std::string read_whole_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `body` in a child; its return value is the exit code. `scratch_dir`
// receives the captured output files.
inline Isolated run_isolated(const std::function<int()>& body, const std::string& scratch_dir,
                             IsolationLimits limits = {}) {
    const std::string out_path = scratch_dir + "/child-stdout.txt", err_path = scratch_dir + "/child-stderr.txt";
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(out_path.c_str(), "w", stdout) || !std::freopen(err_path.c_str(), "w", stderr)) _exit(99);
        if (limits.address_space_mb > 0 && !UNDER_SANITIZER) {
            const rlim_t bytes = rlim_t(limits.address_space_mb) * 1024 * 1024;
            const rlimit cap{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(98);
        }
        int code = 97;
        try {
            code = body();
        } catch (...) {
            // An exception escaping the program's own handlers is a crash.
            std::fflush(stdout);
            std::fflush(stderr);
            std::abort();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    Isolated o;
    if (pid < 0) return o;
    int status = 0;
    rusage usage{};
    const auto deadline = start + limits.timeout;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            o.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.crashed = !o.hung && WIFSIGNALED(status);
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.peak_kb = usage.ru_maxrss;
    o.out = read_whole_file(out_path);
    o.err = read_whole_file(err_path);
    return o;
}

}  // namespace pw::testing
