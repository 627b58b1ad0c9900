#include <algorithm>
#include <cmath>
#include <numeric>

#include "music/music.h"
#include "scenes/cellsurf_detail.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"
#include "shader/volume.h"

namespace {

const wchar_t* const kLines[] = {L"SKIN", L"ON", L"STEEL"};

// The text keeps to the left part of the screen, whatever the picture.
const TeletypeStyle kTypeStyle = [] {
    TeletypeStyle s;
    s.left = 0.021428572f;
    s.right = 0.66071427f;
    return s;
}();

// The picture's visible corner sits just past the frame's bottom-right
// corner; the float brings it into view.
const SpriteSpec kSprite[] = {{.image = "cybergirl.png",
                               .place = SpritePlace::PastCorner,
                               .placeX = 0.045f,
                               .placeY = 0.055f,
                               .entry = SpriteEntry::FromBelow,
                               .slide = SpriteSlide::DrawnSize,
                               .phase = 4.2f}};

const FeaturedSpec kSpec{
    .shader = shadertoy::cellsurf,
    .sprites = kSprite,
    .fx = SceneFx(FxScan, 1),
    .text = {.lines = kLines, .lineCount = 3, .style = kTypeStyle, .fixedColumn = true},
};

constexpr int kKnurls = 42;  // one per coarse seed
constexpr int kMusicFlag = 44;
constexpr int kNotePulse = 45;
constexpr int kNotes = 24;             // recent lead notes considered
constexpr float kKnurlWindow = 2.25f;  // seconds a lit cell lasts at most
constexpr float kKnurlDecay = 0.45f;
constexpr float kPulseWindow = 1.5f;
constexpr float kPulseDecay = 0.3f;
constexpr int kFacing = 12;      // the cells most facing the camera take the notes
constexpr float kChord = 0.01f;  // seconds: notes this close sound together

// The object-space direction that faced the camera at scene time e: the
// camera's place then, turned as the object was turned. The spin phase is
// taken at twice the shader's wobble rate.
glm::vec3 FacingAt(float e) {
    const float g = 1.5f * e - 0.5f * std::sin(6.2831853f * 2.9166667f * e) / 18.325958f;
    const glm::vec3 camera(3.35f * std::sin(0.22f * g), 0.35f * std::sin(0.045f * e) + 0.3f,
                           -3.35f * std::cos(0.22f * g));
    return glm::normalize(shadertoy::cellsurf_ns::objectRotation(camera, 0.17f * e, 0.11f * g));
}

// The seed a note lights: one of the twelve cells most facing the camera
// when it sounded, chosen by its time and its rank within a chord.
int KnurlSeed(float e, int rank) {
    const std::vector<glm::vec3>& seeds = VolumeSeeds(false);
    const glm::vec3 J = FacingAt(e);
    int order[kKnurls];
    std::iota(order, order + kKnurls, 0);
    std::stable_sort(order, order + kKnurls, [&](int a, int b) {
        return glm::dot(seeds[size_t(a)], J) > glm::dot(seeds[size_t(b)], J);
    });
    const float turn = std::floor(std::abs(13.7f * e));
    const int pick = std::isfinite(turn) ? int(std::fmod(turn, float(kFacing))) : 0;
    return order[(pick + 4 * rank) % kFacing];
}

}  // namespace

CellsurfScene::CellsurfScene() : parts(kSpec) {}

void CellsurfScene::InitScene() {
    parts.Init(*this);
}

void CellsurfScene::Prewarm() {
    VolumeInit();
}

void CellsurfScene::FeedKnurls(float t) {
    float* params = parts.shader->params;
    std::fill(params, params + 48, 0.0f);
    if (!MusicLoaded()) return;
    const double now = double(t) + showStart;
    MusicEvent events[kNotes];
    const int n = MusicRecent(MusicKind::Note, now, kKnurlWindow, events, kNotes);
    for (int i = 0; i < n; ++i) {
        const float e = float(events[i].time - showStart);
        const float age = t - e;
        if (!(age >= 0.0f)) continue;
        int rank = 0;
        for (int j = 0; j < n; ++j) {
            rank += j != i && std::abs(events[j].time - events[i].time) < kChord &&
                    events[j].pitch < events[i].pitch;
        }
        const int seed = KnurlSeed(e, rank);
        const float v = 0.99f * std::exp(-age / kKnurlDecay);
        const float colourClass = events[i].tag == 0 || events[i].tag == 7 ? 1.0f : 0.0f;
        if (v > glm::fract(params[seed])) params[seed] = colourClass + v;
    }
    params[kMusicFlag] = 1.0f;
    MusicEvent newest;
    if (MusicRecent(MusicKind::Note, now, kPulseWindow, &newest, 1) == 1) {
        params[kNotePulse] = std::exp(-float(now - newest.time) / kPulseDecay);
    }
}

void CellsurfScene::Render(float t) {
    FeedKnurls(t);
    parts.Frame(*this, t);
    parts.Composite(*this, {&parts.text.composite, &parts.sprites[0].layer});
}
