#pragma once
// Print-quality choices offered by the print dialogs.

#include <string>
#include <string_view>
#include <vector>

namespace pw {

extern const std::vector<std::string> DPI_CHOICES;
inline const std::string DEFAULT_DPI = "300 (recommended)";

// Dots per inch of a quality choice: its first word as a whole number, else 300.
int dpi_value(std::string_view choice);

}  // namespace pw
