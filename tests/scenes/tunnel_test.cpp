#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "render/image.h"
#include "scenes/shaders.h"
#include "scenes/tunnel_common.h"
#include "scenes/tunnel_detail.h"
#include "shader/shader.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

constexpr float kAbsent = 100000.0f;  // a plate's distance where there is none
const glm::vec3 kFallback(0.06f, 0.08f, 0.10f);
const glm::vec3 kPlateTint(0.1f, 0.7f, 1.6f);

// The point whose turned-lattice position is q: q turned back by angle a.
glm::vec2 Unturn(glm::vec2 q, float a) {
    return {q.x * std::cos(a) + q.y * std::sin(a), -q.x * std::sin(a) + q.y * std::cos(a)};
}

// Distance fields along z for the march rules: rays start at 0 along +z.
float OpenSpace(glm::vec3) {
    return 1.0f;
}
float FlatAt10(glm::vec3 p) {
    return 10.0f - p.z;
}
float SlowSpace(glm::vec3) {
    return 0.5f;
}
float AlmostFarSpace(glm::vec3) {
    return 0.74f;
}
float WallAt54_5(glm::vec3 p) {
    return p.z < 54.5f ? 1.0f : 0.001f;
}
float WallAt55_2(glm::vec3 p) {
    return p.z < 55.2f ? 1.0f : 0.001f;
}

// The context of a honey frame with notes: each note is (time, flag).
struct Note {
    float time, flag;
};
ShaderCtx HoneyCtx(float time, float music, std::initializer_list<Note> notes, int w = kW,
                   int h = kH) {
    ShaderCtx ctx = Ctx(time, w, h);
    ctx.params[24] = music;
    int k = 0;
    for (const Note& n : notes) {
        ctx.params[4 * k] = n.time;
        ctx.params[4 * k + 1] = 0.5f;
        ctx.params[4 * k + 2] = n.flag;
        ctx.params[4 * k + 3] = 1.0f;
        ++k;
    }
    return ctx;
}

// The nearest plate over a 40 x 40 unit square of the turned lattice at z,
// probed every quarter unit, and where it is.
float NearestPlate(float z, glm::vec2& at, float& glow) {
    float best = 1e30f;
    for (float y = -20.0f; y <= 20.0f; y += 0.25f) {
        for (float x = -20.0f; x <= 20.0f; x += 0.25f) {
            float g;
            const float d = honey_ns::platesSD({x, y}, z, g);
            if (d < best) {
                best = d;
                at = {x, y};
                glow = g;
            }
        }
    }
    return best;
}

using TraceFn = glm::vec3 (*)(glm::vec3, glm::vec3);
using RayFn = void (*)(glm::vec2, glm::vec3&, glm::vec3&, glm::vec2&);
using MarchFn = bool (*)(glm::vec3, glm::vec3, float&);
using GlowFn = glm::vec3 (*)(glm::vec3);

}  // namespace

TEST(TunnelCamera, ZoomKicksOnEveryPulse) {
    // 1 - 0.05 exp(-7 fract(B)): 0.95 as a pulse starts, 1 - 0.05 e^-3.5 halfway.
    const float halfway = 0.99849013f;
    struct Case {
        float B, zoom;
    };
    const Case cases[] = {{0.0f, 0.95f},    {0.5f, halfway}, {3.5f, halfway},
                          {41.5f, halfway}, {7.0f, 0.95f},   {2.25f, 0.99131130f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.B);
        EXPECT_NEAR(tunnel_common::zoom(k.B), k.zoom, 1e-6f);
    }

    // By effect: halfway through a pulse, a dot half a picture height right of
    // the centre looks atan(0.5 zoom) away from the centre's ray.
    struct Shader {
        const char* name;
        const ShaderCtx** ctx;
        RayFn ray;
    };
    const Shader shaders[] = {{"cryo", &cryo_ns::_ctx, cryo_ns::cameraRay},
                              {"honey", &honey_ns::_ctx, honey_ns::cameraRay}};
    for (const Shader& s : shaders) {
        for (float pulse : {0.5f, 3.5f, 10.5f}) {
            SCOPED_TRACE(testing::Message() << s.name << " at pulse " << pulse);
            const ShaderCtx ctx = Ctx(pulse * 60.0f / 87.5f);
            *s.ctx = &ctx;
            glm::vec3 ro, rd, ro0, rd0;
            glm::vec2 uv, uv0;
            s.ray({0.5f * kW, 0.5f * kH}, ro0, rd0, uv0);
            s.ray({0.5f * kW + 0.5f * kH, 0.5f * kH}, ro, rd, uv);
            EXPECT_EQ(uv0, glm::vec2(0.0f));
            EXPECT_NEAR(uv.x, 0.5f * halfway, 1e-6f);
            EXPECT_EQ(uv.y, 0.0f);
            EXPECT_EQ(ro, ro0);
            EXPECT_NEAR(std::acos(glm::dot(rd, rd0)), 0.46304348f, 1e-5f);
        }
    }
}

TEST(TunnelMarch, StopsAtAHitOrPast55Units) {
    using tunnel_common::march;
    struct Case {
        const char* name;
        bool (*march)(glm::vec3, glm::vec3, float&);
        bool surface;  // shaded as a wall, else the environment shows
        float t;
    };
    const Case cases[] = {
        // Each step covers 3/4 of what is left: 10 (1 - 0.25^6) after six steps.
        {"onto a plane", march<FlatAt10>, true, 9.9975586f},
        // 0.75 per step: tested at 54.75, then past 55 at 55.5.
        {"through open space", march<OpenSpace>, false, 55.5f},
        {"a hit short of 55", march<WallAt54_5>, true, 54.75f},
        {"a hit found past 55", march<WallAt55_2>, false, 55.5f},
        // The 100 steps end at 37.5: shaded where the ray stopped.
        {"steps run out short of 55", march<SlowSpace>, true, 37.5f},
        {"steps run out past 55", march<AlmostFarSpace>, false, 55.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float t = -1.0f;
        EXPECT_EQ(k.march({0, 0, 0}, {0, 0, 1}, t), k.surface);
        EXPECT_NEAR(t, k.t, 1e-4f);
    }

    // Along cryo's axis the walls stay 1.525 away: 49 steps of 1.14375, then
    // past 55.
    const ShaderCtx ctx = Ctx(2.0f);
    cryo_ns::_ctx = &ctx;
    float t = 0.0f;
    EXPECT_FALSE(march<cryo_ns::map>({0, 0, 0}, {0, 0, 1}, t));
    EXPECT_NEAR(t, 56.04375f, 1e-3f);
}

TEST(CryoShader, DistanceToWallsAndRods) {
    // Worked out from the hexagon distance: the walls are hexagons of inner
    // radius 1.6 and half-thickness 0.075, open for |z - 1.55| < 0.62 in
    // every 3.1; rods of radius 0.13 stand 1.8475208 from the axis at 30
    // degrees plus multiples of 60; the lattice turns by 0.04 time + 0.06 z.
    const float r = 1.69626f;  // where the wall and the rod are equally near
    struct Case {
        const char* where;
        float time;
        glm::vec3 p;
        float map;
    };
    const Case cases[] = {
        {"on the axis", 0.0f, {0.0f, 0.0f, 0.7f}, 1.525f},
        {"on the axis, later and farther", 7.3f, {0.0f, 0.0f, 13.1f}, 1.525f},
        {"inside a wall", 0.0f, {0.0f, 1.6f, 0.0f}, -0.075f},
        {"inside a wall, turned by 0.4", 10.0f, {0.62306976f, 1.4736827f, 0.0f}, -0.075f},
        {"where the wall's gap leaves the rod nearest",
         0.0f,
         {Unturn({0.0f, 1.6f}, 0.093f), 1.55f},
         0.1175208f},
        {"inside a rod, in the gap",
         0.0f,
         {Unturn({1.5588457f, 0.9f}, 0.093f), 1.55f},
         -0.0824792f},
        // The smooth union sinks k / 4 below either distance.
        {"as near a wall as a rod", 0.0f, {r * 0.8660254f, r * 0.5f, 0.0f}, -0.0037396f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        const ShaderCtx ctx = Ctx(k.time);
        cryo_ns::_ctx = &ctx;
        EXPECT_NEAR(cryo_ns::map(k.p), k.map, 2e-5f);
    }
}

TEST(CryoShader, GlowHalfwayBetweenWallsNearTheOutlines) {
    // g = clamp((1 - |zz| / 1.55)^9) times the smoothstep of
    // (hex2 + 0.42) / 0.3, in colour 2.6 (1.4 g^16, g^2.2, 1.15 g^1.8).
    struct Case {
        const char* where;
        glm::vec3 p;
        glm::vec3 glow;
    };
    const Case cases[] = {
        {"on the outline, halfway", {0.0f, 1.6f, 1.55f}, {3.64f, 2.6f, 2.99f}},
        {"at the centre, halfway", {0.0f, 0.0f, 1.55f}, {0.0f, 0.0f, 0.0f}},
        {"on the outline, in a wall", {0.0f, 1.6f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"0.27 inside the outline, halfway",
         {0.0f, 1.33f, 1.55f},
         {5.554e-5f, 0.5658579f, 0.858652f}},
        {"on the outline, a quarter of the way", {0.0f, 1.6f, 2.325f}, {0.0f, 2.85e-6f, 3.97e-5f}},
    };
    // The glow ignores the twist: the same at any time.
    for (float time : {0.0f, 5.0f}) {
        const ShaderCtx ctx = Ctx(time);
        cryo_ns::_ctx = &ctx;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.where);
            const glm::vec3 glow = cryo_ns::emission(k.p);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(glow[c], k.glow[c], 1e-5f);
        }
    }
}

TEST(TunnelShading, WithoutChannelZeroOnlyTheWallColourAndGlowShow) {
    // Head on to a wall 5 units away on cryo's axis, where nothing occludes:
    // v = -1, so F = 0.18; the light gives D = 1 / sqrt 6; fog exp(-0.6).
    const ShaderCtx ctx = Ctx(0.0f);
    cryo_ns::_ctx = &ctx;
    const std::vector<uint8_t> white = {255, 255, 255, 255};
    ShaderSampler unbound, bound;
    bound.data = white.data();
    bound.width = bound.height = 1;
    const glm::vec3 p(0.0f, 0.0f, 5.0f), n(0.0f, 0.0f, -1.0f), rd(0.0f, 0.0f, 1.0f);
    const float fog = 0.54881164f, lit = 0.75824829f;  // D + 0.35
    const glm::vec3 glow(0.3f, 0.6f, 0.9f);
    struct Case {
        const char* name;
        const ShaderSampler* env;
        glm::vec3 emission, colour;
    };
    const Case cases[] = {
        {"no environment", &unbound, glm::vec3(0.0f), 0.82f * lit * fog * kFallback},
        {"no environment, glowing", &unbound, glow, 0.82f * lit * fog * kFallback + fog * glow},
        // A white environment adds F (D + 0.35) and a specular of (1/sqrt 6)^64.
        {"white environment", &bound, glm::vec3(0.0f), (0.18f + 0.82f * kFallback) * lit * fog},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const glm::vec3 c = tunnel_common::shade<cryo_ns::map>(p, n, rd, 5.0f, k.emission, *k.env);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], k.colour[i], 1e-6f);
        // Missed rays see the dimmed environment: nothing without it.
        EXPECT_EQ(glm::vec3(0.05f * k.env->sampleDir(rd)),
                  k.env == &unbound ? glm::vec3(0.0f) : glm::vec3(0.05f));
    }

    // Whole pictures without channel 0: missed rays are black, walls keep
    // their own colour where they do not glow, and the glow shows.
    struct Shader {
        const char* name;
        const ShaderCtx** ctx;
        RayFn ray;
        MarchFn march;
        TraceFn trace;
        GlowFn glowAt;
        ShaderFn fn;
    };
    const Shader shaders[] = {
        {"cryo", &cryo_ns::_ctx, cryo_ns::cameraRay, tunnel_common::march<cryo_ns::map>,
         cryo_ns::trace, cryo_ns::emission, cryo},
        {"honey", &honey_ns::_ctx, honey_ns::cameraRay, tunnel_common::march<honey_ns::map>,
         honey_ns::trace, honey_ns::emission, honey},
    };
    for (const Shader& s : shaders) {
        SCOPED_TRACE(s.name);
        const ShaderCtx frame = Ctx(3.0f);
        *s.ctx = &frame;
        int missed = 0, plain = 0, glowing = 0;
        for (int y = 0; y < kH; y += 2) {
            for (int x = 0; x < kW; x += 2) {
                const glm::vec2 at(x + 0.5f, y + 0.5f);
                glm::vec3 ro, rd;
                glm::vec2 uv;
                s.ray(at, ro, rd, uv);
                float t;
                const glm::vec3 c = s.trace(ro, rd);
                if (!s.march(ro, rd, t)) {
                    ++missed;
                    ASSERT_EQ(c, glm::vec3(0.0f)) << x << "," << y;
                    glm::vec4 out(0.5f);
                    s.fn(out, at, frame);
                    ASSERT_EQ(out, glm::vec4(0, 0, 0, 1)) << x << "," << y;
                } else if (s.glowAt(ro + t * rd) == glm::vec3(0.0f)) {
                    // Exactly the wall colour, dimmed: 0.06 : 0.08 : 0.10.
                    if (c.r > 0.0f) {
                        ++plain;
                        ASSERT_NEAR(c.g / c.r, 0.08f / 0.06f, 1e-4f) << x << "," << y;
                        ASSERT_NEAR(c.b / c.r, 0.10f / 0.06f, 1e-4f) << x << "," << y;
                    }
                } else {
                    // The glow tints the wall away from its own colour.
                    glowing += c.r > 0.0f && std::abs(c.b / c.r - 0.10f / 0.06f) > 0.02f;
                }
            }
        }
        EXPECT_GT(missed, 0);
        EXPECT_GT(plain, 1000);
        EXPECT_GT(glowing, 500);
    }
}

TEST(HoneyShader, PathHopsFromCellToCell) {
    // The wander point of segment 0 is (0, 11.4), whose hexagon (lattice
    // period (3 sqrt 3, 3)) is centred on (0, 12); segment 1's is (5.196, 9).
    ShaderCtx ctx = Ctx(0.0f);
    honey_ns::_ctx = &ctx;
    EXPECT_NEAR(glm::distance(honey_ns::cellCentre(0.0f), glm::vec2(0.0f, 12.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(honey_ns::cellCentre(1.0f), glm::vec2(5.1961524f, 9.0f)), 0.0f,
                1e-5f);
    for (float k = -20.0f; k <= 20.0f; k += 1.0f) {
        SCOPED_TRACE(k);
        EXPECT_LT(glm::length(honey_ns::hexFold(honey_ns::cellCentre(k), 3.0f)), 1e-5f);
    }
    // The camera starts in cell 0 and turns with the lattice, 0.04 per second.
    EXPECT_NEAR(glm::distance(honey_ns::getPath(0.0f), glm::vec3(0.0f, 12.0f, 0.0f)), 0.0f, 1e-5f);
    ctx.time = 1.0f;
    EXPECT_NEAR(glm::distance(honey_ns::getPath(0.0f), glm::vec3(0.47987201f, 11.990401f, 0.0f)),
                0.0f, 1e-5f);

    // Within segment k (2.6 units of z, 30 per unit of x) the path rests in
    // cell k until 55 % of the way, is halfway to cell k + 1 at 75 % and there
    // at 95 %.
    struct Case {
        float k, along, blend;
    };
    const Case cases[] = {{0.0f, 0.2f, 0.0f},  {0.0f, 0.55f, 0.0f}, {0.0f, 0.75f, 0.5f},
                          {3.0f, 0.3f, 0.0f},  {3.0f, 0.75f, 0.5f}, {3.0f, 0.97f, 1.0f},
                          {-2.0f, 0.1f, 0.0f}, {-2.0f, 0.96f, 1.0f}};
    for (float time : {0.0f, 4.0f}) {
        ctx.time = time;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << time << " " << c.k << " " << c.along);
            const float s = (c.k + c.along) * 2.6f;
            const glm::vec3 p = honey_ns::getPath(s / 30.0f);
            EXPECT_NEAR(p.z, s, 1e-5f);
            const glm::vec2 untwisted = Unturn(glm::vec2(p), -(0.04f * time + 0.022f * p.z));
            const glm::vec2 expected =
                glm::mix(honey_ns::cellCentre(c.k), honey_ns::cellCentre(c.k + 1.0f), c.blend);
            EXPECT_NEAR(glm::distance(untwisted, expected), 0.0f, 1e-4f);
        }
    }
}

TEST(HoneyShader, DistanceToRings) {
    // Tubes of radius 0.15 along the hexagon outlines (inner radius 1.5), one
    // ring every 2.6 units of z at z = 1.3 + 2.6 k; no music, no plates.
    struct Case {
        const char* where;
        float time;
        glm::vec3 p;
        float map;
    };
    const Case cases[] = {
        {"a cell's centre, in a ring's plane", 0.0f, {0.0f, 0.0f, 1.3f}, 1.35f},
        {"a cell's centre, in a ring's plane, later", 2.5f, {0.0f, 0.0f, 3.9f}, 1.35f},
        // sqrt(1.5^2 + 1.3^2) - 0.15
        {"a cell's centre, between rings", 5.0f, {0.0f, 0.0f, 0.0f}, 1.8349433f},
        {"in a tube's core, turned by 0.1658", 2.0f, {Unturn({0.0f, 1.5f}, 0.1658f), 3.9f}, -0.15f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        const ShaderCtx ctx = Ctx(k.time);
        honey_ns::_ctx = &ctx;
        EXPECT_NEAR(honey_ns::map(k.p), k.map, 2e-5f);
    }
    // The rings' glow: full on the untwisted outline in a ring's plane, none
    // in the cell's middle.
    const ShaderCtx ctx = Ctx(0.0f);
    honey_ns::_ctx = &ctx;
    const glm::vec3 full = honey_ns::emission({0.0f, 1.5f, 1.3f});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(full[c], 2.6f * glm::vec3(1.4f, 1.0f, 1.15f)[c], 1e-5f);
    EXPECT_EQ(honey_ns::emission({0.0f, 0.0f, 1.3f}), glm::vec3(0.0f));
}

TEST(HoneyShader, PlatesFollowTheLiveNotes) {
    // A note at T puts its plate in the ring plane (floor(1.5 T / 2.6) + 3.5)
    // 2.6: 9.1 for T = 1, 11.7 for T = 2. In that plane the plate's inside
    // lies 0.2 deep; it glows exp(-age / 0.9).
    struct Case {
        const char* name;
        float time, music;
        std::initializer_list<Note> notes;
        float z;
        float nearest;  // kAbsent: no plate
        float glow;
    };
    const Case cases[] = {
        {"no music", 2.0f, 0.0f, {{1.0f, 1.0f}}, 9.1f, kAbsent, 0.0f},
        {"note not flagged", 2.0f, 1.0f, {{1.0f, 0.0f}}, 9.1f, kAbsent, 0.0f},
        {"just played", 1.0f, 1.0f, {{1.0f, 1.0f}}, 9.1f, -0.2f, 1.0f},
        {"3.6 s old", 4.6f, 1.0f, {{1.0f, 1.0f}}, 9.1f, -0.2f, 0.01831564f},
        {"3.7 s old", 4.7f, 1.0f, {{1.0f, 1.0f}}, 9.1f, kAbsent, 0.0f},
        {"still to come", 0.9f, 1.0f, {{1.0f, 1.0f}}, 9.1f, kAbsent, 0.0f},
        {"a unit off its plane", 2.0f, 1.0f, {{1.0f, 1.0f}}, 10.1f, 0.8f, 0.32919299f},
        {"more than 2.6 off its plane", 2.0f, 1.0f, {{1.0f, 1.0f}}, 11.8f, kAbsent, 0.0f},
        {"the older of two, in its plane",
         2.5f,
         1.0f,
         {{2.0f, 1.0f}, {1.0f, 1.0f}},
         9.1f,
         -0.2f,
         0.18887560f},
        {"the newer of two, in its plane",
         2.5f,
         1.0f,
         {{2.0f, 1.0f}, {1.0f, 1.0f}},
         11.7f,
         -0.2f,
         0.57375342f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ShaderCtx ctx = HoneyCtx(k.time, k.music, k.notes);
        honey_ns::_ctx = &ctx;
        glm::vec2 at;
        float glow = -1.0f;
        const float nearest = NearestPlate(k.z, at, glow);
        if (k.nearest == kAbsent) {
            EXPECT_EQ(nearest, kAbsent);
            continue;
        }
        EXPECT_NEAR(nearest, k.nearest, 1e-5f);
        EXPECT_NEAR(glow, k.glow, 1e-6f);
        if (k.nearest < 0.0f) {
            // Centred on a cell of the lattice, its flat sides 1.425 from the
            // centre; the next cell is 3 away.
            const glm::vec2 centre = at - honey_ns::hexFold(at, 3.0f);
            float g;
            EXPECT_NEAR(honey_ns::platesSD(centre, k.z, g), -0.2f, 1e-5f);
            EXPECT_NEAR(honey_ns::platesSD(centre + glm::vec2(0.0f, 1.425f), k.z, g), 0.0f, 1e-5f);
            EXPECT_NEAR(honey_ns::platesSD(centre + glm::vec2(0.0f, 3.0f), k.z, g), 1.575f, 1e-5f);
            // A point on the plate shines in the plate's blue.
            const glm::vec3 p(Unturn(at, 0.04f * k.time + 0.022f * k.z), k.z);
            const glm::vec3 light = honey_ns::emission(p);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(light[c], (5.0f * k.glow + 1.2f) * kPlateTint[c], 1e-5f);
        }
    }
}

TEST(HoneyShader, PlatesShowOnlyWithMusicAndALiveNote) {
    // Small pictures at 3 s: the rings alone, unless a live note is flagged
    // and the music is on.
    constexpr int w = 120, h = 68;
    const std::vector<glm::vec4> rings = Shade(honey, HoneyCtx(3.0f, 0.0f, {}, w, h));
    struct Case {
        const char* name;
        float music;
        std::initializer_list<Note> notes;
        bool plate;
    };
    const Case cases[] = {
        {"flags set, no music", 0.0f, {{2.5f, 1.0f}, {1.0f, 1.0f}}, false},
        {"music, flags off", 1.0f, {{2.5f, 0.0f}, {1.0f, 0.0f}}, false},
        {"music, notes too old or to come", 1.0f, {{-0.7f, 1.0f}, {3.2f, 1.0f}}, false},
        {"music, a note 0.5 s old", 1.0f, {{2.5f, 1.0f}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<glm::vec4> picture = Shade(honey, HoneyCtx(3.0f, k.music, k.notes, w, h));
        int changed = 0, blue = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            changed += picture[i] != rings[i];
            const glm::vec4 c = picture[i];
            blue += c.b > 0.95f && c.g > 0.8f && c.r > 0.3f && c.r < 0.8f;
        }
        if (k.plate) {
            EXPECT_GT(changed, 40);
            EXPECT_GT(blue, 20);
        } else {
            EXPECT_EQ(changed, 0);
        }
    }
}

TEST(TunnelShaders, PicturesShowTheTunnelWithTheChannelImage) {
    struct Shader {
        const char* name;
        ShaderFn fn;
        const char* image;
        const ShaderCtx** ctx;
        RayFn ray;
        MarchFn march;
    };
    const Shader shaders[] = {
        {"cryo", cryo,
         "materials/ChristmasTreeOrnament019_256/ChristmasTreeOrnament019_256_Color.png",
         &cryo_ns::_ctx, cryo_ns::cameraRay, tunnel_common::march<cryo_ns::map>},
        {"honey", honey, "eye0.png", &honey_ns::_ctx, honey_ns::cameraRay,
         tunnel_common::march<honey_ns::map>},
    };
    for (const Shader& s : shaders) {
        std::vector<uint8_t> rgba;
        int iw = 0, ih = 0;
        ASSERT_TRUE(LoadImageRgba(DataPath(s.image), rgba, iw, ih)) << s.image;
        for (float time : {1.0f, 3.0f, 6.0f}) {
            SCOPED_TRACE(testing::Message() << s.name << " at " << time);
            ShaderCtx ctx = Ctx(time);
            BindChannel(ctx, 0, rgba.data(), iw, ih);
            ctx.channel[0].wrap = ctx.channel[0].linear = true;
            const std::vector<glm::vec4> raw = Shade(s.fn, ctx);
            *s.ctx = &ctx;
            int walls = 0, black = 0, icy = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const glm::vec4 c = raw[size_t(y * kW + x)];
                    ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b))
                        << x << "," << y;
                    ASSERT_EQ(c.a, 1.0f);
                    black += c.r + c.g + c.b < 0.02f;
                    icy += c.b > 0.6f && c.b > c.r + 0.25f;
                    glm::vec3 ro, rd;
                    glm::vec2 uv;
                    s.ray({x + 0.5f, y + 0.5f}, ro, rd, uv);
                    float t;
                    walls += s.march(ro, rd, t);
                }
            }
            const int all = kW * kH;
            EXPECT_GT(walls, all * 9 / 10);
            EXPECT_LT(black, all / 4);
            EXPECT_GT(icy, all / 400);
        }
    }
}

// ---- The fast form: packets of lanes ----

namespace {

namespace stdx = std::experimental;
using lanes::Pack;

struct TunnelShader {
    const char* name;
    ShaderFn plain;
    ShaderRowFn packed;
    const char* image;
};
const TunnelShader kTunnels[] = {
    {"cryo", cryo, packed::cryo,
     "materials/ChristmasTreeOrnament019_256/ChristmasTreeOrnament019_256_Color.png"},
    {"honey", honey, packed::honey, "eye0.png"},
};

}  // namespace

TEST(TunnelLanes, EnvironmentPacksSampleAsTheSampler) {
    // A 7 x 5 image of distinct texels, in every wrap and filter mode.
    constexpr int w = 7, h = 5;
    std::vector<uint8_t> img(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 37 % 251);
    const std::vector<float> coords = RandomFloats(3 * 64 * lanes::kLanes, -3.0f, 3.0f, 7);
    for (bool wrap : {false, true}) {
        for (bool linear : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wrap " << wrap << " linear " << linear);
            ShaderSampler s{img.data(), w, h, wrap, linear};
            int differ = 0, all = 0;
            for (size_t i = 0; i < coords.size(); i += 3 * lanes::kLanes) {
                const lanes::V3<Pack> d(
                    Pack(&coords[i], stdx::element_aligned),
                    Pack(&coords[i + lanes::kLanes], stdx::element_aligned),
                    Pack(&coords[i + 2 * lanes::kLanes], stdx::element_aligned));
                const lanes::V3<Pack> c = tunnel_common::sampleDir(s, d);
                for (int l = 0; l < lanes::kLanes; ++l) {
                    const glm::vec4 want = s.sampleDir({d.x[l], d.y[l], d.z[l]});
                    const glm::vec3 got(c.x[l], c.y[l], c.z[l]);
                    // The angles differ in their last bits: a texel boundary
                    // may fall between the two without filtering.
                    const float off = glm::length(got - glm::vec3(want));
                    if (linear) {
                        ASSERT_LT(off, 1e-4f) << i + l;
                    }
                    differ += off > 0.0f;
                    ++all;
                }
            }
            EXPECT_LE(differ, linear ? all : all / 100);
        }
    }
    // Nothing bound, or a zero, infinite or NaN direction: black, in either
    // wrap mode (texel (0, 0) is not black). Lanes 1, 2 and 3 of every four
    // hold the odd directions, whatever the packet's width.
    const auto odd = [](int l) { return l % 4 != 0; };
    const Pack x([](int l) {
        constexpr float kX[] = {1.0f, 0.0f, NAN, std::numeric_limits<float>::infinity()};
        return kX[l % 4];
    });
    const Pack y([](int l) { return l % 4 == 1 ? 0.0f : 0.5f; });
    const lanes::V3<Pack> d(x, y, Pack(0.0f));
    const lanes::V3<Pack> none = tunnel_common::sampleDir(ShaderSampler{}, d);
    for (int l = 0; l < lanes::kLanes; ++l) EXPECT_EQ(float(none.x[l]), 0.0f);
    for (bool wrap : {false, true}) {
        const lanes::V3<Pack> some = tunnel_common::sampleDir({img.data(), w, h, wrap, true}, d);
        for (int l = 0; l < lanes::kLanes; ++l)
            EXPECT_EQ(float(some.x[l]) == 0.0f, odd(l)) << wrap << " " << l;
    }
}

TEST(TunnelLanes, MarchedRowsKeepEveryRaysSteps) {
    // Each ray's t and fate along the march rules, alone or with others in
    // the lanes, for rows of several lengths.
    using tunnel_common::march;
    using tunnel_common::RayEnd;
    struct Case {
        const char* name;
        float (*map)(glm::vec3);
        MarchFn alone;
    };
    const Case cases[] = {
        {"onto a plane", FlatAt10, march<FlatAt10>},
        {"through open space", OpenSpace, march<OpenSpace>},
        {"a hit short of 55", WallAt54_5, march<WallAt54_5>},
        {"a hit found past 55", WallAt55_2, march<WallAt55_2>},
        {"steps run out short of 55", SlowSpace, march<SlowSpace>},
        {"steps run out past 55", AlmostFarSpace, march<AlmostFarSpace>},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto map = [&k](const lanes::V3<Pack>& p) {
            return Pack([&](int l) { return k.map({p.x[l], p.y[l], p.z[l]}); });
        };
        float alone = -1.0f;
        const bool surface = k.alone({0, 0, 0}, {0, 0, 1}, alone);
        for (int n : {1, 15, 16, 17, 40, 77}) {
            std::vector<glm::vec3> dirs(size_t(n), glm::vec3(0, 0, 1));
            std::vector<RayEnd> ends(size_t(n), RayEnd{-1.0f, !surface});
            tunnel_common::marchRays<Pack>({0, 0, 0}, dirs.data(), n, ends.data(), map);
            for (const RayEnd& e : ends) {
                EXPECT_EQ(e.t, alone) << n;
                EXPECT_EQ(e.surface, surface) << n;
            }
        }
    }
}

TEST(TunnelLanes, PackedRowsDrawWhatThePlainFormDraws) {
    for (const TunnelShader& s : kTunnels) {
        std::vector<uint8_t> rgba;
        int iw = 0, ih = 0;
        ASSERT_TRUE(LoadImageRgba(DataPath(s.image), rgba, iw, ih)) << s.image;
        for (float time : {1.0f, 4.5f}) {
            SCOPED_TRACE(testing::Message() << s.name << " at " << time);
            // Two live notes (cryo has no use for them).
            ShaderCtx ctx = HoneyCtx(time, 1.0f, {{time - 0.3f, 1.0f}, {time - 1.2f, 1.0f}});
            BindChannel(ctx, 0, rgba.data(), iw, ih);
            ctx.channel[0].wrap = ctx.channel[0].linear = true;
            const std::vector<glm::vec4> plain = Shade(s.plain, ctx);
            const std::vector<glm::vec4> fast = ShadeRows(s.packed, ctx);
            int apart = 0;
            double sum = 0.0;
            for (size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(fast[i].a, 1.0f);
                const glm::vec4 d = glm::abs(fast[i] - plain[i]);
                apart += glm::max(glm::max(d.r, d.g), d.b) > 2.0f / 255.0f;
                sum += d.r + d.g + d.b;
            }
            EXPECT_LE(apart, int(plain.size()) / 500);
            EXPECT_LT(sum / double(3 * plain.size()), 1e-4);
        }
    }
}

TEST(TunnelLanes, ADotsColourDoesNotDependOnItsRow) {
    // The lanes a ray shares with others, or the rows' lengths, change
    // nothing: the same dot alone or among its row comes out bit for bit.
    for (const TunnelShader& s : kTunnels) {
        SCOPED_TRACE(s.name);
        const ShaderCtx ctx = HoneyCtx(2.0f, 1.0f, {{1.7f, 1.0f}});
        for (float y : {3.5f, 70.5f, 130.5f}) {
            std::vector<float> xs;
            for (int x = 0; x < kW; x += 3) xs.push_back(x + 0.5f);
            std::vector<glm::vec4> row(xs.size());
            s.packed(row.data(), xs.data(), int(xs.size()), y, ctx);
            for (size_t i = 0; i < xs.size(); i += 7) {
                glm::vec4 alone;
                s.packed(&alone, &xs[i], 1, y, ctx);
                ASSERT_EQ(alone, row[i]) << xs[i] << "," << y;
                const int rest = int(std::min<size_t>(19, xs.size() - i));
                std::vector<glm::vec4> part(static_cast<size_t>(rest));
                s.packed(part.data(), &xs[i], rest, y, ctx);
                ASSERT_EQ(part[0], row[i]) << xs[i] << "," << y;
            }
        }
    }
}
