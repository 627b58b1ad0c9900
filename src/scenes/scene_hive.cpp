/*
 * Builds the hive scene from its featured spec and makes the plant sprite's zoom follow the music.
 * The sprite's scale callback, PlantScale, is asked for the zoom with the show start and the scene
 * time. It grows the plant with each tag-0 note played so far and adds a brief twitch as each note
 * begins.
 */
#include "music/music.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"

namespace {

const wchar_t* const kLines[] = {L"DIG", L"TILL IT", L"BLOOMS"};

constexpr float kGrowth = 0.05f;    // per tag-0 lead note since the scene began
constexpr float kBounceAge = 0.3f;  // seconds a note's twitch lasts
constexpr float kSwell = 0.08f;     // a tag-0 note's twitch
constexpr float kShrink = -0.04f;   // any other note's twitch

// The scale callback has the (showStart, t) signature, so it can reach the music without any scene
// state.
const SpriteSpec kSprite[] = {{.image = "plant2.png",
                               .place = SpritePlace::Left,
                               .entry = SpriteEntry::FromLeft,
                               .phase = 2.1f,
                               .scale = HiveScene::PlantScale}};

const FeaturedSpec kSpec{
    .shader = shadertoy::hive,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 2),
    .text = {.lines = kLines,
             .lineCount = 3,
             .textRight = true,
             .gap = 0.0393f,
             .style = kRightAlignedStyle},
};

}  // namespace

float HiveScene::PlantScale(double showStart, float t) {
    // Counts tag-0 notes from the scene start up to now; for example, 4 such notes give 1 + 0.05 ×
    // 4 = 1.2.
    float scale = 1.0f + kGrowth * float(MusicNoteCount(showStart, showStart + t, 0));
    const MusicNoteState note = MusicNoteAt(double(t) + showStart);
    // The twitch applies only while a valid note is younger than 0.3 s; an older note leaves just
    // the growth.
    if (note.valid && note.age < kBounceAge) {
        const float fade = 1.0f - note.age / kBounceAge;
        // The squared fade eases the twitch out. A tag-0 note 0.15 s old has fade 0.5, which adds
        // 0.08 × 0.25 = 0.02, so 1.2 becomes 1.22. Any other tag subtracts instead.
        scale += (note.tag != 0 ? kShrink : kSwell) * fade * fade;
    }
    return scale;
}

HiveScene::HiveScene() : parts(kSpec) {}

void HiveScene::InitScene() {
    parts.Init(*this);
}

void HiveScene::Render(float t) {
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
