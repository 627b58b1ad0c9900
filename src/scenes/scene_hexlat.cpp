/*
 * Builds the hexlat scene from its featured spec alone: the shader, a hand sprite entering from
 * the left at phase 1.4, and three right-aligned lines. Each frame runs parts.Frame and then
 * composites the text and the sprite.
 */
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"POKE", L"IT", L"AWAKE"};

const SpriteSpec kSprite[] = {{.image = "hand1.png",
                               .place = SpritePlace::Left,
                               .entry = SpriteEntry::FromLeft,
                               .phase = 1.4f}};

// No channelImage is set, so the shader gets no image channel here, unlike scenes that name one.
const FeaturedSpec kSpec{
    .shader = shadertoy::hexlat,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 2),
    .text = {.lines = kLines,
             .lineCount = 3,
             .textRight = true,
             .gap = 0.0054f,
             .style = kRightAlignedStyle},
};

}  // namespace

HexlatScene::HexlatScene() : parts(kSpec) {}

void HexlatScene::InitScene() {
    parts.Init(*this);
}

void HexlatScene::Render(float t) {
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
