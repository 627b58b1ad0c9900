/*
 * Builds the inversion scene from its featured spec alone: the shader, a cyber-plant sprite
 * entering from the right at phase 7, and three lines set to the left. Each frame runs parts.Frame
 * and then composites the text and the sprite.
 */
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"DID I", L"MENTION", L"TEXTMODE?"};

const SpriteSpec kSprite[] = {{.image = "cyberplant0.png",
                               .place = SpritePlace::Right,
                               .entry = SpriteEntry::FromRight,
                               .phase = 7.0f}};

// No text style is given here, so the text uses the spec's default style, set on the left.
const FeaturedSpec kSpec{
    .shader = shadertoy::inversion,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 2),
    .text = {.lines = kLines, .lineCount = 3, .textRight = false, .gap = 0.0071f},
};

}  // namespace

InversionScene::InversionScene() : parts(kSpec) {}

void InversionScene::InitScene() {
    parts.Init(*this);
}

void InversionScene::Render(float t) {
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
