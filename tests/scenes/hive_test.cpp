#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenes/hex_detail.h"
#include "scenes/shaders.h"
#include "shader/shader.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

const glm::vec3 kCyan(0.12f, 0.97f, 1.07f);

}  // namespace

TEST(HiveShader, SceneIsTheDepthInsideTheDeepestBore) {
    // Worked out from the hexagon distance: the wide bore's axis lies 1.35 +
    // 0.25 from its wall whatever z, deeper than either cross bore reaches
    // (0.8 + 0.18, 1 + 0.2); in the solid the nearest bore is outside.
    struct Case {
        const char* where;
        glm::vec3 p;
        float scene;
    };
    const Case cases[] = {
        {"wide bore axis", {2.0f, 2.0f, 0.5f}, 1.6f},
        {"wide bore axis, where all three bores cross", {2.0f, 2.0f, 2.0f}, 1.6f},
        {"wide bore axis, far back", {-2.0f, 6.0f, -7.3f}, 1.6f},
        {"wide bore axis, far ahead", {10.0f, -6.0f, 101.9f}, 1.6f},
        {"axis of a bore along y only", {2.0f, 0.0f, 2.0f}, 0.98f},
        {"solid, beside a bore along x", {0.0f, 0.0f, 2.0f}, -0.6452994f},
        {"solid, a cell corner", {0.0f, 0.0f, 0.0f}, -1.1320508f},
        {"inside a bore along x, towards a wide bore's corner", {3.7f, 2.0f, 2.0f}, 1.2f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        EXPECT_NEAR(hive_ns::scene(k.p), k.scene, 1e-6f);
    }
    // Exactly 1.6 along the whole axis.
    for (float z = -20.0f; z < 20.0f; z += 0.37f) {
        ASSERT_EQ(hive_ns::scene({6.0f, -2.0f, z}), 1.35f + 0.25f) << z;
    }
}

TEST(HiveShader, RimGlowOnlyWhereTwoBoresMeet) {
    // The pulse is 0.55 + 0.45 sin(pi 43.75 T / 60 - 1.6 cz - 0.7 (cx + cy))
    // for the cell (cx, cy, cz) of 4 units; at T = 30 / 43.75 the first term
    // is pi / 2.
    const float quarter = 30.0f / 43.75f;
    struct Case {
        const char* name;
        float time;
        glm::vec3 p;
        float a, b, c;
        float glow;  // times the cyan
    };
    const Case cases[] = {
        {"on a rim at time 0", 0.0f, {1, 1, 1}, 0.01f, 0.0f, -1.6f, 1.6f * 0.55f},
        {"on a rim at the crest", quarter, {1, 1, 1}, 0.0f, -1.6f, 0.019f, 1.6f},
        {"a rim in the next cell in x and back in y",
         quarter,
         {5, -3, 1},
         0.0f,
         0.01f,
         -1.0f,
         1.6f},
        {"a rim in the next cell in z", quarter, {1, 1, 5}, -1.6f, 0.0f, 0.0f, 1.6f * 0.5368602f},
        {"a rim in the next cell in x", quarter, {5, 1, 1}, -1.6f, 0.0f, 0.0f, 1.6f * 0.8941790f},
        {"halfway into the fade", quarter, {1, 1, 1}, 0.285f, 0.9f, -0.3f, 1.6f * 0.25f},
        {"all three bores farther than 0.55", quarter, {1, 1, 1}, 0.56f, 0.9f, 2.0f, 0.0f},
        {"near one bore only", quarter, {1, 1, 1}, 0.0f, 0.6f, 0.7f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ShaderCtx ctx = Ctx(k.time);
        hive_ns::_ctx = &ctx;
        const glm::vec3 glow = hive_ns::rimGlow(k.p, k.a, k.b, k.c);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(glow[c], k.glow * kCyan[c], 1e-5f);
    }
    // Deep in the solid every bore is far: no glow.
    const ShaderCtx ctx = Ctx(quarter);
    hive_ns::_ctx = &ctx;
    const glm::vec3 p(0.0f, 0.0f, 2.0f);
    const glm::vec3 d = hive_ns::bores(p);
    EXPECT_EQ(hive_ns::rimGlow(p, d.x, d.y, d.z), glm::vec3(0.0f));
}

TEST(HiveShader, RaysThatMissArePureBlack) {
    struct Case {
        const char* name;
        glm::vec3 ro, rd;
        bool hit;
        float t;
    };
    const Case cases[] = {
        // Steps of 1.6: past 80 units after 51 of them.
        {"along a wide bore", {2, 2, 0}, {0, 0, 1}, false, 0},
        {"along a bore in x", {0, 2, 2}, {1, 0, 0}, false, 0},
        // 0.006 from the wall: 64 steps reach only 0.38 units.
        {"grazing a wall", {2, 3.594f, 3.5f}, {0, 0, 1}, false, 0},
        // Towards a corner of the hexagon: 1.35 / cos 30 degrees + 0.25.
        {"across a wide bore", {2, 2, 3.9f}, {1, 0, 0}, true, 1.8088457f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float t = -1.0f;
        EXPECT_EQ(hive_ns::rayMarching(k.ro, k.rd, t), k.hit);
        if (k.hit) {
            EXPECT_NEAR(t, k.t, 1e-5f);
        }
    }

    // In the picture a missed ray is black and nothing else is.
    int missed = 0;
    for (float time : {0.0f, 6.0f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        hive_ns::_ctx = &ctx;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const glm::vec2 at(x + 0.5f, y + 0.5f);
                glm::vec3 ro, rd;
                hive_ns::cameraRay(at, ro, rd);
                float t;
                const bool hit = hive_ns::rayMarching(ro, rd, t);
                glm::vec4 c(0.5f);
                hive_ns::mainImage(c, at);
                if (hit) {
                    ASSERT_GT(c.r + c.g + c.b, 0.0f) << x << "," << y;
                } else {
                    ++missed;
                    ASSERT_EQ(c, glm::vec4(0, 0, 0, 1)) << x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(missed, 0);
}

TEST(HiveShader, PictureIsAGreyTunnelWithCyanRims) {
    for (float time : {1.0f, 3.0f, 6.0f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        std::vector<RgbDot> dots(size_t(kW * kH));
        RenderShader(hive, ctx, dots, kW, kH, 1, nullptr);
        int cyan = 0, grey = 0, white = 0;
        for (const RgbDot& c : dots) {
            if (c.g > 100 && c.b > 100 && 2 * c.r < c.g) ++cyan;
            if (c.r > 20 && c.r <= c.g && c.g <= c.b && c.b < c.r + 40) ++grey;
            if (c.r == 255 && c.g == 255 && c.b == 255) ++white;
        }
        const int all = kW * kH;
        // The rims pulse cell by cell; even at a low point some glow.
        EXPECT_GT(cyan, all / 50);
        EXPECT_GT(grey, all / 5);
        EXPECT_LT(white, all / 10);

        // No colour that is not a number, anywhere.
        hive_ns::_ctx = &ctx;
        for (int y = 0; y < kH; y += 3) {
            for (int x = 0; x < kW; x += 3) {
                glm::vec4 c;
                hive_ns::mainImage(c, {x + 0.5f, y + 0.5f});
                ASSERT_TRUE(std::isfinite(c.r + c.g + c.b)) << x << "," << y;
            }
        }
    }
}

TEST(HiveShader, PackedRowsDrawWhatThePlainFormDraws) {
    // Lanes march exactly as the plain form; only the vector sine of the ribs
    // and the pulse may differ from the C library's in the last place.
    for (float time : {1.0f, 6.0f, 10.3f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        const std::vector<glm::vec4> plain = Shade(hive, ctx);
        std::vector<float> xs;
        for (int x = 0; x < kW; ++x) xs.push_back(x + 0.5f);
        for (int y = 0; y < kH; ++y) {
            // Every row, then a short one: its last packet is padded.
            const int n = y % 2 ? kW : 37;
            std::vector<glm::vec4> row(size_t(n), glm::vec4(-1.0f));
            packed::hive(row.data(), xs.data(), n, y + 0.5f, ctx);
            for (int x = 0; x < n; ++x) {
                const glm::vec4 want = plain[size_t(y * kW + x)];
                for (int c = 0; c < 4; ++c) {
                    ASSERT_NEAR(row[size_t(x)][c], want[c], 1e-4f) << x << "," << y << " " << c;
                }
            }
        }
    }
}
