#pragma once
// Small PDFs on disk for the print tests (print_pdf takes a path).

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "pdf_builder.h"

namespace pw::test {

// A folder of its own under the system temp folder, removed with the object.
class PrintTempDir {
public:
    PrintTempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("pw-print-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~PrintTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrintTempDir(const PrintTempDir&) = delete;
    PrintTempDir& operator=(const PrintTempDir&) = delete;

    // Saves `pdf` as `name` in the folder; returns its path.
    std::string save(const std::string& name, const fixture::PdfBuilder& pdf) const {
        const std::string p = (path_ / name).string();
        pdf.save(p);
        return p;
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace pw::test
