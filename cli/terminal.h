#pragma once
// The command line's progress line on stderr: drawn in place on a terminal,
// where a person is watching; left out, or written a line a step, when stderr
// goes to a log.

#include <string>

namespace pw::cli {

// Whether stderr is a terminal.
bool stderr_is_terminal();

class ProgressLine {
public:
    // `in_logs`: also write each step as a line of its own when stderr is
    // not a terminal (a print job's sheets); otherwise say nothing there.
    explicit ProgressLine(bool in_logs = false);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const std::string& text);
    // Clears the line, so that what is printed next starts at the left.
    void clear();
    // Ends the line: on a terminal the last text stays, with a new line.
    void finish();

private:
    bool tty_;
    bool in_logs_;
    bool shown_ = false;
};

// "[########----------] " of `done` out of `total`, `width` characters
// between the brackets.
std::string bar(int done, int total, int width = 30);

}  // namespace pw::cli
