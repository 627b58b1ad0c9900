// Pictures: any file either fails to load or gives exactly w x h RGBA
// pixels, which then draw as a sprite does, at a height the screen gives and
// the width that keeps the picture's shape, at the sizes scenes use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_file.h"
#include "render/compositor.h"
#include "render/image.h"

namespace {

struct Size {
    int w, h;
};
constexpr Size kLayers[] = {{1, 1}, {32, 20}, {160, 90}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!LoadImageRgba(FuzzInputFile("picture", data, size), rgba, w, h)) return 0;
    if (w <= 0 || h <= 0 || rgba.size() != size_t(w) * size_t(h) * 4) __builtin_trap();
    for (const Size layerSize : kLayers) {
        Layer layer;
        layer.Resize(layerSize.w, layerSize.h);
        const float drawnH = float(layerSize.h) * 0.8f;
        const float drawnW = float(w) * drawnH / float(h);
        DrawRgbaScaled(layer, rgba.data(), w, h, 0, 0, w, h, float(layerSize.w) - drawnW,
                       (float(layerSize.h) - drawnH) / 2.0f, drawnW, drawnH);
        // A cut-out, as sprite sheets are drawn.
        DrawRgbaScaled(layer, rgba.data(), w, h, w / 3, h / 3, w - w / 3, h - h / 3, 0.0f, 0.0f,
                       float(layerSize.w), float(layerSize.h));
    }
    return 0;
}
