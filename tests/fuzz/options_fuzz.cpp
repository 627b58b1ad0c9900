// The command line: any words (the input split at NUL bytes) parse into
// options, and the mode chosen meets its own conditions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Caps argv at 64 entries, the program name included.
constexpr size_t kMaxWords = 64;

// Traps when the chosen mode lacks what it relies on: a snapshot directory and grid for Snapshot,
// positive sizes, grid, fps and dot size for HeadlessRender, an export file for Export.
void CheckMode(const Options& opt, RunMode mode) {
    const bool grid = opt.gridCols > 0 && opt.gridRows > 0;
    switch (mode) {
        case RunMode::Snapshot:
            if (!opt.snapDir || !grid) __builtin_trap();
            break;
        case RunMode::HeadlessRender:
            if (opt.outW <= 0 || opt.outH <= 0 || !grid || opt.fps <= 0 || opt.dotPx <= 0) {
                __builtin_trap();
            }
            break;
        case RunMode::Export:
            if (!opt.exportFile) __builtin_trap();
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"txm"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < kMaxWords; ++i) {
        // Each NUL ends a word, so two NULs in a row give an empty word.
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    // A last word with no NUL after it is kept as well.
    if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    // argv ends in a null pointer like a C main's; its strings belong to words, which outlives the
    // call.
    argv.push_back(nullptr);
    const Options opt = ParseOptions(int(words.size()), argv.data());
    CheckMode(opt, ChooseRunMode(opt));
    return 0;
}
