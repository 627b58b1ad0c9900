// The featured scenes through their grid configuration and frames, with the
// real data directory (sprites, font sheet, material) next to the tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "headless/headless.h"
#include "music/music.h"
#include "render/overlay_fx.h"
#include "scenes/scenes.h"
#include "support/child.h"

namespace {

// Where the letter of the wire scene stands: the share of its ink in the
// left half of the text layer.
float InkOnTheLeft(const WireScene& s) {
    double left = 0, all = 0;
    for (int y = 0; y < s.dotH; ++y) {
        for (int x = 0; x < s.dotW; ++x) {
            const double a = s.textLayer.pixels[size_t(y * s.dotW + x)].a;
            all += a;
            if (x < s.dotW / 2) left += a;
        }
    }
    return all > 0 ? float(left / all) : -1.0f;
}

}  // namespace

TEST(FeaturedScenes, SlidingSpritesEnterFromOffScreenAndRest) {
    OrbScene orb;
    ConfigureGrid(orb, 60, 17, true);
    ASSERT_FALSE(orb.parts.images[0].rgba.empty()) << "the sprite comes from the data directory";
    float ox = 0, oy = 0;
    OverlayFloat(0.0f, 0.7f, orb.dotW, orb.dotH, ox, oy);
    orb.Render(0.0f);
    EXPECT_FLOAT_EQ(orb.parts.sprites[0].layer.offsetX, orb.parts.sprites[0].slide + ox);
    EXPECT_FLOAT_EQ(orb.parts.sprites[0].layer.offsetY, oy);
    // Out of sight: the drawn picture starts right of the screen.
    EXPECT_GE(orb.parts.sprites[0].drawnX + orb.parts.sprites[0].layer.offsetX, float(orb.dotW));
    for (float t : {kEntrySeconds, 5.0f}) {
        orb.Render(t);
        OverlayFloat(t, 0.7f, orb.dotW, orb.dotH, ox, oy);
        EXPECT_FLOAT_EQ(orb.parts.sprites[0].layer.offsetX, ox) << t;
        EXPECT_FLOAT_EQ(orb.parts.sprites[0].layer.offsetY, oy) << t;
    }
}

// A featured scene over a flat background whose sprites draw a picture the
// test puts in place of the image file.
struct TestScene : Scene {
    explicit TestScene(const FeaturedSpec& spec) : parts(spec) {}
    void InitScene() override { parts.Init(*this); }
    void Render(float t) override { parts.Frame(*this, t); }
    FeaturedParts parts;
};

void FlatGrey(glm::vec4& c, glm::vec2, const ShaderCtx&) {
    c = glm::vec4(0.2f);
}

// 20 x 40 pixels, opaque in columns 0..14 and rows 0..29, faint elsewhere
// (alpha 8, not counted as visible).
SpriteImage TestPicture() {
    SpriteImage image;
    image.w = 20;
    image.h = 40;
    image.rgba.assign(size_t(image.w * image.h * 4), 0);
    for (int y = 0; y < image.h; ++y) {
        for (int x = 0; x < image.w; ++x) {
            uint8_t* p = &image.rgba[size_t(4 * (y * image.w + x))];
            p[0] = p[1] = p[2] = 200;
            p[3] = x < 15 && y < 30 ? 255 : 8;
        }
    }
    return image;
}

TEST(FeaturedTemplate, PlacesSlidesAndEntersEachKindOfSprite) {
    // A grid of 60 x 17 cells: 120 x 68 dots. The picture is drawn 68 dots
    // high (times the height factor), 34 wide; the float reaches 1.2 dots
    // across and 1.224 down.
    struct Case {
        const char* name;
        SpriteSpec sprite;
        float x, y, w, h, slide;
    };
    const Case cases[] = {
        {"right", {.place = SpritePlace::Right}, 120 - 34 - 120 / 56.0f, 0, 34, 68, 37.342857f},
        {"left",
         {.place = SpritePlace::Left, .entry = SpriteEntry::FromLeft},
         120 / 56.0f,
         0,
         34,
         68,
         37.342857f},
        {"centred fade",
         {.place = SpritePlace::Centred, .heightFactor = 0.5f, .entry = SpriteEntry::Fade},
         51.5f,
         17,
         17,
         34,
         0},
        {"at x", {.place = SpritePlace::AtX, .placeX = 0.25f}, 30, 0, 34, 68, 91.2f},
        {"hand",
         {.place = SpritePlace::At,
          .placeX = 0.4f,
          .placeY = 0.5f,
          .heightFactor = 0.5f,
          .entry = SpriteEntry::FromBelow,
          .slide = SpriteSlide::PastEdge,
          .start = 1.3714286f},
         48,
         34,
         17,
         34,
         34},
        {"past corner",
         {.place = SpritePlace::PastCorner,
          .placeX = 0.045f,
          .placeY = 0.055f,
          .entry = SpriteEntry::FromBelow,
          .slide = SpriteSlide::DrawnSize},
         // Visible columns 0..14 of 20, rows 0..29 of 40.
         120 + 1.2f + 5.4f - 34 * 15 / 20.0f,
         68 + 1.224f + 3.74f - 68 * 30 / 40.0f,
         34,
         68,
         68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeaturedSpec spec{.shader = FlatGrey, .sprites = {&c.sprite, 1}};
        TestScene s(spec);
        s.parts.images[0] = TestPicture();
        ConfigureGrid(s, 60, 17, true);
        const FeaturedSprite& sprite = s.parts.sprites[0];
        EXPECT_NEAR(sprite.drawnX, c.x, 1e-4f);
        EXPECT_NEAR(sprite.drawnY, c.y, 1e-4f);
        EXPECT_NEAR(sprite.drawnW, c.w, 1e-4f);
        EXPECT_NEAR(sprite.drawnH, c.h, 1e-4f);
        EXPECT_NEAR(sprite.slide, c.slide, 1e-4f);

        // Before and at its start the sprite is off by the whole slide, from
        // start + two bars on it rests; the float applies throughout.
        const float start = c.sprite.start;
        for (float t : {start - 1.0f, start, start + kEntrySeconds / 2, start + kEntrySeconds}) {
            s.Render(t);
            float ox = 0, oy = 0;
            OverlayFloat(t, c.sprite.phase, s.dotW, s.dotH, ox, oy);
            const float left = t <= start ? 1.0f : t >= start + kEntrySeconds ? 0.0f : 0.5f;
            const float off = left * c.slide;
            switch (c.sprite.entry) {
                case SpriteEntry::FromRight:
                    EXPECT_NEAR(sprite.layer.offsetX, ox + off, 1e-4f) << t;
                    break;
                case SpriteEntry::FromLeft:
                    EXPECT_NEAR(sprite.layer.offsetX, ox - off, 1e-4f) << t;
                    break;
                case SpriteEntry::FromBelow:
                    EXPECT_NEAR(sprite.layer.offsetY, oy + off, 1e-4f) << t;
                    break;
                case SpriteEntry::Fade:
                    EXPECT_NEAR(sprite.layer.opacity, 1.0f - left, 1e-6f) << t;
                    break;
            }
        }
    }
}

TEST(FeaturedTemplate, PastTheCornerTheVisiblePartReachesBeyondTheFrame) {
    const SpriteSpec sprite{.place = SpritePlace::PastCorner,
                            .placeX = 0.045f,
                            .placeY = 0.055f,
                            .entry = SpriteEntry::FromBelow,
                            .slide = SpriteSlide::DrawnSize};
    const FeaturedSpec spec{.shader = FlatGrey, .sprites = {&sprite, 1}};
    TestScene s(spec);
    s.parts.images[0] = TestPicture();
    ConfigureGrid(s, 60, 17, true);
    // The opaque part ends beyond the bottom-right corner (by more than the
    // float can bring back): only its upper left part is on screen.
    const Layer& layer = s.parts.sprites[0].layer;
    int lastX = -1, lastY = -1;
    for (int y = 0; y < s.dotH; ++y) {
        for (int x = 0; x < s.dotW; ++x) {
            if (layer.pixels[size_t(y * s.dotW + x)].a == 255) {
                lastX = std::max(lastX, x);
                lastY = std::max(lastY, y);
            }
        }
    }
    EXPECT_EQ(lastX, s.dotW - 1);
    EXPECT_EQ(lastY, s.dotH - 1);
}

TEST(FeaturedTemplate, SpritesOfOneFileShareItsPixelsAndMoveApart) {
    const SpriteSpec hands[] = {
        {.image = "hand0.png",
         .place = SpritePlace::At,
         .heightFactor = 1.0f,
         .entry = SpriteEntry::FromBelow,
         .slide = SpriteSlide::PastEdge,
         .phase = 6.3f},
        {.image = "hand0.png",
         .place = SpritePlace::At,
         .placeX = 0.4f,
         .placeY = 0.5f,
         .heightFactor = 0.54f,
         .entry = SpriteEntry::FromBelow,
         .slide = SpriteSlide::PastEdge,
         .start = 1.3714286f,
         .phase = 4.7f,
         .opacity = 0.55f},
    };
    const FeaturedSpec spec{.shader = FlatGrey, .sprites = hands};
    TestScene s(spec);
    ConfigureGrid(s, 60, 17, true);
    ASSERT_EQ(s.parts.images.size(), 1u);
    ASSERT_TRUE(s.parts.images[0].Present()) << "the hand comes from the data directory";
    EXPECT_EQ(s.parts.sprites[1].layer.opacity, 0.55f);
    EXPECT_FLOAT_EQ(s.parts.sprites[0].slide, 68.0f);
    EXPECT_FLOAT_EQ(s.parts.sprites[1].slide, 34.0f);
    s.Render(1.3f);  // the first hand is rising, the second waits
    float ox = 0, oy = 0;
    OverlayFloat(1.3f, 4.7f, s.dotW, s.dotH, ox, oy);
    EXPECT_FLOAT_EQ(s.parts.sprites[1].layer.offsetY, 34.0f + oy);
    EXPECT_LT(s.parts.sprites[0].layer.offsetY, 68.0f);
}

TEST(FeaturedTemplate, AMissingSpriteLeavesTheLayerEmptyAndTheTextTheWholeColumn) {
    static const wchar_t* const kLines[] = {L"NO", L"PICTURE"};
    const SpriteSpec sprite{.image = "no-such-sprite.png", .entry = SpriteEntry::FromRight};
    const FeaturedSpec spec{
        .shader = FlatGrey,
        .sprites = {&sprite, 1},
        .fx = SceneFx(FxWave, 0),
        .text = {.lines = kLines, .lineCount = 2, .textRight = false, .gap = 0.05f},
    };
    TestScene s(spec);
    ConfigureGrid(s, 40, 12, true);
    EXPECT_FALSE(s.parts.images[0].Present());
    EXPECT_EQ(s.parts.sprites[0].slide, 0.0f);
    for (const RgbaDot& d : s.parts.sprites[0].layer.pixels) EXPECT_EQ(d.a, 0);
    // The column runs from the left edge to the margin, no gap taken off.
    EXPECT_FLOAT_EQ(s.parts.text.style.left, 0.02142857f);
    EXPECT_FLOAT_EQ(s.parts.text.style.right, 1.0f - 1.0f / 56.0f);
    s.Render(5.0f);  // plays without its picture
    EXPECT_EQ(s.dots.size(), size_t(s.dotW * s.dotH));
}

TEST(FeaturedTemplate, AFixedColumnKeepsTheStyleAsItIs) {
    static const wchar_t* const kLines[] = {L"SKIN"};
    TeletypeStyle style;
    style.left = 0.021428572f;
    style.right = 0.66071427f;
    const SpriteSpec sprite{.image = "cybergirl.png"};
    const FeaturedSpec spec{
        .shader = FlatGrey,
        .sprites = {&sprite, 1},
        .text = {.lines = kLines, .lineCount = 1, .style = style, .fixedColumn = true},
    };
    TestScene s(spec);
    ConfigureGrid(s, 40, 12, true);
    EXPECT_EQ(s.parts.text.style.left, 0.021428572f);
    EXPECT_EQ(s.parts.text.style.right, 0.66071427f);
}

TEST(FeaturedTemplate, APassBackgroundRendersItsImagePassInFullDetail) {
    static const PassDesc kPasses[] = {
        {[](glm::vec4& c, glm::vec2, const ShaderCtx&) { c = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f); },
         {0, 0, 0, 0}}};
    static const MultiPassSpec kBackground{
        kPasses,
        1,
        // The image pass shows the buffer pass's output of this frame.
        {[](glm::vec4& c, glm::vec2 p, const ShaderCtx& ctx) {
             c = ctx.channel[0].sample(p / glm::vec2(ctx.resolution));
         },
         {1, 0, 0, 0}},
        2};
    const FeaturedSpec spec{.passes = &kBackground};
    TestScene s(spec);
    EXPECT_EQ(s.parts.shader, nullptr);
    ConfigureGrid(s, 20, 6, true);
    const uint8_t none[40 * 24] = {};
    s.SetDetail(4);  // ignored: passes always render every dot
    s.SetNeed(none);
    s.Render(1.0f);
    for (const RgbDot& d : s.dots) ASSERT_EQ(d, (RgbDot{0, 255, 0}));
}

TEST(FeaturedScenes, FadingSpritesAreHiddenFirstAndOpaqueAfterTheEntry) {
    WireScene wire;
    IrisScene iris;
    for (Scene* s : {static_cast<Scene*>(&wire), static_cast<Scene*>(&iris)}) {
        ConfigureGrid(*s, 40, 12, true);
        Layer& sprite = s == &wire ? wire.parts.sprites[0].layer : iris.parts.sprites[0].layer;
        s->Render(0.0f);
        EXPECT_EQ(sprite.opacity, 0.0f);
        s->Render(kEntrySeconds / 2);
        EXPECT_FLOAT_EQ(sprite.opacity, 0.5f);
        s->Render(kEntrySeconds);
        EXPECT_EQ(sprite.opacity, 1.0f);
        s->Render(9.0f);
        EXPECT_EQ(sprite.opacity, 1.0f);
    }
}

TEST(FeaturedScenes, WireSpellsSignalOnOneLetterABeat) {
    WireScene wire;
    ConfigureGrid(wire, 60, 17, true);
    ASSERT_FALSE(wire.font.empty()) << "the font sheet comes from the data directory";
    struct Case {
        float t;
        int letter;
        bool left;
    };
    const float beat = 60.0f / 175.0f;
    const Case cases[] = {{0.0f, 0, true},        {0.35f, 1, false},      {7.5f * beat, 7, false},
                          {8.5f * beat, 0, true}, {2.5f * beat, 2, true}, {-0.5f * beat, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        wire.Render(c.t);
        EXPECT_EQ(wire.lastLetter, c.letter);
        const float left = InkOnTheLeft(wire);
        EXPECT_TRUE(c.left ? left > 0.99f : left < 0.01f) << left;
    }
    // The letter is filled with the material wherever it has ink.
    size_t ink = 0, filled = 0;
    for (size_t i = 0; i < wire.textLayer.pixels.size(); ++i) {
        ink += wire.textLayer.pixels[i].a > 0;
        filled += wire.filled.pixels[i].a > 0;
    }
    EXPECT_GT(ink, 100u);
    EXPECT_EQ(filled, ink);
}

TEST(FeaturedScenes, GreetingsTakeTheShapeThatGivesLargerLetters) {
    struct Case {
        int cols, rows;
        bool tall;
    };
    for (Case c : {Case{40, 60, true}, Case{240, 30, false}}) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        OrbCellsScene s;
        ConfigureGrid(s, c.cols, c.rows, true);
        EXPECT_EQ(s.tall, c.tall);
        std::set<float> lines;
        for (const Teletype::Slot& slot : s.parts.text.slots) lines.insert(slot.y);
        EXPECT_EQ(lines.size(), c.tall ? 13u : 7u);
        EXPECT_EQ(s.parts.text.words.size(), 13u);  // the heading and twelve names
    }
}

TEST(FeaturedScenes, TheHeartBeatsEveryTwoBeats) {
    OrbCellsScene s;
    ConfigureGrid(s, 60, 17, true);
    struct Case {
        float t;
        float scale;
    };
    const Case cases[] = {{0.0f, 1.1f},
                          {kTwoBeats, 1.1f},
                          {kTwoBeats * 0.5f, 1.0f + 0.1f * std::exp(-3.5f)},
                          {kTwoBeats * 0.99f, 1.0f}};
    for (const Case& c : cases) {
        s.Render(c.t);
        EXPECT_NEAR(s.parts.sprites[0].layer.scale, c.scale, 1e-4f) << c.t;
    }
    EXPECT_FLOAT_EQ(s.parts.sprites[0].layer.pivotY, float(s.dotH) / 2.0f);
}

TEST(FeaturedScenes, IrisRingsFollowTheUpcomingPlucks) {
    TempDir tmp;
    WriteTextFile(tmp / "music.csv",
                  "serum3,11.0,0.1,60,127,0\n"
                  "serum3,12.0,0.1,72,64,0\n"
                  "serum3,13.0,0.1,66,127,0\n"
                  "serum3,30.0,0.1,50,127,0\n");
    ChildResult r = RunInChild([&] {
        HeadlessBegin(40, 12, 1, 30, 0, 0, nullptr, true);  // no lead: exact times
        if (!MusicLoad(tmp / "music.csv")) return 1;
        IrisScene s;
        ConfigureGrid(s, 40, 12, true);
        s.showStart = 10.0;
        s.FeedNotes(1.5f);  // song time 11.5: one pluck passed, two ahead
        const float* p = s.parts.shader->params;
        std::printf("%.3f %.3f %.0f %.3f|%.3f %.3f|%.0f|%.3f %.3f %.0f|%.0f", p[0], p[1], p[2],
                    p[3], p[4], p[5], p[8], p[52], p[53], p[54], p[48]);
        return 0;
    });
    ASSERT_TRUE(r.Exited(0));
    // Pitches 60..72 within the scene's window: 72 is 1, 66 is 0.5.
    EXPECT_EQ(r.out, "2.000 1.000 1 0.504|3.000 0.500|0|0.500 0.000 1|1");
}

TEST(FeaturedScenes, ThePlantGrowsWithEveryLeadNoteAndTwitches) {
    // The scene starts 10 s into the song. One tag-0 lead note before it,
    // ten in it from 10.5 to 12.75 s, then one of tag 1 at 14 s.
    std::string music = "note,9.0,0.1,60,100,0\n";
    for (int i = 0; i < 10; ++i)
        music += "note," + std::to_string(10.5 + 0.25 * i) + ",0.1,60,100,0\n";
    music += "note,14.0,0.1,62,100,1\n";
    TempDir tmp;
    WriteTextFile(tmp / "music.csv", music);
    ChildResult r = RunInChild([&] {
        HeadlessBegin(40, 12, 1, 30, 0, 0, nullptr, true);  // no lead: exact times
        if (!MusicLoad(tmp / "music.csv")) return 1;
        for (float t : {0.2f, 3.5f, 2.8f, 4.1f})
            std::printf("%.4f ", HiveScene::PlantScale(10.0, t));
        return 0;
    });
    ASSERT_TRUE(r.Exited(0));
    // Before any note of the scene; ten notes, the last long gone; ten, the
    // last 0.05 s old (+0.08 (5/6)^2); the tag-1 note 0.1 s old (-0.04 (2/3)^2).
    EXPECT_EQ(r.out, "1.0000 1.5000 1.5556 1.4822 ");
}

namespace {

// Runs body in a child with the music file of the given events loaded and
// no lead, so that queries see the exact times; the child's output is body's
// printout.
ChildResult WithMusic(const std::string& events, const std::function<void()>& body) {
    TempDir tmp;
    WriteTextFile(tmp / "music.csv", events);
    return RunInChild([&] {
        HeadlessBegin(40, 12, 1, 30, 0, 0, nullptr, true);
        if (!events.empty() && !MusicLoad(tmp / "music.csv")) return 1;
        body();
        return 0;
    });
}

std::string Params(const float* p, int from, int to) {
    std::string s;
    char buf[32];
    for (int i = from; i < to; ++i) {
        std::snprintf(buf, sizeof buf, "%s%.4g", i > from ? " " : "", double(p[i]));
        s += buf;
    }
    return s;
}

}  // namespace

TEST(FeaturedScenes, HoneyPlatesFollowThePlucksOfTheLastSeconds) {
    // The scene starts 10 s into the song; pitches 60..72 in its window.
    const std::string music =
        "serum3,8.5,0.1,66,127,0\n"  // 4 s old at 12.5: gone
        "serum3,11.0,0.1,60,127,0\n"
        "serum3,12.0,0.1,72,64,0\n"
        "serum3,13.0,0.1,66,127,0\n";  // still to come
    auto feed = [] {
        HoneyScene s;
        s.showStart = 10.0;
        std::fill(s.parts.shader->params, s.parts.shader->params + 64, 7.0f);
        s.FeedNotes(2.5f);
        std::printf("%s", Params(s.parts.shader->params, 0, 28).c_str());
    };
    const ChildResult with = WithMusic(music, feed), without = WithMusic("", feed);
    ASSERT_TRUE(with.Exited(0));
    ASSERT_TRUE(without.Exited(0));
    // Newest first: 12 s (pitch 72, velocity 64), then 11 s (pitch 60).
    EXPECT_EQ(with.out, "2 1 1 0.5039 1 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0");
    EXPECT_EQ(without.out, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST(FeaturedScenes, ConduitLightTakesTheColourOfTheNewestPadNote) {
    // The scene starts 10 s into the song; pitches 48..60 in its window.
    const std::string music =
        "serum32,11.0,0.5,48,100,0\n"
        "serum32,12.0,0.5,60,100,0\n"
        "serum32,20.0,0.5,55,100,0\n";
    auto feed = [] {
        ConduitScene s;
        s.showStart = 10.0;
        for (float t : {0.5f, 2.15f, 9.0f}) {
            s.FeedLight(t);
            std::printf("%s|", Params(s.parts.shader->params, 0, 4).c_str());
        }
    };
    const ChildResult with = WithMusic(music, feed), without = WithMusic("", feed);
    ASSERT_TRUE(with.Exited(0));
    ASSERT_TRUE(without.Exited(0));
    // Before any note: the shader's own light. At 12.15 s the top pitch,
    // 0.15 s old: o = 1 + 0.7 e^-0.5 = 1.42457, colour (0.55, 1, 1) o. At
    // 19 s the same note, long settled: o = 1.
    EXPECT_EQ(with.out, "0 0 0 0|0.7835 1.425 1.425 1|0.55 1 1 1|");
    EXPECT_EQ(without.out, "0 0 0 0|0 0 0 0|0 0 0 0|");
}

TEST(FeaturedScenes, ConduitHandsRiseTwoBeatsApartLargestFirst) {
    ConduitScene s;
    ConfigureGrid(s, 60, 17, true);  // 120 x 68 dots
    ASSERT_EQ(s.parts.sprites.size(), 4u);
    struct Hand {
        float top, opacity, start, phase;
    };
    const Hand hands[] = {{0.658f, 0.42f, 2.0571430f, 0.9f},
                          {0.498f, 0.55f, 1.3714286f, 4.7f},
                          {0.238f, 0.82f, 0.6857143f, 2.1f},
                          {0.0f, 1.0f, 0.0f, 6.3f}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const FeaturedSprite& hand = s.parts.sprites[size_t(k)];
        // Each rises from just below the frame to its place.
        EXPECT_NEAR(hand.slide, 68.0f * (1.0f - hands[k].top), 1e-3f);
        EXPECT_EQ(hand.layer.opacity, hands[k].opacity);
    }
    // Off by the whole slide until its start, half way one bar after it,
    // resting from start + two bars.
    for (float t : {0.0f, 0.5f, 1.3714286f, 2.0571430f, 3.0f, 4.1142858f, 4.8f, 9.0f}) {
        s.Render(t);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "t " << t << " hand " << k);
            const FeaturedSprite& hand = s.parts.sprites[size_t(k)];
            float ox = 0, oy = 0;
            OverlayFloat(t, hands[k].phase, s.dotW, s.dotH, ox, oy);
            const float u = std::clamp((t - hands[k].start) / kEntrySeconds, 0.0f, 1.0f);
            const float left = 1.0f - u * u * (3.0f - 2.0f * u);
            EXPECT_NEAR(hand.layer.offsetY, left * hand.slide + oy, 1e-3f);
            EXPECT_FLOAT_EQ(hand.layer.offsetX, ox);
            if (t <= hands[k].start) {
                EXPECT_NEAR(hand.layer.offsetY, hand.slide + oy, 1e-3f);
            }
            if (t >= hands[k].start + kEntrySeconds) {
                EXPECT_NEAR(hand.layer.offsetY, oy, 1e-3f);
            }
        }
    }
}

TEST(FeaturedScenes, CryoStripsFollowTheGridAndThePlucks) {
    // Three pitches in the scene's window, one sounding at 12 s.
    const std::string music =
        "serum3,11.0,0.1,60,127,0\n"
        "serum3,12.0,0.1,64,127,0\n"
        "serum3,13.0,0.1,67,127,0\n";
    const ChildResult r = WithMusic(music, [] {
        CryoScene s;
        s.showStart = 10.0;
        for (auto [cols, rows] : {std::pair{45, 12}, std::pair{30, 8}}) {
            ConfigureGrid(s, cols, rows, true);
            s.Render(2.0f);  // 12 s: the middle pitch flashes
            const Layer& l = s.stripsLayer;
            // The alpha along the top row: three lanes of dotW / 3.
            int lit = 0, flash = 0;
            for (int x = 0; x < l.width; ++x) {
                lit += l.pixels[size_t(x)].a > 0;
                flash += l.pixels[size_t(x)].a == 235;
            }
            std::printf("%dx%d %zu %d %d|", l.width, l.height, s.strips.pitches.size(), lit > 0,
                        flash > 0);
        }
    });
    ASSERT_TRUE(r.Exited(0)) << r.err;
    EXPECT_EQ(r.out, "90x48 3 1 1|60x32 3 1 1|");
}
