#pragma once
// The program's version and the MuPDF it carries, for the --version output
// of both programs and the About box. MuPDF is linked statically, so the
// version it was built with is the one that runs.

#include <string>

namespace pw {

// The project version CMake's project() declares, e.g. "0.1.0".
const char* program_version();

// The MuPDF version built in, e.g. "1.21.1".
const char* mupdf_version();

// "PROGRAM VERSION" on the first line (the form package scripts read),
// then "MuPDF X.Y.Z"; every line ends in a newline.
std::string version_text(const std::string& program);

}  // namespace pw
