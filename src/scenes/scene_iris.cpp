/*
 * Drives the iris shader from the Serum3 notes. Before each frame it writes up to twelve notes
 * that start within the next 3.43 s, the music flag, and the newest note of the last second into
 * the shader's parameters. Only then do parts.Frame and the composite run. A sprite that fades in
 * and the right-aligned text share one edge value for their placement and margin.
 */
#include <algorithm>

#include "music/music.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"STILL", L"IT", L"OPENS"};
constexpr float kEdge = 0.010714286f;  // of the width: the picture's place and the text margin
// Number of upcoming notes the parameters hold; twelve notes of four floats each fill params 0 to
// 47.
constexpr int kRings = 12;
constexpr float kLookAhead = 3.4285715f;  // seconds: a ring grows this long before its note
// Length in seconds of the span after showStart that is handed to ScenePitchRange.
constexpr double kPitchWindow = 10.971428871154785;

const SpriteSpec kSprite[] = {{.image = "plant1.png",
                               .place = SpritePlace::AtX,
                               .placeX = kEdge,
                               .entry = SpriteEntry::Fade}};

const FeaturedSpec kSpec{
    .shader = shadertoy::iris,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 0),
    .text = {.lines = kLines,
             .lineCount = 3,
             .textRight = true,
             .gap = 0.0321f,
             .margin = kEdge,
             .style = kRightAlignedStyle},
};

}  // namespace

IrisScene::IrisScene() : parts(kSpec) {}

void IrisScene::InitScene() {
    parts.Init(*this);
}

void IrisScene::FeedNotes(float t) {
    float* params = parts.shader->params;
    // The 56 cleared floats hold the twelve rings (0–47), the flag (48), three unused floats
    // (49–51) and the newest note (52–55).
    std::fill(params, params + 56, 0.0f);
    const double now = double(t) + showStart;
    int lo = 0, hi = 1;
    ScenePitchRange(MusicKind::Serum3, showStart, showStart + kPitchWindow, lo, hi);
    MusicEvent upcoming[kRings];
    // Returns at most kRings events that start between now and now + kLookAhead.
    const int n = MusicUpcoming(MusicKind::Serum3, now, kLookAhead, upcoming, kRings);
    for (int i = 0; i < n; ++i) {
        const MusicEvent& e = upcoming[i];
        // A ring's time is its note's start measured from the scene start, so it lies ahead of t.
        PutNote(params, 4 * i, float(e.time - showStart), e.pitch, lo, hi, e.velocity);
    }
    params[48] = MusicLoaded() ? 1.0f : 0.0f;
    MusicEvent recent;
    // The newest note is written only when one started in the last second; otherwise params 52 to
    // 55 stay zero.
    if (MusicRecent(MusicKind::Serum3, now, 1.0f, &recent, 1) == 1) {
        // Unlike the rings, this slot gets the note's age. A note at show time 20.0 with now at
        // 20.25 gives 0.25.
        PutNote(params, 52, float(now - recent.time), recent.pitch, lo, hi, recent.velocity);
    }
}

void IrisScene::Render(float t) {
    FeedNotes(t);
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
