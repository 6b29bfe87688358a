#pragma once
// The path a file takes through the engine, from bytes in memory to the two
// saved outputs, for one page: open, analyse, crop into a labels and an
// invoices document, save both. Shared by the fuzzer and by the test that
// replays what the fuzzer once found.

#include <cstddef>
#include <cstdint>

namespace pw::fuzz {

enum class Outcome {
    refused,  // the engine said no with a pw::Error, as it does to a user
    split,    // both outputs were written
};

// Never lets a pw::Error out; anything else that escapes (another exception,
// a sanitizer report, a crash) is a finding. The settings vary with the
// input's length, so every run tries one of a few writer setups.
Outcome split_one_page(const std::uint8_t* data, std::size_t size);

}  // namespace pw::fuzz
