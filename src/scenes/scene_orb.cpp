/*
 * Builds the orb scene from its featured spec alone: the shader, a robot-head sprite entering from
 * the right and blended additively, and three lines set to the left. Each frame runs parts.Frame
 * and then composites the text and the sprite.
 */
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"FOCUS", L"THAT", L"LENS"};

// LayerBlend::Add adds the sprite to the picture instead of covering it.
const SpriteSpec kSprite[] = {{.image = "robothead0.png",
                               .place = SpritePlace::Right,
                               .entry = SpriteEntry::FromRight,
                               .phase = 0.7f,
                               .blend = LayerBlend::Add}};

const FeaturedSpec kSpec{
    .shader = shadertoy::orb,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 3),
    .text = {.lines = kLines, .lineCount = 3, .textRight = false, .gap = 0.0286f},
};

}  // namespace

OrbScene::OrbScene() : parts(kSpec) {}

void OrbScene::InitScene() {
    parts.Init(*this);
}

void OrbScene::Render(float t) {
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
