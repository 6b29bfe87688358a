#include "base/utf8_path.h"

#include <system_error>

#include "base/errors.h"

namespace pw {
namespace fs = std::filesystem;

void make_folder(const fs::path& dir, const std::string& shown) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (fs::is_directory(dir)) return;
    // "Not a directory" says little to a seller whose folder box names a file.
    std::error_code probe;
    const bool file_in_the_way = fs::exists(dir, probe);
    throw Error("The folder " + shown + " could not be created (" +
                    (file_in_the_way ? std::string("a file of that name is in the way")
                                     : (ec ? ec.message() : std::string("unknown reason"))) +
                    ")",
                shown, ErrorCode::Write);
}

}  // namespace pw
