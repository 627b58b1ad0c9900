#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "scenes/conduit_detail.h"
#include "scenes/shaders.h"
#include "shader/shader.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

constexpr float kPi = 3.14159265f;

// The pulse index at a time: one pulse every two beats at 175 BPM.
float Pulse(float time) {
    return std::floor(time * 87.5f / 60.0f);
}

// A time in the middle of pulse b.
float MidPulse(int b) {
    return (float(b) + 0.5f) * 60.0f / 87.5f;
}

// The first float time of pulse b.
float PulseStart(int b) {
    float t = float(b) * 60.0f / 87.5f;
    while (Pulse(t) < float(b)) t = std::nextafter(t, 1e9f);
    while (Pulse(std::nextafter(t, -1e9f)) >= float(b)) t = std::nextafter(t, -1e9f);
    return t;
}

// The angle of the cell's sphere around the tube axis, seen from the axis at
// the middle of the cell that holds z.
float SphereAngle(float z, float time) {
    const ShaderCtx ctx = Ctx(time);
    conduit_ns::_ctx = &ctx;
    const conduit_ns::Field F = conduit_ns::map({0.0f, 0.0f, std::floor(z) + 0.5f});
    return std::atan2(F.s.y, F.s.x);
}

// The difference of two angles, in (-pi, pi].
float Turn(float a, float b) {
    float d = std::fmod(a - b, 2.0f * kPi);
    if (d > kPi) d -= 2.0f * kPi;
    if (d <= -kPi) d += 2.0f * kPi;
    return d;
}

}  // namespace

TEST(ConduitShader, HashWorksOnTheBitPatternsOfItsInputs) {
    // Worked out separately with 64-bit integers masked to 32 bits; each
    // word u becomes float(u) 2^-32.
    struct Case {
        glm::vec3 v;
        glm::vec3 h;
    };
    const Case cases[] = {
        // u = 2611992518, 2833812075, 1058359340
        {{0.0f, 0.0f, 0.0f}, {0.608151913f, 0.659798265f, 0.246418491f}},
        // Negative zero has the sign bit set: a different hash.
        {{-0.0f, 0.0f, 0.0f}, {0.559018612f, 0.685608506f, 0.914043903f}},
        // The key of cell 0 (z in [0, 1)) at pulse 3.
        {{-0.5f, 3.0f, 0.0f}, {0.587010324f, 0.721672595f, 0.391103625f}},
        {{2.5f, -7.0f, 0.0f}, {0.903117895f, 0.891080379f, 0.624114037f}},
        {{0.25f, -0.75f, 1.0f}, {0.500715077f, 0.642551363f, 0.847480893f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.v.x << " " << k.v.y << " " << k.v.z);
        EXPECT_EQ(conduit_ns::pcg3df(k.v), k.h);
    }
}

TEST(ConduitShader, LightIsCyanUnlessTheSceneSwitchesItsColourOn) {
    struct Case {
        const char* name;
        float params[4];
        glm::vec3 light;
    };
    const glm::vec3 cyan(0.25f, 1.0f, 1.0f), orange(1.0f, 0.5f, 0.2f);
    const Case cases[] = {
        {"no parameters", {0, 0, 0, 0}, cyan},
        {"switched on", {1.0f, 0.5f, 0.2f, 1.0f}, orange},
        {"on-flag just above a half", {1.0f, 0.5f, 0.2f, 0.51f}, orange},
        {"on-flag at a half is off", {1.0f, 0.5f, 0.2f, 0.5f}, cyan},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ShaderCtx ctx = Ctx(1.0f);
        for (int i = 0; i < 4; ++i) ctx.params[i] = k.params[i];
        conduit_ns::_ctx = &ctx;
        EXPECT_EQ(conduit_ns::lightCol(), k.light);
    }

    // The parameters reach the picture only through the light: the default
    // colour given explicitly changes nothing.
    ShaderCtx plain = Ctx(1.0f), given = Ctx(1.0f), warm = Ctx(1.0f);
    const float cyanOn[4] = {0.25f, 1.0f, 1.0f, 1.0f}, orangeOn[4] = {1.0f, 0.5f, 0.2f, 1.0f};
    for (int i = 0; i < 4; ++i) given.params[i] = cyanOn[i], warm.params[i] = orangeOn[i];
    const std::vector<glm::vec4> a = Shade(conduit, plain), b = Shade(conduit, given),
                                 c = Shade(conduit, warm);
    ASSERT_EQ(a, b);

    // Where the spheres light the walls, glow or draw the corner lines, the
    // dots take the light's hue: cyan by default, orange when it is set.
    int bright = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (glm::max(a[i].g, a[i].b) < 0.4f) continue;
        ++bright;
        ASSERT_LT(a[i].r, 0.8f * a[i].g) << i;
        ASSERT_LT(a[i].r, 0.8f * a[i].b) << i;
        ASSERT_GT(c[i].r, c[i].g) << i;
        ASSERT_GT(c[i].g, c[i].b) << i;
    }
    EXPECT_GT(bright, kW * kH / 20);
}

TEST(ConduitShader, MapMeasuresTheTubeWallAndTheCellsSphere) {
    const float time = 2.0f;
    const float z = -3.5f;  // the middle of the cell [-4, -3)
    const float theta = SphereAngle(z, time);
    const glm::vec2 centre(2.05f * std::cos(theta), 2.05f * std::sin(theta));
    const float offAxis = std::sqrt(2.05f * 2.05f + 0.3f * 0.3f);
    // The hexagon's corners lie on the x axis at 2.6 / cos 30 degrees.
    const float corner = 2.6f / 0.8660254f;

    struct Case {
        const char* where;
        glm::vec3 p;
        float d;
        bool sphere;
        float f;
        glm::vec3 s;  // (0, 0, 0): not checked
    };
    const Case cases[] = {
        // The wall is 2.6 away and 0.2 thick; the sphere 2.05 away.
        {"on the axis, mid-cell",
         {0, 0, z},
         (2.6f - 0.1f) * 0.5f,
         false,
         2.2f / (2.05f * 2.05f * 2.05f),
         {std::cos(theta), std::sin(theta), 0}},
        // The sphere sits in the middle of its cell: from 0.3 further on it
        // lies back along -z too.
        {"on the axis, 0.3 into the cell",
         {0, 0, z + 0.3f},
         1.25f,
         false,
         2.2f / (offAxis * offAxis * offAxis),
         glm::vec3(centre, -0.3f) / offAxis},
        // 0.3 from the centre: 0.2 from the surface, nearer than the wall
        // (at least 0.55 - 0.1 away, halved); the step is 0.45 of it.
        {"beside the sphere",
         {centre.x, centre.y, z + 0.3f},
         0.45f * 0.2f,
         true,
         2.2f / (0.3f * 0.3f * 0.3f),
         {0, 0, -1}},
        {"in the middle of a flat side", {0, 2.6f, z}, -0.05f, false, -1, {}},
        {"in a corner", {corner, 0, z}, -0.05f, false, -1, {}},
        {"outside the wall", {0, -2.9f, z}, (0.3f - 0.1f) * 0.5f, false, -1, {}},
    };
    const ShaderCtx ctx = Ctx(time);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        conduit_ns::_ctx = &ctx;
        const conduit_ns::Field F = conduit_ns::map(k.p);
        EXPECT_NEAR(F.d, k.d, 2e-6f);
        EXPECT_EQ(F.sphere, k.sphere);
        EXPECT_NEAR(glm::length(F.s), 1.0f, 1e-6f);
        if (k.f > 0) {
            EXPECT_NEAR(F.f, k.f, 1e-5f * k.f);
        }
        if (k.s != glm::vec3(0.0f)) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(F.s[i], k.s[i], 1e-5f) << i;
        }
    }
}

TEST(ConduitShader, SpheresJumpAtPulseBoundariesAndOnlyWobbleWithin) {
    // Within a pulse the sphere's angle moves by 0.35 sin(... + 2 T): never
    // faster than 0.7 radians a second. At a boundary it takes a new place.
    for (int b : {1, 2, 5, 8, 13}) {
        const float start = PulseStart(b), end = PulseStart(b + 1);
        const float before = std::nextafter(start, 0.0f), last = std::nextafter(end, 0.0f);
        ASSERT_EQ(Pulse(before), float(b - 1));
        ASSERT_EQ(Pulse(last), float(b));
        for (float z : {-3.5f, 0.2f, 7.9f}) {
            SCOPED_TRACE(testing::Message() << "pulse " << b << " z " << z);
            const float at = SphereAngle(z, start);
            EXPECT_GT(std::abs(Turn(at, SphereAngle(z, before))), 0.01f);
            for (int i = 1; i <= 16; ++i) {
                const float t = i == 16 ? last : start + (end - start) * float(i) / 16.0f;
                EXPECT_LE(std::abs(Turn(SphereAngle(z, t), at)), 0.7f * (t - start) + 1e-5f) << t;
            }
        }
    }
    // Neighbouring cells have their own spheres.
    const float t = MidPulse(3);
    EXPECT_GT(std::abs(Turn(SphereAngle(0.5f, t), SphereAngle(1.5f, t))), 0.01f);
    // Cell 0 at pulse 3 (T = 2.4) takes its place from the hash of its key
    // (-0.5, 3, 0) above: 2 pi 0.587010324 + 0.35 sin(pi 0.391103625 + 4.8).
    EXPECT_NEAR(Turn(SphereAngle(0.5f, t), -2.6830062f), 0.0f, 1e-5f);
}

TEST(ConduitShader, MirroredOnEveryEighthPulseAndFoldedHalfwayBetween) {
    // uv = (2 fragCoord - R) / 136: the dot column x maps to -uv.x at 239 - x,
    // and a quarter turn (-uv.y, uv.x) takes dot (x, y) to (187 - y, x - 52)
    // for 52 <= x <= 187. Dots that map onto each other get the same uv
    // after the fold, dither included; the fold turns by float quarter turns,
    // which move uv by a few units in the last place, so the dither (at most
    // 0.016) may differ there.
    enum Symmetry { kPlain, kMirror, kFourFold };
    struct Case {
        int pulse;
        Symmetry symmetry;
    };
    const Case cases[] = {
        {0, kMirror}, {1, kPlain},  {2, kPlain}, {3, kPlain},     {4, kFourFold}, {5, kPlain},
        {7, kPlain},  {8, kMirror}, {9, kPlain}, {12, kFourFold}, {13, kPlain},   {16, kMirror},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << k.pulse);
        const float time = MidPulse(k.pulse);
        ASSERT_EQ(Pulse(time), float(k.pulse));
        const std::vector<glm::vec4> c = Shade(conduit, Ctx(time));
        auto at = [&](int x, int y) { return c[size_t(y * kW + x)]; };
        auto diff = [](glm::vec4 a, glm::vec4 b) {
            return glm::max(glm::max(std::abs(a.r - b.r), std::abs(a.g - b.g)),
                            std::abs(a.b - b.b));
        };
        double mirror = 0.0, quarter = 0.0, quarterMax = 0.0;
        int quads = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float m = diff(at(x, y), at(kW - 1 - x, y));
                if (k.symmetry == kMirror) {
                    ASSERT_EQ(m, 0.0f) << x << "," << y;
                }
                mirror += m;
                if (x < 52 || x > 187) continue;
                const float q = diff(at(x, y), at(187 - y, x - 52));
                quarter += q;
                quarterMax = std::max(quarterMax, double(q));
                ++quads;
            }
        }
        mirror /= kW * kH;
        quarter /= quads;
        if (k.symmetry == kFourFold) {
            EXPECT_LT(quarterMax, 0.02);
            EXPECT_LT(quarter, 0.008);
        } else {
            EXPECT_GT(quarter, 0.05);
        }
        if (k.symmetry != kMirror) {
            EXPECT_GT(mirror, 0.02);
        }
    }
}

TEST(ConduitShader, PictureIsATubeLitInCyan) {
    for (float time : {1.0f, 3.0f, 6.0f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        for (const glm::vec4& c : Shade(conduit, ctx)) {
            ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
            ASSERT_EQ(c.a, 1.0f);
        }
        std::vector<RgbDot> dots(size_t(kW * kH));
        RenderShader(conduit, ctx, dots, kW, kH, 1, nullptr);
        // Lit: clearly above the dither and the ambient light. Cyan: red well
        // below green and blue; only the hot spots next to a sphere saturate
        // towards white.
        int lit = 0, cyan = 0;
        for (const RgbDot& c : dots) {
            if (c.g < 40 && c.b < 40) continue;
            ++lit;
            cyan += 5 * c.r < 4 * c.g && 5 * c.r < 4 * c.b;
        }
        const int all = kW * kH;
        EXPECT_GT(lit, all / 2);
        EXPECT_GT(cyan, 9 * lit / 10);
    }
}

TEST(ConduitShader, FastFormDrawsThePlainPicture) {
    // The fast form takes its sines, powers and angles from vector code
    // within an ulp or two of the plain functions, so a march may end a
    // hair elsewhere; the colours stay within a step or so of 255.
    struct Case {
        const char* name;
        float time;
        int columns;
    };
    const Case cases[] = {
        {"mirrored", MidPulse(0), kW},          {"plain view", MidPulse(1), kW},
        {"folded four ways", MidPulse(4), kW},  {"second phrase", MidPulse(9), kW},
        {"a partial packet per row", 9.3f, 23},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ShaderCtx ctx = Ctx(k.time);
        ctx.params[0] = 1.0f, ctx.params[1] = 0.5f, ctx.params[2] = 0.2f, ctx.params[3] = 1.0f;
        const std::vector<glm::vec4> plain = Shade(conduit, ctx);
        const std::vector<glm::vec4> fast = ShadeRows(packed::conduit, ctx, k.columns);
        double sum = 0.0;
        int far = 0, dots = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < k.columns; ++x) {
                const glm::vec4 d = glm::abs(plain[size_t(y * kW + x)] - fast[size_t(y * kW + x)]);
                const float m = glm::max(glm::max(d.r, d.g), glm::max(d.b, d.a));
                sum += m;
                far += m > 2.0f / 255.0f;
                ++dots;
            }
        }
        EXPECT_LE(far, dots / 1000);
        EXPECT_LT(sum / dots, 1e-4);
    }
}
