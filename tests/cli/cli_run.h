#pragma once
// Runs the command line in-process with its output captured, as a user at a
// terminal would see it: exit code, stdout and stderr kept apart.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace pw::cli::test {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline Outcome run_cli(const Args& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = run(args);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {code, std::move(out), std::move(err)};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace pw::cli::test
