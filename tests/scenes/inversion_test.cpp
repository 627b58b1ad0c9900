#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "scenes/hex_detail.h"
#include "scenes/shaders.h"
#include "shader/lane_math.h"
#include "shader/shader.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

// The lattice seen through the inversion p -> 8.8 p / r2, back in crystal units.
float Inverted(glm::vec3 p, float r2) {
    return inversion_ns::lattice(8.8f * p / r2) * r2 / 8.8f;
}

}  // namespace

TEST(InversionShader, FarFromACrystalOnlyThePolyhedronCounts) {
    EXPECT_FLOAT_EQ(inversion_ns::clipPoly({2.0f, 0.0f, 0.0f}, 1.15f), 0.85f);
    // Octahedron planes at 1.26 * 1.15 from the centre cut the cube's corners.
    EXPECT_NEAR(inversion_ns::clipPoly({1.0f, 1.0f, 1.0f}, 1.15f), 1.7320508f - 1.449f, 1e-6f);

    // Beyond 0.3 from the polyhedron the result is its distance, even where
    // the inverted lattice would have been farther still.
    int latticeFarther = 0;
    for (glm::vec3 p : {glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(1.2f, -1.0f, 0.9f),
                        glm::vec3(50.0f, 0.0f, 0.0f), glm::vec3(-30.0f, 41.0f, 17.0f)}) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        const float h = inversion_ns::clipPoly(p, 1.15f);
        ASSERT_GT(h, 0.3f);
        EXPECT_EQ(inversion_ns::crystal(p), h);
        latticeFarther += Inverted(p, glm::dot(p, p)) > h;
    }
    EXPECT_GE(latticeFarther, 2);
}

TEST(InversionShader, InversionStopsAtItsRadius) {
    // At the centre the inverted space is its own origin, where the nearest
    // thing is the collar of the thickest rods: 0.6830127 (the hexagon
    // support of (0.5, 0.5)) - 1.45 * 0.24, scaled back by 1.45 / 8.8.
    EXPECT_NEAR(inversion_ns::lattice(glm::vec3(0.0f)), 0.3350127f, 1e-6f);
    EXPECT_NEAR(inversion_ns::crystal(glm::vec3(0.0f)), 0.3350127f * 1.45f / 8.8f, 1e-6f);

    struct Case {
        const char* name;
        glm::vec3 p;
        bool inside;  // |p|^2 < 1.45: the inversion divides by 1.45 instead
    };
    const Case cases[] = {
        {"near the centre", {0.3f, 0.2f, 0.1f}, true},
        {"just inside the radius", {0.7f, -0.6f, 0.7f}, true},
        {"outside the radius, inside the crystal", {1.1f, 0.5f, 0.3f}, false},
        {"outside the crystal, within 0.3", {1.3f, 0.2f, -0.4f}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const float h = inversion_ns::clipPoly(k.p, 1.15f);
        ASSERT_LE(h, 0.3f);
        const float r2 = glm::dot(k.p, k.p);
        ASSERT_EQ(r2 < 1.45f, k.inside);
        EXPECT_EQ(inversion_ns::crystal(k.p), glm::max(h, Inverted(k.p, k.inside ? 1.45f : r2)));
    }
    // Dividing by |p|^2 inside the radius would give another lattice.
    const glm::vec3 p(0.3f, 0.2f, 0.1f);
    EXPECT_NE(Inverted(p, 1.45f), Inverted(p, glm::dot(p, p)));
}

TEST(InversionShader, BeatStartsWithAKick) {
    // Eight beats in: the first float time at which 175 T / 60 is 8 exactly;
    // one float earlier is the very end of the beat before.
    const float start = 2.74285722f, late = std::nextafter(start, 0.0f);
    ASSERT_EQ(175.0f * start / 60.0f, 8.0f);
    ASSERT_LT(175.0f * late / 60.0f, 8.0f);

    // Before the clamp and the 0.4545 power the picture is 1.22 / (1 + 0.22
    // e^-7) times as bright.
    const std::vector<glm::vec4> a = Shade(inversion, Ctx(start)), b = Shade(inversion, Ctx(late));
    const float expected = 1.22f / (1.0f + 0.22f * std::exp(-7.0f));
    int compared = 0, close = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (!(a[i][c] < 0.98f && b[i][c] > 0.05f)) continue;
            const float ratio =
                std::pow(a[i][c], 1.0f / 0.4545f) / std::pow(b[i][c], 1.0f / 0.4545f);
            ++compared;
            close += std::abs(ratio - expected) < 2e-3f;
        }
    }
    EXPECT_GT(compared, 10000);
    // A time one float apart may move a few rays onto another step.
    EXPECT_GT(close, compared * 99 / 100);
}

TEST(InversionShader, PictureIsCyanCrystalsOnBlack) {
    for (float time : {1.0f, 3.0f, 6.0f}) {
        SCOPED_TRACE(time);
        int black = 0, cyan = 0, white = 0;
        for (const glm::vec4& c : Shade(inversion, Ctx(time))) {
            ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
            ASSERT_EQ(c.a, 1.0f);
            if (c.r + c.g + c.b < 0.15f) ++black;
            if (c.g > 0.25f && c.b > 0.25f && c.r < 0.8f * c.g) ++cyan;
            if (c.r > 0.99f && c.g > 0.99f && c.b > 0.99f) ++white;
        }
        const int all = kW * kH;
        EXPECT_GT(black, all / 5);
        EXPECT_GT(cyan, all / 20);
        EXPECT_LT(white, all / 20);
    }
}

TEST(InversionShader, PackedRowsDrawWhatThePlainFormDraws) {
    // The march and the crystal frames are the same arithmetic in both forms;
    // sines, exponentials and powers may differ in the last place.
    for (float time : {1.0f, 6.5f, 10.3f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        const std::vector<glm::vec4> plain = Shade(inversion, ctx);
        std::vector<float> xs;
        for (int x = 0; x < kW; ++x) xs.push_back(x + 0.5f);
        for (int y = 0; y < kH; ++y) {
            // Every row, then a short one: its last packet is padded.
            const int n = y % 2 ? kW : 37;
            std::vector<glm::vec4> row(size_t(n), glm::vec4(-1.0f));
            packed::inversion(row.data(), xs.data(), n, y + 0.5f, ctx);
            for (int x = 0; x < n; ++x) {
                const glm::vec4 want = plain[size_t(y * kW + x)];
                for (int c = 0; c < 4; ++c) {
                    ASSERT_NEAR(row[size_t(x)][c], want[c], 1e-4f) << x << "," << y << " " << c;
                }
            }
        }
    }
}
