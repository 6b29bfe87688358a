#pragma once
// Pieces of JSON output: strings and numbers written the same way by every
// command.

#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"

namespace pw::cli {

// A JSON string literal, quotes included. Control characters are escaped;
// bytes that are not valid UTF-8 (file names can hold any) become U+FFFD so
// the output stays valid JSON.
std::string json_string(std::string_view text);

// A number rounded to 1/1000 point without trailing zeros ("387.32", "1",
// "-20"); null for a value that is not finite.
std::string json_number(double value);

// [x0, y0, x1, y1], or null when absent.
std::string json_rect(const std::optional<Rect>& r);

}  // namespace pw::cli
