// The headless terminal: any byte stream, taken as one frame, updates the
// cell grid and comes out as one video frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "headless/headless.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A picture wider and taller than the dots, so the centring runs too.
    std::FILE* video = std::fopen("/dev/null", "wb");
    if (!video || !HeadlessBegin(12, 5, 2, 10, 50, 44, video, true)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeadlessWrite(reinterpret_cast<const char*>(data), size);
    if (HeadlessFailed()) __builtin_trap();
    return 0;
}
