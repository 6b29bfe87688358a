#pragma once
// Small text helpers shared by the engine, the printing code and the window.

#include <optional>
#include <string>
#include <string_view>

namespace pw {

// A whole decimal number with optional blanks around it and an optional
// leading sign ("  -90 ", "+450"); none for anything else ("90.0", "", "x").
std::optional<long long> parse_whole_number(std::string_view text);

// Rounds halves to even, as positions shown to the user are rounded.
long long round_half_even(double value);

// Lower-cases ASCII letters; other bytes (UTF-8 included) stay as they are.
std::string ascii_lower(std::string_view text);

// `text` without the spaces, tabs and line ends around it.
std::string_view trim_spaces(std::string_view text);

}  // namespace pw
