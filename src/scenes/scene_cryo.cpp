/*
 * Builds the scene from one featured spec: the cryo shader with a material image, a horse sprite
 * entering from the left and three right-aligned lines of text. Between the shader frame and the
 * composite, each frame also draws the note strips into a layer of their own.
 */
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"RUN", L"FLAT", L"OUT"};

const SpriteSpec kSprite[] = {{.image = "horse0.png",
                               .place = SpritePlace::Left,
                               .entry = SpriteEntry::FromLeft,
                               .phase = 4.9f}};

const FeaturedSpec kSpec{
    .shader = shadertoy::cryo,
    .channelImage = "materials/ChristmasTreeOrnament019_256/ChristmasTreeOrnament019_256_Color.png",
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 1),
    .text = {.lines = kLines,
             .lineCount = 3,
             .textRight = true,
             .gap = 0.0643f,
             .style = kRightAlignedStyle},
};

}  // namespace

CryoScene::CryoScene() : parts(kSpec) {}

void CryoScene::InitScene() {
    parts.Init(*this);
    // The strips layer is sized to the same dotW × dotH that strips.Draw is given each frame.
    stripsLayer.Resize(dotW, dotH);
}

void CryoScene::Render(float t) {
    parts.Frame(*this, t);
    // Gets both the scene's start and the current absolute show time (scene time t plus
    // showStart).
    strips.Draw(stripsLayer, dotW, dotH, showStart, double(t) + showStart);
    // The strips layer goes in the list ahead of the text and the sprite.
    parts.Composite(*this, {&stripsLayer, &parts.text.composite, &parts.sprites[0].layer});
}
