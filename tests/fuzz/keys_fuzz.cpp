// Terminal input: any bytes decode into keys, every call takes at least one
// byte, and the key kinds follow their bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pending(reinterpret_cast<const char*>(data), size);
    KeyEvent ev;
    size_t before = pending.size();
    while (DecodeKey(pending, ev)) {
        if (pending.size() >= before) __builtin_trap();
        const bool quit = ev.code == 3 || ev.code == 27;
        if ((ev.kind == KeyKind::Quit) != quit) __builtin_trap();
        if ((ev.kind == KeyKind::Skip) != (ev.code == ' ')) __builtin_trap();
        before = pending.size();
    }
    if (!pending.empty()) __builtin_trap();
    return 0;
}
