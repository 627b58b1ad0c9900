// The cellsurf shader and its scene: the knurls the lead notes light, their
// colours in the picture, the sky, and where the cyber girl floats in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "music/music.h"
#include "render/overlay_fx.h"
#include "scenes/cellsurf_detail.h"
#include "scenes/scenes.h"
#include "scenes/shaders.h"
#include "shader/volume.h"
#include "support/child.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

constexpr int kKnurls = 42;

// The light the knurls add to a picture: the per-channel sum over the
// picture of (with - without) in linear light (before the pulse and the
// 0.4545 power), at 96 x 54 dots, leaving out dots that saturate.
glm::vec3 KnurlLight(float time, float knurl) {
    ShaderCtx plain = Ctx(time, 96, 54);
    plain.params[44] = 1.0f;  // music, no note pulse
    ShaderCtx lit = plain;
    for (int k = 0; k < kKnurls; ++k) lit.params[k] = knurl;
    const std::vector<glm::vec4> a = Shade(cellsurf, plain), b = Shade(cellsurf, lit);
    glm::vec3 sum(0.0f);
    for (size_t i = 0; i < a.size(); ++i) {
        if (glm::max(b[i].r, glm::max(b[i].g, b[i].b)) > 0.999f) continue;
        sum += glm::pow(glm::vec3(b[i]), glm::vec3(1.0f / 0.4545f)) -
               glm::pow(glm::vec3(a[i]), glm::vec3(1.0f / 0.4545f));
    }
    return sum;
}

}  // namespace

TEST(CellsurfShader, KnurlsLightCellsCyanOrDeepBlue) {
    // Every cell lit at intensity 0.5: class 1 adds (0.02, 0.92, 1) light,
    // class 0 (0.08, 0.38, 1); dimmed bodies take a little off every channel.
    const glm::vec3 cyan = KnurlLight(2.3f, 1.5f), blue = KnurlLight(2.3f, 0.5f);
    EXPECT_GT(cyan.b, 10.0f);
    EXPECT_NEAR(cyan.g / cyan.b, 0.92f, 0.1f);
    EXPECT_NEAR(blue.g / blue.b, 0.38f, 0.1f);
    EXPECT_LT(blue.r, 0.1f * blue.b);
    // A value of 1.005 is class 1 at an intensity below the threshold: dark.
    const glm::vec3 none = KnurlLight(2.3f, 1.005f);
    EXPECT_EQ(none, glm::vec3(0.0f));
}

TEST(CellsurfShader, MissesShowTheTurningSky) {
    // The camera's corners look past the sphere: their colour is the sky,
    // which moves even where the sphere is out of sight.
    for (float time : {1.0f, 7.0f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time, 96, 54);
        cellsurf_ns::_ctx = &ctx;
        glm::vec4 corner;
        cellsurf_ns::mainImage(corner, {0.5f, 0.5f});
        const float a = 0.22f * cellsurf_ns::spinAngle(time);
        const glm::vec3 ro(3.35f * std::sin(a), 0.35f * std::sin(0.045f * time) + 0.3f,
                           -3.35f * std::cos(a));
        const glm::vec3 f = glm::normalize(-ro);
        const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
        const glm::vec3 up = glm::cross(f, right);
        const glm::vec2 uv = (glm::vec2(0.5f, 0.5f) - 0.5f * glm::vec2(96, 54)) / 54.0f;
        const glm::vec3 rd = glm::normalize(uv.x * right + uv.y * up + 1.35f * f);
        const float B = time * 87.5f / 60.0f;
        const glm::vec3 sky =
            cellsurf_ns::sky(rd, time) * (1.0f + 0.16f * std::exp(-13.0f * glm::fract(B)));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(corner[c], std::pow(glm::clamp(sky[c], 0.0f, 1.0f), 0.4545f), 1e-6f);
        }
        // Dark blue between the fine cells' borders, cyan on them.
        EXPECT_LT(sky.r, 0.05f);
    }
    EXPECT_NE(cellsurf_ns::sky({0.6f, 0.0f, 0.8f}, 0.0f),
              cellsurf_ns::sky({0.6f, 0.0f, 0.8f}, 9.0f));
}

TEST(CellsurfShader, RaysClearOfTheSphereEndInTheSky) {
    // Rays found clear of the sphere are taken for sky without a march: that
    // must never hide a hit. Rays that pass the centre just beyond the
    // clear radius, from every side and from the camera's distance, with
    // the surface swollen to its largest, all march past the far limit.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), share(0.0f, 1.0f);
    auto direction = [&] {
        return glm::normalize(glm::vec3(unit(random), unit(random), unit(random)));
    };
    for (float time : {0.3f, 2.9f, 6.1f, 10.4f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        cellsurf_ns::_ctx = &ctx;
        cellsurf_ns::gPulse = 1.0f;
        for (int i = 0; i < 300; ++i) {
            // The ray passes closest at c, 1.46 to 1.6 from the centre,
            // coming from 3.35 to 3.42 away.
            const glm::vec3 side = direction();
            const glm::vec3 rd = glm::normalize(glm::cross(side, direction()));
            const float b = 1.46f + 0.14f * share(random), far = 3.35f + 0.07f * share(random);
            const glm::vec3 ro = b * side - std::sqrt(far * far - b * b) * rd;
            ASSERT_TRUE(cellsurf_ns::clearOfSphere(ro, rd)) << i;
            ASSERT_GT(cellsurf_ns::march(ro, rd), 12.0f) << i;
        }
        // The camera's own rays: the clear ones end in the sky too, and the
        // others include hits.
        int clear = 0, hits = 0;
        for (int y = 0; y < kH; y += 3) {
            for (int x = 0; x < kW; x += 3) {
                glm::vec3 ro, rd;
                cellsurf_ns::cameraRay({x + 0.5f, y + 0.5f}, ro, rd);
                const float t = cellsurf_ns::march(ro, rd);
                if (cellsurf_ns::clearOfSphere(ro, rd)) {
                    ++clear;
                    ASSERT_GT(t, 12.0f) << x << "," << y;
                }
                hits += t <= 12.0f;
            }
        }
        EXPECT_GT(clear, 300);
        EXPECT_GT(hits, 1000);
    }
}

TEST(CellsurfShader, PackedRowsDrawWhatThePlainFormDraws) {
    // Lanes march exactly as the plain form and light the same rays; only
    // the vector sine of the surface's warp may differ from the C
    // library's in the last place.
    float worst = 0.0f;
    for (float time : {1.0f, 4.4f, 9.7f}) {
        SCOPED_TRACE(time);
        ShaderCtx ctx = Ctx(time);
        ctx.params[3] = 1.6f;  // lit cells of both colours, and a note's pulse
        ctx.params[17] = 0.4f;
        ctx.params[29] = 1.9f;
        ctx.params[44] = 1.0f;
        ctx.params[45] = 0.5f;
        const std::vector<glm::vec4> plain = Shade(cellsurf, ctx);
        std::vector<float> xs;
        for (int x = 0; x < kW; ++x) xs.push_back(x + 0.5f);
        for (int y = 0; y < kH; ++y) {
            // Every other row a short one: its last packet is padded.
            const int n = y % 2 ? kW : 37;
            std::vector<glm::vec4> row(size_t(n), glm::vec4(-1.0f));
            packed::cellsurf(row.data(), xs.data(), n, y + 0.5f, ctx);
            for (int x = 0; x < n; ++x) {
                const glm::vec4 want = plain[size_t(y * kW + x)];
                for (int c = 0; c < 4; ++c) {
                    ASSERT_TRUE(std::isfinite(row[size_t(x)][c])) << x << "," << y;
                    worst = std::max(worst, std::abs(row[size_t(x)][c] - want[c]));
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-4f);
}

namespace {

// FeedKnurls in a child with these events loaded and no lead; the child
// prints the knurl values and params[44], [45].
ChildResult Knurls(const std::string& events, double showStart, float t) {
    TempDir tmp;
    WriteTextFile(tmp / "music.csv", events);
    return RunInChild([&] {
        HeadlessBegin(40, 12, 1, 30, 0, 0, nullptr, true);
        if (!events.empty() && !MusicLoad(tmp / "music.csv")) return 1;
        CellsurfScene s;
        s.showStart = showStart;
        s.FeedKnurls(t);
        const float* p = s.parts.shader->params;
        for (int k = 0; k < kKnurls; ++k) {
            if (p[k] != 0.0f) std::printf("%d=%.4f ", k, double(p[k]));
        }
        std::printf("| %.4f %.4f", double(p[44]), double(p[45]));
        return 0;
    });
}

}  // namespace

TEST(CellsurfScene, WithoutMusicNoCellLightsUp) {
    const ChildResult r = Knurls("", 20.0, 3.0f);
    ASSERT_TRUE(r.Exited(0));
    EXPECT_EQ(r.out, "| 0.0000 0.0000");
}

TEST(CellsurfScene, AChordLightsThreeCellsOfTheTwelveFacingTheCamera) {
    // A three-note chord 0.2 s before the frame (tag 0: class 1), and an
    // older single note of tag 3 (class 0) 1 s before it.
    const ChildResult r = Knurls(
        "note,21.0,0.2,55,100,3\n"
        "note,21.8,0.2,60,100,0\n"
        "note,21.8,0.2,64,100,0\n"
        "note,21.8,0.2,67,100,0\n",
        20.0, 2.0f);
    ASSERT_TRUE(r.Exited(0)) << r.err;
    // Intensities 0.99 e^(-0.2 / 0.45) = 0.6348 and 0.99 e^(-1 / 0.45) =
    // 0.1073; the newest note's pulse e^(-0.2 / 0.3) = 0.5134.
    std::set<int> chord, single;
    const std::string& out = r.out;
    size_t at = 0;
    while (at < out.size() && out[at] != '|') {
        int seed = 0;
        float value = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "%d=%f %n", &seed, &value, &used), 2) << out;
        at += size_t(used);
        if (std::abs(value - 1.6348f) < 1e-4f)
            chord.insert(seed);
        else if (std::abs(value - 0.1073f) < 1e-4f)
            single.insert(seed);
        else
            ADD_FAILURE() << "unexpected knurl " << seed << "=" << value;
    }
    EXPECT_EQ(chord.size(), 3u) << out;
    EXPECT_EQ(single.size(), 1u) << out;
    EXPECT_EQ(out.substr(at), "| 1.0000 0.5134");

    // The chord's cells are among the twelve most facing the camera as it
    // sounded, four apart in that order.
    const float e = 1.8f;
    const float g = 1.5f * e - 0.5f * std::sin(6.2831853f * 2.9166667f * e) / 18.325958f;
    const glm::vec3 camera(3.35f * std::sin(0.22f * g), 0.35f * std::sin(0.045f * e) + 0.3f,
                           -3.35f * std::cos(0.22f * g));
    const glm::vec3 J = glm::normalize(cellsurf_ns::objectRotation(camera, 0.17f * e, 0.11f * g));
    const std::vector<glm::vec3>& seeds = VolumeSeeds(false);
    std::vector<int> order(kKnurls);
    for (int k = 0; k < kKnurls; ++k) order[size_t(k)] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return glm::dot(seeds[size_t(a)], J) > glm::dot(seeds[size_t(b)], J);
    });
    const int first = int(std::floor(13.7f * e)) % 12;  // 24 % 12 = 0
    const std::set<int> expected = {order[size_t(first)], order[size_t((first + 4) % 12)],
                                    order[size_t((first + 8) % 12)]};
    EXPECT_EQ(chord, expected);
}

TEST(CellsurfScene, TheGirlFloatsInFromBeyondTheBottomRightCorner) {
    // A 20 x 40 picture visible in columns 0..14 and rows 0..29.
    CellsurfScene s;
    SpriteImage& image = s.parts.images[0];
    image.w = 20;
    image.h = 40;
    image.rgba.assign(size_t(20 * 40 * 4), 0);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 15; ++x) image.rgba[size_t(4 * (y * 20 + x) + 3)] = 255;
    }
    ConfigureGrid(s, 60, 17, true);  // 120 x 68 dots
    const FeaturedSprite& girl = s.parts.sprites[0];
    // Drawn 68 high and 34 wide; its visible corner 0.045 of the width and
    // 0.055 of the height beyond the frame's, plus the float's reach.
    EXPECT_NEAR(girl.drawnX, 120 + 1.2f + 5.4f - 34 * 15 / 20.0f, 1e-3f);
    EXPECT_NEAR(girl.drawnY, 68 + 1.224f + 3.74f - 68 * 30 / 40.0f, 1e-3f);
    EXPECT_FLOAT_EQ(girl.slide, 68.0f);
    // The words stand in the fixed left column.
    EXPECT_FLOAT_EQ(s.parts.text.style.left, 0.021428572f);
    EXPECT_FLOAT_EQ(s.parts.text.style.right, 0.66071427f);
    EXPECT_STREQ(s.PrewarmLabel(), "voronoi volume");
    // From below: a whole drawn height down at the start, resting after the
    // entry.
    for (float t : {0.0f, 5.0f}) {
        s.Render(t);
        float ox = 0, oy = 0;
        OverlayFloat(t, 4.2f, s.dotW, s.dotH, ox, oy);
        EXPECT_NEAR(girl.layer.offsetY, (t == 0.0f ? 68.0f : 0.0f) + oy, 1e-3f) << t;
        EXPECT_FLOAT_EQ(girl.layer.offsetX, ox) << t;
    }
}
