/*
 * Builds and runs the featured-scene template. FeaturedParts creates the background (a pass chain,
 * or one ShaderScene kept in shader), one FeaturedSprite per spec with sprites of the same file
 * sharing one decoded image, and the teletype. Init must come before Frame: InitPicture loads each
 * distinct image once, and each sprite draws it, records its rectangle, captures the layer and
 * works out its slide; TextStyle then fits the text column beside the first sprite. Each Frame
 * renders the background into the owner's dots, then moves every sprite (effect, entry, float,
 * zoom) and advances the teletype; Composite blends the chosen layers afterwards.
 */
#include "scenes/featured.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "render/image.h"

namespace {

float Smoothstep01(float x) {
    const float e = std::clamp(x, 0.0f, 1.0f);
    return e * e * (3.0f - 2.0f * e);
}

// The lowest row and the rightmost column holding a pixel whose alpha
// exceeds 8; -1 for a picture without one.
void VisibleExtent(const SpriteImage& image, int& lastRow, int& lastCol) {
    // Rows go top down, so lastRow ends on the last row with a visible pixel, while lastCol is the
    // maximum over all rows; alpha is byte 3 of each 4-byte pixel.
    lastRow = -1, lastCol = -1;
    for (int y = 0; y < image.h; ++y) {
        // The offset is built in size_t so that large images do not overflow int.
        const uint8_t* row = image.rgba.data() + size_t(y) * size_t(image.w) * 4;
        for (int x = 0; x < image.w; ++x) {
            if (row[4 * x + 3] > 8) {
                lastRow = y;
                lastCol = std::max(lastCol, x);
            }
        }
    }
}

bool SameFile(const char* a, const char* b) {
    // A null name on either side counts as different, so sprites without an image each get their
    // own empty slot.
    return a && b && std::strcmp(a, b) == 0;
}

}  // namespace

void ScenePitchRange(MusicKind kind, double start, double end, int& lo, int& hi) {
    lo = 0, hi = 1;
    // When the lookup fails or yields a single pitch, lo is kept and hi becomes lo + 1; for pitch
    // 60 alone that is [60, 61]. Clamping lo keeps lo + 1 from overflowing.
    if (!MusicPitchRange(kind, start, end, lo, hi) || hi <= lo) {
        lo = std::min(lo, INT_MAX - 1);  // a range one step wide, even at the top
        hi = lo + 1;
    }
}

void PutNote(float* params, int at, float time, int pitch, int lo, int hi, float velocity) {
    params[at] = time;
    // Worked in double so that hi - lo cannot overflow; pitch 64 in [60, 68] gives 0.5. Pitches
    // outside the range are not clamped.
    params[at + 1] = float((double(pitch) - lo) / (double(hi) - lo));
    params[at + 2] = 1.0f;
    params[at + 3] = velocity;
}

void FeaturedSprite::Init(const SpriteImage& image, int w, int h) {
    // Everything is reset first, so re-initialising at a new size starts clean and a missing image
    // leaves a clear layer, a zero rectangle and no slide.
    layer.Resize(w, h);
    slide = 0;
    drawnX = drawnY = drawnW = drawnH = 0;
    if (image.Present()) {
        // The order matters: Place reads drawnW and drawnH, and SlideDistance reads the position
        // Place sets. A 400 x 800 image drawn 200 high comes out 100 wide.
        drawnH = OverlayArtHeight(w, h) * spec.heightFactor;
        drawnW = float(image.w) * drawnH / float(image.h);
        Place(image, w, h);
        DrawRgbaScaled(layer, image.rgba.data(), image.w, image.h, 0, 0, image.w, image.h, drawnX,
                       drawnY, drawnW, drawnH);
        slide = SlideDistance(w, h);
    }
    // Taken after drawing, so the overlay effect redraws from the undistorted sprite each frame.
    OverlayCapture(layer, w, h, capture);
    layer.blend = int32_t(spec.blend);
    layer.opacity = spec.opacity;
}

void FeaturedSprite::Place(const SpriteImage& image, int w, int h) {
    // The side margin, a 56th of the width: 10 dots at w = 560.
    const float edge = float(w) / 56.0f;
    float ax = 0, ay = 0;
    OverlayFloatAmp(w, h, ax, ay);
    // Vertical centring by default; At and PastCorner overwrite it.
    drawnY = (float(h) - drawnH) / 2.0f;
    switch (spec.place) {
        case SpritePlace::Right:
            drawnX = float(w) - drawnW - edge;
            break;
        case SpritePlace::Left:
            drawnX = edge;
            break;
        case SpritePlace::Centred:
            drawnX = (float(w) - drawnW) / 2.0f;
            break;
        case SpritePlace::AtX:
            drawnX = float(w) * spec.placeX;
            break;
        case SpritePlace::At:
            drawnX = float(w) * spec.placeX;
            drawnY = float(h) * spec.placeY;
            break;
        case SpritePlace::PastCorner: {
            int r = 0, c = 0;
            VisibleExtent(image, r, c);
            // Trace with w = 1000, ax = 20, placeX 0.045, drawnW 300, image.w 600, c = 499: drawnX
            // = 1000 + 20 + 45 - 250 = 815, so the visible right edge sits at 1065, just past what
            // the float can reach.
            drawnX =
                float(w) + ax + float(w) * spec.placeX - drawnW * float(c + 1) / float(image.w);
            drawnY =
                float(h) + ay + float(h) * spec.placeY - drawnH * float(r + 1) / float(image.h);
            break;
        }
    }
}

float FeaturedSprite::SlideDistance(int w, int h) const {
    if (spec.entry == SpriteEntry::Fade) return 0.0f;
    const bool across = spec.entry == SpriteEntry::FromRight || spec.entry == SpriteEntry::FromLeft;
    float ax = 0, ay = 0;
    OverlayFloatAmp(w, h, ax, ay);
    // Moving the sprite by toEdge puts its near edge on the frame edge: its left edge from the
    // right, its right edge from the left, its top from below.
    const float toEdge = spec.entry == SpriteEntry::FromRight  ? float(w) - drawnX
                         : spec.entry == SpriteEntry::FromLeft ? drawnX + drawnW
                                                               : float(h) - drawnY;
    switch (spec.slide) {
        case SpriteSlide::OutOfReach:
            // Adding the float's amplitude keeps the sprite off screen even at the float's largest
            // swing.
            return toEdge + (across ? ax : ay);
        case SpriteSlide::PastEdge:
            return toEdge;
        case SpriteSlide::DrawnSize:
            return across ? drawnW : drawnH;
    }
    return 0.0f;
}

void FeaturedSprite::Frame(const OverlayFx& fx, int w, int h, double showStart, float t) {
    ApplyOverlayFx(layer, capture, w, h, t, fx);
    // entered runs from 0 at spec.start to 1 one entry later and is negative before, so a waiting
    // sprite sits a full slide away or, under Fade, at opacity 0; halfway through the entry e =
    // 0.5.
    const float entered = (t - spec.start) / kEntrySeconds;
    const float e = Smoothstep01(entered);
    float ox = 0, oy = 0;
    OverlayFloat(t, spec.phase, w, h, ox, oy);
    // Reset from the float every frame, then the entry offset is added on top.
    layer.offsetX = ox;
    layer.offsetY = oy;
    switch (spec.entry) {
        case SpriteEntry::FromRight:
            layer.offsetX += (1.0f - e) * slide;
            break;
        case SpriteEntry::FromLeft:
            layer.offsetX -= (1.0f - e) * slide;
            break;
        case SpriteEntry::FromBelow:
            layer.offsetY += (1.0f - e) * slide;
            break;
        case SpriteEntry::Fade:
            // Fade ramps linearly, not through the smoothstep; the other entries keep the opacity
            // set in Init.
            layer.opacity = spec.opacity * std::clamp(entered, 0.0f, 1.0f);
            break;
    }
    if (spec.scale) {
        layer.scale = spec.scale(showStart, t);
        layer.pivotX = drawnX + drawnW / 2.0f;
        layer.pivotY = drawnY + drawnH / 2.0f;
    }
}

FeaturedParts::FeaturedParts(const FeaturedSpec& s) : spec(s) {
    // A pass chain wins over a shader; shader then stays null and SetDetail and SetNeed do
    // nothing.
    if (s.passes) {
        background = std::make_unique<MultiPassScene>(s.passes->passes, s.passes->passCount,
                                                      s.passes->imagePass, s.passes->downscale);
    } else {
        auto plain = std::make_unique<ShaderScene>(s.shader, 1, ShaderCh0::None, s.channelImage,
                                                   glm::vec2(0.0f, 0.0f));
        shader = plain.get();
        background = std::move(plain);
    }
    // Sprites that show the same file share one copy of its pixels.
    for (size_t k = 0; k < s.sprites.size(); ++k) {
        // Each sprite keeps a reference to its SpriteSpec, so the spec's sprite array must outlive
        // these parts.
        sprites.emplace_back(s.sprites[k]);
        size_t first = 0;
        while (first < k && !SameFile(s.sprites[first].image, s.sprites[k].image)) ++first;
        if (first == k) {
            imageOf.push_back(int(images.size()));
            images.emplace_back();
        } else {
            imageOf.push_back(imageOf[first]);
        }
    }
}

void FeaturedParts::Init(const Scene& owner) {
    InitPicture(owner);
    text.Init(owner.dotW, owner.dotH, spec.text.lines, spec.text.lineCount, TextStyle(owner));
}

void FeaturedParts::InitPicture(const Scene& owner) {
    ConfigureGrid(*background, owner.cols, owner.rows, owner.octants);
    for (size_t k = 0; k < sprites.size(); ++k) {
        SpriteImage& image = images[size_t(imageOf[k])];
        // Loaded only while the shared slot is empty, so one file is read once; a failed load
        // leaves it empty and the next sprite sharing it tries again.
        if (!image.Present() && spec.sprites[k].image) {
            LoadImageRgba(DataPath(spec.sprites[k].image), image.rgba, image.w, image.h);
        }
        sprites[k].Init(image, owner.dotW, owner.dotH);
    }
}

TeletypeStyle FeaturedParts::TextStyle(const Scene& owner) const {
    TeletypeStyle style = spec.text.style;
    if (spec.text.fixedColumn) return style;
    // Without a picture the column reaches from the margin alone.
    const bool present = !images.empty() && images[size_t(imageOf[0])].Present();
    float aspect = 0, gap = 0;
    if (present) {
        const SpriteImage& image = images[size_t(imageOf[0])];
        // An 800 x 1000 image with aspectFactor 1 gives 0.8.
        aspect = float(image.w) / float(image.h) * spec.text.aspectFactor;
        gap = spec.text.gap;
    }
    OverlayTextBand(owner.dotW, owner.dotH, spec.text.textRight,
                    float(owner.dotW) * spec.text.margin, aspect, gap, style.left, style.right);
    return style;
}

void FeaturedParts::Frame(Scene& owner, float t) {
    // A non-finite time falls back to 0, so it never reaches the shader or the entries.
    if (!std::isfinite(t)) t = 0.0f;
    background->Render(t);
    // The background's dots are copied only when the grid sizes match; otherwise the owner's dots
    // stay as they were.
    if (background->dots.size() == owner.dots.size()) owner.dots = background->dots;
    for (FeaturedSprite& sprite : sprites) {
        sprite.Frame(spec.fx, owner.dotW, owner.dotH, owner.showStart, t);
    }
    text.Update(t);
}

void FeaturedParts::Composite(Scene& owner, std::initializer_list<const Layer*> layers) const {
    CompositeLayers(layers.begin(), layers.size(), owner.dots, owner.dotW, owner.dotH);
}

void FeaturedParts::SetDetail(int d) {
    if (shader) shader->SetDetail(d);
}

void FeaturedParts::SetNeed(const uint8_t* m) {
    if (shader) shader->SetNeed(m);
}
