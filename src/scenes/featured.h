// The template of the show's featured scenes: a background scene (one shader,
// or a chain of passes) paints the picture; sprites drawn once into
// full-frame layers slide or fade in beside it and float, bent by the scene's
// overlay effect every frame; a teletype types a few words into the free
// column. A scene describes its row with a FeaturedSpec and owns a
// FeaturedParts that does the rest; its own Render adds its music-driven
// parameters and extras and composites its layers.
//
// Dots: 2 x 4 per cell, row-major, y down. Times: scene seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "music/music.h"
#include "render/compositor.h"
#include "render/overlay_fx.h"
#include "shader/shader_multipass.h"
#include "shader/shader_scene.h"
#include "text/teletype.h"

// Two bars at 175 BPM: a sprite's entry takes this long.
constexpr float kEntrySeconds = 2.7428572f;
// Two beats at 175 BPM: the pulse of the scenes and their effects.
constexpr float kTwoBeats = 0.6857143f;

// Where a sprite is drawn. Its drawn height is the frame height times the
// spec's heightFactor, its width follows the image's aspect.
enum class SpritePlace {
    Right,    // right-aligned, a 56th of the width from the edge; centred vertically
    Left,     // left-aligned, a 56th of the width from the edge; centred vertically
    Centred,  // centred both ways
    AtX,      // left edge at placeX of the width; centred vertically
    At,       // top-left corner at placeX of the width, placeY of the height
    // The bottom-right corner of the image's visible part (alpha above 8)
    // placeX of the width and placeY of the height past the frame's
    // bottom-right corner, beyond the float's reach: the float brings it in.
    PastCorner,
};

enum class SpriteEntry { FromRight, FromLeft, FromBelow, Fade };

// How far a sliding sprite travels while it enters.
enum class SpriteSlide {
    OutOfReach,  // until the float cannot bring its near edge back on screen
    PastEdge,    // until its near edge sits on the frame's edge
    DrawnSize,   // its drawn width (from a side) or height (from below)
};

// A zoom about the centre of the drawn picture at scene time t, for a scene
// that starts showStart seconds into the soundtrack.
using SpriteScaleFn = float (*)(double showStart, float t);

struct SpriteSpec {
    const char* image = nullptr;  // file in the data directory, or null
    SpritePlace place = SpritePlace::Right;
    float placeX = 0;  // fractions of the width and height, by place
    float placeY = 0;
    float heightFactor = 1;  // of the full frame height
    SpriteEntry entry = SpriteEntry::FromRight;
    SpriteSlide slide = SpriteSlide::OutOfReach;
    float start = 0;  // seconds: the entry begins here
    float phase = 0;  // of the float
    float opacity = 1;
    LayerBlend blend = LayerBlend::Over;
    SpriteScaleFn scale = nullptr;  // null: no zoom
};

struct TextSpec {
    const wchar_t* const* lines = nullptr;
    int lineCount = 0;
    bool textRight = false;       // the text stands right of the first sprite
    float gap = 0;                // between sprite and text, fraction of the width
    float margin = 1.0f / 56.0f;  // from the screen edge, fraction of the width
    float aspectFactor = 1;       // the sprite's drawn width against its full height
    TeletypeStyle style = {};     // left and right come from the band...
    bool fixedColumn = false;     // ...unless the style's own are kept
};

// kFx of every scene: its mode and direction, the rest shared.
constexpr OverlayFx SceneFx(int32_t mode, int32_t direction) {
    return {mode, direction, kTwoBeats, 0.015f, 2.5f, {150, 250, 255, 255}};
}

// The default text style, right-aligned in its column.
inline constexpr TeletypeStyle kRightAlignedStyle = [] {
    TeletypeStyle s;
    s.alignRight = true;
    return s;
}();

// A background of passes instead of one shader.
struct MultiPassSpec {
    const PassDesc* passes;
    int passCount;
    PassDesc imagePass;
    int downscale;
};

struct FeaturedSpec {
    ShaderFn shader = nullptr;              // the background, with
    const char* channelImage = nullptr;     // its channel 0, or null;
    const MultiPassSpec* passes = nullptr;  // or else these passes
    std::span<const SpriteSpec> sprites = {};
    OverlayFx fx = {};
    TextSpec text = {};
};

// ---- Music into shader parameters ----

// The lowest and highest pitch of a track's events with song times in
// [start, end]; hi is lo + 1 when there is none or only one pitch, so that
// (pitch - lo) / (hi - lo) is always defined.
void ScenePitchRange(MusicKind kind, double start, double end, int& lo, int& hi);
// Writes one note into params[at .. at + 3]: its time, its pitch within
// [lo, hi] as 0..1, the active flag 1, its velocity.
void PutNote(float* params, int at, float time, int pitch, int lo, int hi, float velocity);

// ---- The template ----

// An RGBA picture as loaded; empty when its file is missing.
struct SpriteImage {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    bool Present() const { return !rgba.empty() && w > 0 && h > 0; }
};

// One sprite: its layer, the capture its effect redraws it from, and where
// it was drawn.
struct FeaturedSprite {
    explicit FeaturedSprite(const SpriteSpec& spec) : spec(spec) {}

    // Draws the image at its place into a fresh w x h layer, takes the
    // capture and the slide distance. A missing image leaves the layer clear
    // and the slide 0.
    void Init(const SpriteImage& image, int w, int h);
    // The overlay effect, the entry, the float and the zoom at scene time t.
    void Frame(const OverlayFx& fx, int w, int h, double showStart, float t);

    // Sets the drawn position for the drawn size already set.
    void Place(const SpriteImage& image, int w, int h);
    // How far the sprite travels while it enters, for where it was drawn.
    float SlideDistance(int w, int h) const;

    const SpriteSpec& spec;
    Layer layer;
    std::vector<RgbaDot> capture;  // the layer as drawn, the effect's source
    float slide = 0;               // dots the sprite travels while it enters
    float drawnX = 0, drawnY = 0, drawnW = 0, drawnH = 0;  // where it was drawn, dots
};

struct FeaturedParts {
    explicit FeaturedParts(const FeaturedSpec& spec);

    // Sizes everything for the owner's grid: the background, the sprites
    // drawn at their places with their captures and slides, the text laid out.
    void Init(const Scene& owner);
    // Init in its steps, for scenes that choose their text by its size.
    void InitPicture(const Scene& owner);
    TeletypeStyle TextStyle(const Scene& owner) const;
    // The frame up to the scene's extras: the background into the owner's
    // dots, the sprites' effects, entries, floats and zooms, the teletype.
    void Frame(Scene& owner, float t);
    // Blends layers over the owner's dots, the first at the bottom.
    void Composite(Scene& owner, std::initializer_list<const Layer*> layers) const;
    // A shader background renders cheaper or partly while half hidden; passes
    // always render in full.
    void SetDetail(int d);
    void SetNeed(const uint8_t* m);

    const FeaturedSpec& spec;
    std::unique_ptr<Scene> background;
    ShaderScene* shader = nullptr;    // the background when it is one shader, else null
    std::vector<SpriteImage> images;  // one per distinct file, in sprite order
    std::vector<int> imageOf;         // sprite k draws images[imageOf[k]]
    std::vector<FeaturedSprite> sprites;
    Teletype text;
};
