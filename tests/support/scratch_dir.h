#pragma once
// A folder of a test's own under the system's temporary folder, removed with
// the object, whatever the test left in it (a folder made read-only
// included).

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "pdf_builder.h"

namespace pw::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "pw-test") {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder itself.
    const std::filesystem::path& path() const { return root_; }
    // The path of `name` in the folder.
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    std::string operator/(const std::string& name) const { return path(name); }
    // Writes `bytes` as `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        fixture::write_file(path(name), bytes);
        return path(name);
    }
    // Saves `pdf` as `name` in the folder; returns its path.
    std::string save(const std::string& name, const fixture::PdfBuilder& pdf) const {
        pdf.save(path(name));
        return path(name);
    }

private:
    std::filesystem::path root_;
};

}  // namespace pw::test
