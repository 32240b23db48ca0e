// A libFuzzer program: FUZZ_ENTRY names the entry function of fuzz_entries.h
// that this target feeds (set by the build, one program per entry).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FUZZ_ENTRY(data, size);
}
