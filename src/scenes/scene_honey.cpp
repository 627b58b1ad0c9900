/*
 * Fills the honey shader's parameters with the Serum3 notes of the last 3.6 s before each frame,
 * up to six at a time. Each note takes four floats, and a flag after them tells whether the music
 * is loaded. The pitch range used to place the notes comes from a fixed span at the scene's start.
 */
#include <algorithm>

#include "music/music.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"NOTHING", L"GETS PAST", L"THE EYE"};
constexpr int kPlates = 6;          // notes the shader can show at once
constexpr float kPlateLife = 3.6f;  // seconds a note's plate lasts
// Length in seconds of the span after showStart that is handed to ScenePitchRange.
constexpr double kPitchWindow = 10.971428571428572;
// Parameter index that holds 1 when the music is loaded and 0 when it is not; it sits just past
// the six 4-float plates.
constexpr int kMusicFlag = 24;

const SpriteSpec kSprite[] = {{.image = "eye0.png",
                               .place = SpritePlace::Right,
                               .entry = SpriteEntry::FromRight,
                               .phase = 3.5f}};

const FeaturedSpec kSpec{
    .shader = shadertoy::honey,
    .channelImage = "eye0.png",
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 3),
    .text = {.lines = kLines, .lineCount = 3, .textRight = false, .gap = 0.025f},
};

}  // namespace

HoneyScene::HoneyScene() : parts(kSpec) {}

void HoneyScene::InitScene() {
    parts.Init(*this);
}

void HoneyScene::FeedNotes(float t) {
    float* params = parts.shader->params;
    // Clearing params 0 to 27 leaves every unused plate at zero, so a plate from an earlier frame
    // cannot linger.
    std::fill(params, params + 28, 0.0f);
    int lo = 0, hi = 1;
    // lo and hi start at 0 and 1 and are passed by reference; PutNote then receives them with
    // every pitch.
    ScenePitchRange(MusicKind::Serum3, showStart, showStart + kPitchWindow, lo, hi);
    MusicEvent recent[kPlates];
    // MusicRecent writes at most kPlates events and returns how many, so n stays between 0 and 6.
    const int n =
        MusicRecent(MusicKind::Serum3, double(t) + showStart, kPlateLife, recent, kPlates);
    for (int i = 0; i < n; ++i) {
        const MusicEvent& e = recent[i];
        // Plate i fills params[4i] to params[4i+3], so the sixth plate ends at 23. Its time is
        // measured from the scene start, on the same scale as t.
        PutNote(params, 4 * i, float(e.time - showStart), e.pitch, lo, hi, e.velocity);
    }
    params[kMusicFlag] = MusicLoaded() ? 1.0f : 0.0f;
}

void HoneyScene::Render(float t) {
    // The parameters are filled before parts.Frame runs for the same t.
    FeedNotes(t);
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
