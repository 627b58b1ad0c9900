/*
 * Builds the comb scene wholly from the featured template: a one-pass background whose buffer
 * feeds the shown image pass, one sprite sliding in from the right, and four lines of
 * right-aligned text with no cursor and mixed sizes. Render runs the template's frame, then
 * composites the text and the sprite over the background.
 */
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"DO NOT", L"RUDO", L"VARE", L"RADOZIZIZE"};
// One scale per line of kLines, in order: the second line is twice the size of the others.
constexpr float kLineScale[] = {0.5f, 1.0f, 0.5f, 0.5f};

// The path tracer refines its picture over frames in its own buffer, at
// half resolution; the image pass shows that buffer.
const PassDesc kCombPasses[] = {
    {shadertoy::comb_a, {kSourceNoise, kSourcePass1, kSourceNone, kSourceNone}}};
const MultiPassSpec kBackground{
    .passes = kCombPasses,
    .passCount = 1,
    .imagePass = {shadertoy::cave, {kSourcePass1, kSourceNone, kSourceNone, kSourceNone}},
    .downscale = 2,
};

const SpriteSpec kSprite[] = {{.image = "brain0.png",
                               .place = SpritePlace::Right,
                               .entry = SpriteEntry::FromRight,
                               .phase = 5.6f}};

const FeaturedSpec kSpec{
    .passes = &kBackground,
    .sprites = kSprite,
    .fx = SceneFx(FxNone, 0),
    .text = {.lines = kLines,
             .lineCount = 4,
             .textRight = false,
             .gap = 0.0143f,
             .style =
                 [] {
                     TeletypeStyle s = kRightAlignedStyle;
                     s.cursor = false;
                     s.lineScales = kLineScale;
                     return s;
                 }()},
};

}  // namespace

CombScene::CombScene() : parts(kSpec) {}

void CombScene::InitScene() {
    parts.Init(*this);
}

// Layers go bottom first, so the sprite covers the text where they overlap.
void CombScene::Render(float t) {
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
