#pragma once

#include <cstddef>
#include <cstdint>

/** libFuzzer's entry point, which each fuzzer defines: one input, 0 to keep it, -1 to reject it. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
