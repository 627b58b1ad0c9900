// The loading screen's artwork: any bytes parse into lines and tanks that lie
// inside the artwork, and the screen draws them (or the plain bar) at any
// terminal size. The first two bytes choose the size, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loader/loader.h"

namespace {

void CheckTanks(const LoadArt& art) {
    for (const LoadTank& t : art.tanks) {
        if (t.col < 0 || t.row < 0 || t.width < 1 || t.height < 1) __builtin_trap();
        if (t.col + t.width > art.width || t.row + t.height > art.height) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int columns = data[0] % 200;
    const int rows = data[1] % 80;
    const LoadArt art =
        ParseProgressArt(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
    CheckTanks(art);
    LoadScreen screen(art, (data[1] & 0x80) != 0);
    std::string frame;
    for (int step = 0; step <= 4; ++step) {
        screen.Frame(columns, rows, float(step) / 4.0f, "Preloading", step, 4, 1.0f, 0.05f, frame);
    }
    return 0;
}
