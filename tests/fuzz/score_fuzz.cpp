// The soundtrack generator's score reader: any file either loads or fails
// with one "file:line: what is wrong" message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Score score;
    std::string error;
    const bool ok = LoadScore(FuzzInputFile("fuzz.score", data, size), score, error);
    if (ok != error.empty()) __builtin_trap();
    if (!ok) return 0;
    for (const Section& section : score.sections) {
        for (const Play& play : section.plays) {
            if (play.pattern < 0 || size_t(play.pattern) >= score.patterns.size()) __builtin_trap();
        }
    }
    return 0;
}
