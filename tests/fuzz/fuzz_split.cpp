// libFuzzer entry: every input goes through open, analysis, the crop writers
// and the save of one page (see split_one.h).
#include <cstddef>
#include <cstdint>

#include "split_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pw::fuzz::split_one_page(data, size);
    return 0;
}
