#pragma once
// The one exception type of the engine. Its text is a complete sentence that
// can be shown to a seller unchanged: it names the file where one is known.

#include <stdexcept>
#include <string>

namespace pw {

class Error : public std::runtime_error {
public:
    // `message` is the whole user-facing text; `file` is kept for callers that
    // want to know which file failed (it is already part of the message).
    explicit Error(const std::string& message, std::string file = {})
        : std::runtime_error(message), file_(std::move(file)) {}

    // "FILE: reason", the form used for every failure tied to one file.
    static Error in_file(const std::string& file, const std::string& reason) {
        return Error(file.empty() ? reason : file + ": " + reason, file);
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

}  // namespace pw
