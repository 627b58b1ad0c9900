#include <algorithm>
#include <cmath>

#include "music/music.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

constexpr double kPitchWindow = 10.971428571428572;
constexpr float kLookBack = 30.0f;   // seconds: the newest note this old still colours the light
constexpr float kFlashDecay = 0.3f;  // seconds: a new note's flash dies away

// One hand: its height and top-left corner as fractions of the frame, its
// opacity, when it starts to rise (seconds) and the phase of its float.
constexpr SpriteSpec Hand(float height, float x, float y, float opacity, float start, float phase) {
    return {.image = "hand0.png",
            .place = SpritePlace::At,
            .placeX = x,
            .placeY = y,
            .heightFactor = height,
            .entry = SpriteEntry::FromBelow,
            .slide = SpriteSlide::PastEdge,
            .start = start,
            .phase = phase,
            .opacity = opacity};
}

// Two beats apart, the largest first.
const SpriteSpec kHands[] = {
    Hand(0.38f, 0.01f, 0.658f, 0.42f, 2.0571430f, 0.9f),
    Hand(0.54f, 0.40f, 0.498f, 0.55f, 1.3714286f, 4.7f),
    Hand(0.80f, 0.23f, 0.238f, 0.82f, 0.6857143f, 2.1f),
    Hand(1.0f, 0.017857144f, 0.0f, 1.0f, 0.0f, 6.3f),
};

const FeaturedSpec kSpec{
    .shader = shadertoy::conduit,
    .sprites = kHands,
    .fx = SceneFx(FxScan, 0),
};

}  // namespace

ConduitScene::ConduitScene() : parts(kSpec) {
    strips.kind = MusicKind::Serum32;
    strips.horizontal = true;
}

void ConduitScene::InitScene() {
    parts.Init(*this);
    stripsLayer.Resize(dotW, dotH);
}

void ConduitScene::FeedLight(float t) {
    float* params = parts.shader->params;
    std::fill(params, params + 4, 0.0f);
    const double now = double(t) + showStart;
    MusicEvent newest;
    if (!MusicLoaded() || MusicRecent(MusicKind::Serum32, now, kLookBack, &newest, 1) != 1) return;
    int lo = 0, hi = 1;
    ScenePitchRange(MusicKind::Serum32, showStart, showStart + kPitchWindow, lo, hi);
    const float u =
        std::clamp(float(double(newest.pitch) - lo) / float(double(hi) - lo), 0.0f, 1.0f);
    const float o = 1.0f + 0.7f * std::exp(-float(now - newest.time) / kFlashDecay);
    params[0] = (0.12f + 0.43f * u) * o;
    params[1] = (0.35f + 0.65f * u) * o;
    params[2] = o;
    params[3] = 1.0f;
}

void ConduitScene::Render(float t) {
    FeedLight(t);
    parts.Frame(*this, t);
    strips.Draw(stripsLayer, dotW, dotH, showStart, double(t) + showStart);
    parts.Composite(*this, {&stripsLayer, &parts.sprites[0].layer, &parts.sprites[1].layer,
                            &parts.sprites[2].layer, &parts.sprites[3].layer});
}
