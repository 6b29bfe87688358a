#pragma once
// Paths travel through the engine as UTF-8 text; std::filesystem on Windows
// would read a narrow string in the local code page instead.

#include <filesystem>
#include <string>

namespace pw {

inline std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string from_path(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Creates `dir` and its parents; fails with a sentence naming `shown`.
void make_folder(const std::filesystem::path& dir, const std::string& shown);

}  // namespace pw
