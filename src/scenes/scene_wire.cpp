/*
 * Shows the word one letter per beat, alternating between the left and right sides, over a centred
 * ear sprite that fades in. The letter is drawn from the font sheet into a text layer only when
 * the beat moves to a new letter. Each frame, that layer is filled with the material through the
 * teletype fill into a second layer, which is composited above the sprite.
 */
#include <cmath>

#include "scenes/scenes.h"
#include "scenes/shaders.h"
#include "text/font_sheet.h"

namespace {

constexpr wchar_t kWord[] = L"SIGNALON";
constexpr int kLetters = 8;
constexpr float kLetterHeight = 0.54642856f;   // of the frame height
constexpr float kLetterMargin = 0.019642858f;  // of the frame width

// One default style is shared by TeletypeFillInit and TeletypeShadeMask.
const TeletypeStyle kFillStyle{};

const SpriteSpec kSprite[] = {{.image = "ear.png",
                               .place = SpritePlace::Centred,
                               .heightFactor = 0.88f,
                               .entry = SpriteEntry::Fade,
                               .blend = LayerBlend::Add}};

const FeaturedSpec kSpec{
    .shader = shadertoy::wire,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 0),
    .text = {},  // the letters are drawn by the scene itself
};

}  // namespace

WireScene::WireScene() : parts(kSpec) {}

void WireScene::InitScene() {
    parts.Init(*this);
    textLayer.Resize(dotW, dotH);
    filled.Resize(dotW, dotH);
    // Reset to -1 so that the first Render after init always draws a letter, since i is never
    // negative.
    lastLetter = -1;
    TeletypeFillInit(dotW, dotH, kFillStyle);
    FontLoad(font, fontW, fontH);
}

void WireScene::BuildText(int i) {
    textLayer.Clear();
    const float side = kLetterHeight * float(dotH);
    const float margin = kLetterMargin * float(dotW);
    // Even letters sit at the left margin and odd ones at the right. With 200 × 100 dots, the side
    // is 54.64 and the margin 3.93, so letter 1 starts at x = 141.43 and y = 22.68.
    const float x = i % 2 == 0 ? margin : float(dotW) - side - margin;
    FontDraw(textLayer, font, fontW, fontH, kWord[i], x, (float(dotH) - side) / 2.0f, side);
}

void WireScene::Render(float t) {
    parts.Frame(*this, t);
    // One letter a beat, alternating sides.
    const double beats = std::floor(double(t) * 175.0 / 60.0);
    // The floored modulo keeps i in 0 to 7 even for negative t: t = 1.0 gives beat 2, 'G', and t =
    // −0.1 gives beat −1, which maps to 7, 'N'. A non-finite time falls back to letter 0.
    const int i = std::isfinite(beats) ? int(beats - 8.0 * std::floor(beats / 8.0)) : 0;
    // The text layer is rebuilt only when the letter changes, not on every frame.
    if (i != lastLetter) {
        BuildText(i);
        lastLetter = i;
    }
    // The mask is shaded on every frame with t, even while the letter stays the same.
    TeletypeShadeMask(filled, textLayer, dotW, dotH, t, kFillStyle);
    // The sprite comes first in the list, with the filled letter after it.
    parts.Composite(*this, {&parts.sprites[0].layer, &filled});
}
