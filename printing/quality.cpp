/*
 * Reads the leading number of a quality choice, so "600 (max)" gives 600.
 */
#include "quality.h"

#include <sstream>

#include "base/text_util.h"

namespace pw {

const std::vector<std::string> DPI_CHOICES = {"150 (draft)", "200", "300 (recommended)", "400", "600 (max)"};

int dpi_value(std::string_view choice) {
    std::istringstream words{std::string(choice)};
    std::string first;
    if (!(words >> first)) return 300;
    const auto n = parse_whole_number(first);
    // Zero and negatives within these bounds pass through; print_pdf_on refuses them.
    if (!n || *n > 100000 || *n < -100000) return 300;
    return static_cast<int>(*n);
}

}  // namespace pw
