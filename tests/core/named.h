#pragma once
// Settings by the names the window shows, so that tables of cases read as a
// seller would set them. A name outside the tables throws, failing the test.

#include <string_view>

#include "settings.h"

namespace pw::testing {

inline PageChoice page_named(std::string_view name) { return PageChoice::named(name).value(); }
inline Rotation turn_named(std::string_view name) { return from_screen<Rotation>(name).value(); }
inline Tiling tiling_named(std::string_view name) { return Tiling::named(name).value(); }

}  // namespace pw::testing
