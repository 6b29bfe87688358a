#pragma once
// The one exception type of the engine, the printing code and the command
// line. Its text is a complete sentence that can be shown to a seller
// unchanged: it names the file where one is known. Its code says what kind
// of failure it is, for whoever must act on that (the command line's exit
// code); nobody parses the text.

#include <stdexcept>
#include <string>

namespace pw {

enum class ErrorCode {
    Failed,     // anything else
    Open,       // a file could not be opened: missing, a folder, empty, locked by a password
    Damaged,    // a file opened but its content could not be read
    Write,      // an output or a folder could not be written
    Print,      // a printer or the spooler failed
    Usage,      // the command was asked for something it cannot do as asked
    Cancelled,  // the user stopped the work
};

class Error : public std::runtime_error {
public:
    // `message` is the whole user-facing text; `file` is kept for callers that
    // want to know which file failed (it is already part of the message).
    explicit Error(const std::string& message, std::string file = {}, ErrorCode code = ErrorCode::Failed)
        : std::runtime_error(message), file_(std::move(file)), reason_(message), code_(code) {}

    // "FILE: reason", the form used for every failure tied to one file.
    static Error in_file(const std::string& file, const std::string& reason, ErrorCode code = ErrorCode::Failed) {
        Error e(file.empty() ? reason : file + ": " + reason, file, code);
        e.reason_ = reason;
        return e;
    }

    const std::string& file() const { return file_; }
    // The text without the file in front, where it was made with in_file;
    // otherwise the whole text.
    const std::string& reason() const { return reason_; }
    ErrorCode code() const { return code_; }

private:
    std::string file_;
    std::string reason_;
    ErrorCode code_;
};

}  // namespace pw
