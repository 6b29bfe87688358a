/*
 * Draws progress on stderr by rewriting one terminal line, with shown_ recording whether there is
 * text that still has to be erased or ended.
 */
#include "terminal.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pw::cli {

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressLine::ProgressLine(bool in_logs) : tty_(stderr_is_terminal()), in_logs_(in_logs) {}

// Erases a line left by an early exit; after finish() shown_ is false, so the final text stays.
ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(const std::string& text) {
    if (tty_) {
        // Erasing to the end of the line keeps a shorter text from leaving the old one's tail.
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        shown_ = true;
    } else if (in_logs_) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void ProgressLine::clear() {
    if (tty_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
}

void ProgressLine::finish() {
    if (tty_ && shown_) std::fputc('\n', stderr);
    shown_ = false;
}

std::string bar(int done, int total, int width) {
    // 5 of 20 at width 30 gives 7 marks, rounded down; a total of 0 gives a full bar.
    const int filled = total > 0 ? std::min(width, std::max(0, done) * width / total) : width;
    std::string out;
    out.reserve(std::size_t(width) + 2);
    out += '[';
    out.append(std::size_t(filled), '#');
    out.append(std::size_t(width - filled), '-');
    out += ']';
    return out;
}

}  // namespace pw::cli
