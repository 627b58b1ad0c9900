#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scenes/comb_detail.h"
#include "scenes/shaders.h"
#include "shader/shader.h"
#include "shader/shader_multipass.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

const glm::vec3 kDown(0.0f, 0.0f, -1.0f);

// The noise every comb frame draws its seeds from.
const std::vector<uint8_t>& Noise() {
    static const std::vector<uint8_t> noise = MakeRgbaNoise(256, 1);
    return noise;
}

// A context at w x h dots with the noise on channel 0, as the scene binds it.
ShaderCtx NoisyCtx(float time, int w, int h) {
    ShaderCtx ctx = Ctx(time, w, h);
    BindChannel(ctx, 0, Noise().data(), 256, 256);
    ctx.channel[0].wrap = ctx.channel[0].linear = true;
    return ctx;
}

// Binds an RGBA image of w x h texels as the previous frame (filtered).
void BindPrevious(ShaderCtx& ctx, const uint8_t* rgba, int w, int h) {
    BindChannel(ctx, 1, rgba, w, h);
    ctx.channel[1].linear = true;
}

void ExpectVecNear(glm::vec3 got, glm::vec3 want, float tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

}  // namespace

TEST(CombShader, RandomStepsTheSeedAndBasesAreRightHanded) {
    // fract(sin(114.514 s) * 1919.81) at s = 1, 2: sin(114.514) = 0.9881452
    // and sin(229.028) = 0.3034047.
    comb_a_ns::seed = 0.0f;
    EXPECT_NEAR(comb_a_ns::random(), 0.0510, 2e-3f);
    EXPECT_EQ(comb_a_ns::seed, 1.0f);
    EXPECT_NEAR(comb_a_ns::random(), 0.4793, 2e-3f);
    EXPECT_EQ(comb_a_ns::seed, 2.0f);

    struct Case {
        const char* name;
        glm::vec3 n, t1, t2, axis;
    };
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"up, short", {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"a side face", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"slanted", {1, 0, 1}, {r, 0, -r}, {0, 1, 0}, {r, 0, r}},
        {"along y: turns about z instead", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"along -y", {0, -3, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const glm::mat3 basis = comb_a_ns::orthBas(k.n);
        ExpectVecNear(basis[0], k.t1, 1e-6f);
        ExpectVecNear(basis[1], k.t2, 1e-6f);
        ExpectVecNear(basis[2], k.axis, 1e-6f);
    }
}

TEST(CombShader, SlabNarrowsTheIntervalAndKeepsTheNormalOfItsLatestEntry) {
    struct Case {
        const char* name;
        glm::vec3 ro, rd, axis;
        float h;
        float tnear, tfar;  // before
        float wantNear, wantFar;
        glm::vec3 wantNormal;  // the normal before is (9, 9, 9)
    };
    const glm::vec3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), kept(9.0f);
    const Case cases[] = {
        {"enters at 2 along +x", {-3, 0, 0}, x, x, 1.0f, -1e9f, 1e9f, 2.0f, 4.0f, -x},
        {"enters at 2 along -x", {3, 0, 0}, -x, x, 1.0f, -1e9f, 1e9f, 2.0f, 4.0f, x},
        {"a later entry elsewhere wins", {-3, 0, 0}, x, x, 1.0f, 2.5f, 1e9f, 2.5f, 4.0f, kept},
        {"an earlier exit elsewhere wins", {-3, 0, 0}, x, x, 1.0f, -1e9f, 3.0f, 2.0f, 3.0f, -x},
        {"a slanted ray, a slab of half-width 0.5",
         {0, 0, 0},
         {0.6f, 0.8f, 0},
         y,
         0.5f,
         -1e9f,
         1e9f,
         -0.625f,
         0.625f,
         -y},
        {"parallel inside: nothing changes",
         {0.5f, 7, 0},
         y,
         x,
         1.0f,
         -1e9f,
         1e9f,
         -1e9f,
         1e9f,
         kept},
        {"parallel outside: a miss", {2, 0, 0}, y, x, 1.0f, -1e9f, 1e9f, 1e9f, 1e9f, kept},
        {"nearly parallel counts as parallel",
         {2, 0, 0},
         {5e-8f, 1, 0},
         x,
         1.0f,
         -1e9f,
         1e9f,
         1e9f,
         1e9f,
         kept},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float tnear = k.tnear, tfar = k.tfar;
        glm::vec3 normal = kept;
        comb_a_ns::slab(tnear, tfar, normal, k.ro, k.rd, k.axis, k.h);
        EXPECT_FLOAT_EQ(tnear, k.wantNear);
        EXPECT_FLOAT_EQ(tfar, k.wantFar);
        EXPECT_EQ(normal, k.wantNormal);
    }
}

TEST(CombShader, CellLookupFindsTheShaftTheHashedHolesAndTheSubdivisions) {
    // At time 0 a column of coarsest cells is offset by m = smoothstep((sin(2
    // pi (k - 0.5)) + 0.2) / 0.4), k its key: the shaft column x, y in [0,
    // 0.5) has k = 0 and m = 0.5; x in [0.5, 1), y in [0, 0.5) has k =
    // 0.8027344 and m = 1; x in [0.5, 1), y in [-0.5, 0) has k = 0.4795532
    // and m = 0.0852754. Whether a cell is empty, kept or split comes from
    // the cell hashes worked out for each centre (the shaft's cell would be
    // kept whole if it were not the shaft); the exit is the distance to the
    // cell's far face along rd.
    struct Case {
        const char* name;
        glm::vec3 p, rd;
        bool empty;
        float size;
        glm::vec3 c;
        float height, exit;
    };
    const Case cases[] = {
        {"the shaft", {0.1f, 0.2f, -4.3f}, kDown, true, 0.5f, {0.25f, 0.25f, -3.75f}, -4.25f, 0.2f},
        {"the shaft, leaving through its side",
         {0.4f, 0.2f, -4.3f},
         {0.8f, 0.0f, -0.6f},
         true,
         0.5f,
         {0.25f, 0.25f, -3.75f},
         -4.25f,
         0.125f},
        {"a hashed hole, column raised whole",
         {0.7f, 0.2f, -2.3f},
         kDown,
         true,
         0.5f,
         {0.75f, 0.25f, -1.25f},
         -2.25f,
         0.2f},
        {"a hashed hole, column partly raised",
         {0.7f, -0.2f, -2.8f},
         kDown,
         true,
         0.5f,
         {0.75f, -0.25f, -2.75f},
         -2.8352754f,
         0.2852754f},
        {"on a face: the cell beyond it is kept whole",
         {0.7f, 0.2f, -3.5f},
         kDown,
         false,
         0.5f,
         {0.75f, 0.25f, -2.75f},
         -3.75f,
         0.5f},
        {"split once, kept",
         {0.55f, 0.05f, -0.52f},
         kDown,
         false,
         0.25f,
         {0.625f, 0.125f, 0.375f},
         -0.625f,
         0.23f},
        {"split twice, a hashed hole",
         {0.55f, 0.05f, -1.52f},
         kDown,
         true,
         0.125f,
         {0.5625f, 0.0625f, -0.5625f},
         -1.5625f,
         0.105f},
        {"split to the smallest size, kept",
         {0.55f, 0.05f, -1.67f},
         kDown,
         false,
         0.0625f,
         {0.53125f, 0.03125f, -0.65625f},
         -1.65625f,
         0.0175f},
        {"split to the smallest size, a hashed hole",
         {0.55f, 0.1f, -1.72f},
         kDown,
         true,
         0.0625f,
         {0.53125f, 0.09375f, -0.71875f},
         -1.71875f,
         0.03f},
    };
    comb_a_ns::time = 0.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const comb_a_ns::Cell cell = comb_a_ns::qt(k.p, k.rd);
        EXPECT_EQ(cell.empty, k.empty);
        EXPECT_EQ(cell.size, k.size);
        EXPECT_EQ(cell.c, k.c);
        EXPECT_NEAR(cell.height, k.height, 1e-5f);
        EXPECT_NEAR(cell.exit, k.exit, 1e-5f);
    }
}

TEST(CombShader, PrismIsAHexagonWithCutCornersThatPulses) {
    // A prism of a 0.5 cell centred on 0: at time 0 its radius is C = 0.25 -
    // 0.01 - 0.02 * 0.5 = 0.23, the hexagon's sides sit at F = 0.95 C =
    // 0.2185 and the corner cuts at F (0.45 / cos 30 + 0.55) = 0.2337109.
    // At time 3 pi / 10 the pulse is at its low and C = 0.24.
    struct Case {
        const char* name;
        float time;
        glm::vec3 o, rd;
        bool hit;
        float tnear;
        glm::vec3 normal;
    };
    const glm::vec3 slant(-0.5f, 0.8660254f, 0.0f);
    const Case cases[] = {
        {"down onto the top", 0.0f, {0, 0, 2}, kDown, true, 1.77f, {0, 0, 1}},
        {"down onto the top at the pulse's low",
         0.9424778f,
         {0, 0, 1},
         kDown,
         true,
         0.76f,
         {0, 0, 1}},
        {"up onto the bottom", 0.0f, {0.1f, 0, -1}, -kDown, true, 0.77f, {0, 0, -1}},
        {"along +x onto a side", 0.0f, {-1, 0, 0}, {1, 0, 0}, true, 0.7815f, {-1, 0, 0}},
        {"along +y onto a corner cut", 0.0f, {0, -1, 0}, {0, 1, 0}, true, 0.7662891f, {0, -1, 0}},
        {"inwards onto the corner cut at 30 degrees",
         0.0f,
         {1.7320508f, 1, 0},
         {-0.8660254f, -0.5f, 0},
         true,
         1.7662891f,
         {0.8660254f, 0.5f, 0}},
        {"inwards onto the corner cut at 150 degrees",
         0.0f,
         {-1.7320508f, 1, 0},
         {0.8660254f, -0.5f, 0},
         true,
         1.7662891f,
         {-0.8660254f, 0.5f, 0}},
        {"along +x, high: onto a slanted side",
         0.0f,
         {-1, 0.2f, 0},
         {1, 0, 0},
         true,
         0.9094102f,
         slant},
        {"along +x, past the corner cut", 0.0f, {-1, 0.24f, 0}, {1, 0, 0}, false, 0, {}},
        {"from inside", 0.0f, {0, 0, 0}, kDown, false, 0, {}},
        {"behind the ray", 0.0f, {0, 0, -2}, kDown, false, 0, {}},
        {"farther than 100", 0.0f, {0, 0, 100.5f}, kDown, false, 0, {}},
    };
    const comb_a_ns::Cell cell{0.5f, {0.0f, 0.0f, 0.0f}, 0.0f, false, 0.5f};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        comb_a_ns::time = k.time;
        float tnear = -1.0f;
        glm::vec3 normal(0.0f);
        ASSERT_EQ(comb_a_ns::thex(k.o, k.rd, cell, tnear, normal), k.hit);
        if (!k.hit) continue;
        EXPECT_NEAR(tnear, k.tnear, 2e-6f);
        ExpectVecNear(normal, k.normal, 1e-7f);
    }
}

TEST(CombShader, RayDownOntoAPrismInAMovedColumn) {
    // Straight down at time 0 onto the prisms of two cells found by the
    // lookup where the ray enters them. The prism's top is at its centre
    // height c.z - m plus its radius C = 0.24 - 0.02 (0.5 + 0.5 sin(15
    // c.z)): for c.z = -2.75 (m = 1) C = 0.2260204, for c.z = -1.25 (m =
    // 0.0852754) C = 0.2290061.
    struct Case {
        const char* name;
        glm::vec3 o, entry;
        float tnear;
    };
    const Case cases[] = {
        {"a column raised whole",
         {0.7f, 0.2f, -3.0f},
         {0.7f, 0.2f, -3.5f},
         -3.0f + 3.75f - 0.2260204f},
        {"a column partly raised",
         {0.8f, -0.3f, 0.0f},
         {0.8f, -0.3f, -1.09f},
         1.25f + 0.0852754f - 0.2290061f},
    };
    comb_a_ns::time = 0.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const comb_a_ns::Cell cell = comb_a_ns::qt(k.entry, kDown);
        ASSERT_FALSE(cell.empty);
        float tnear = -1.0f;
        glm::vec3 normal(0.0f);
        ASSERT_TRUE(comb_a_ns::thex(k.o, kDown, cell, tnear, normal));
        EXPECT_NEAR(tnear, k.tnear, 1e-5f);
        EXPECT_EQ(normal, glm::vec3(0.0f, 0.0f, 1.0f));
    }
}

TEST(CombShader, PixelWhoseRaysStayInTheShaftStaysBlack) {
    // The centre dot of an odd picture looks straight down. A frame traces
    // it from one lens point, o = camera + 0.04 (r2 + r1, r2 - r1), drawn by
    // the first two random numbers; within 0.008 of the camera in x and y
    // the ray drifts less than 0.4 sideways over the 100 units of depth that
    // 200 steps through the shaft's 0.5 cells can reach, so it never leaves
    // the shaft (the camera itself sways by at most 0.02). Frames at such
    // times, each fed the previous one through channel 1, stay black there.
    constexpr int kSide = 9;
    constexpr float kLensReach = 0.008f;
    const glm::vec2 centre(kSide / 2.0f);
    std::vector<float> times;
    for (int i = 0; times.size() < 4 && i < 4096; ++i) {
        const ShaderCtx ctx = NoisyCtx(20.0f + float(i) / 64.0f, kSide, kSide);
        comb_a_ns::seed = glm::fract(ctx.time) + ctx.channel[0].sample({0.0f, 0.0f}).r;
        const float r1 = comb_a_ns::random(), r2 = comb_a_ns::random();
        if (std::abs(0.04f * (r2 + r1)) < kLensReach && std::abs(0.04f * (r2 - r1)) < kLensReach) {
            times.push_back(ctx.time);
        }
    }
    ASSERT_EQ(times.size(), 4u);

    Layer frames[2];
    for (Layer& f : frames) f.Resize(kSide, kSide);
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        Layer& out = frames[i % 2];
        const Layer& previous = frames[1 - i % 2];
        ShaderCtx ctx = NoisyCtx(times[i], kSide, kSide);
        BindPrevious(ctx, reinterpret_cast<const uint8_t*>(previous.pixels.data()), kSide, kSide);
        glm::vec4 colour(0.0f);
        comb_a(colour, centre, ctx);
        EXPECT_EQ(colour, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        RenderShaderLayer(comb_a, ctx, out, kSide, kSide, 1, nullptr);
        const RgbaDot dot = out.pixels[size_t(kSide / 2) * kSide + kSide / 2];
        EXPECT_EQ(dot.r + dot.g + dot.b, 0);
        EXPECT_EQ(dot.a, 255);
    }
}

TEST(CombShader, SameTimeSameImageWhateverTheOrderOfDots) {
    // The seeds come from the time and the noise alone, so evaluating the
    // dots again, or backwards, changes nothing.
    constexpr int w = 24, h = 14;
    const ShaderCtx ctx = NoisyCtx(7.3f, w, h);
    const std::vector<glm::vec4> first = Shade(comb_a, ctx);
    EXPECT_EQ(Shade(comb_a, ctx), first);
    std::vector<glm::vec4> backwards(first.size());
    for (int i = w * h - 1; i >= 0; --i) {
        comb_a(backwards[size_t(i)], {float(i % w) + 0.5f, float(i / w) + 0.5f}, ctx);
    }
    EXPECT_EQ(backwards, first);

    int lit = 0;
    for (const glm::vec4& c : first) {
        ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
        EXPECT_EQ(c.a, 1.0f);
        if (c.r + c.g + c.b > 0.0f) ++lit;
    }
    EXPECT_GT(lit, w * h / 2);
    // Another fraction of a second draws other paths.
    EXPECT_NE(Shade(comb_a, NoisyCtx(7.4f, w, h)), first);
}

TEST(CombShader, BlendsHalfAndHalfWithAnOpaquePreviousFrameOnly) {
    constexpr int w = 16, h = 10;
    const std::vector<glm::vec4> fresh = Shade(comb_a, NoisyCtx(4.1f, w, h));

    // A previous frame with colour but alpha 0 counts as none at all.
    std::vector<uint8_t> clear(size_t(w) * h * 4);
    for (size_t i = 0; i < clear.size(); ++i) clear[i] = i % 4 == 3 ? 0 : uint8_t(37 * i);
    ShaderCtx ctx = NoisyCtx(4.1f, w, h);
    BindPrevious(ctx, clear.data(), w, h);
    EXPECT_EQ(Shade(comb_a, ctx), fresh);

    // An opaque one is averaged in half-and-half, alpha included.
    std::vector<uint8_t> opaque(size_t(w) * h * 4);
    for (size_t i = 0; i < opaque.size(); i += 4) {
        opaque[i] = 200, opaque[i + 1] = 100, opaque[i + 2] = 51, opaque[i + 3] = 255;
    }
    BindPrevious(ctx, opaque.data(), w, h);
    const glm::vec4 previous(200.0f / 255.0f, 100.0f / 255.0f, 0.2f, 1.0f);
    const std::vector<glm::vec4> blended = Shade(comb_a, ctx);
    for (size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(blended[i][c], 0.5f * fresh[i][c] + 0.5f * previous[c], 1e-6f);
        }
    }
}

TEST(CombLanes, FastFormTracesThePathsOfThePlainForm) {
    // Rows through the fast form against the plain form dot by dot, on a
    // fresh buffer and on a previous frame, early and late in the show. The
    // fast form's hash sines may be a last bit off the C library's, which
    // moves a path now and then: few dots, never the picture.
    constexpr int w = 37, h = 9;
    std::vector<uint8_t> previous(size_t(w) * h * 4);
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = uint8_t(i * 53 % 251);
    struct Case {
        float time;
        bool withPrevious;
    };
    for (const Case& k : {Case{0.4f, false}, Case{3.3f, true}, Case{41.7f, true}}) {
        SCOPED_TRACE(k.time);
        ShaderCtx ctx = NoisyCtx(k.time, w, h);
        if (k.withPrevious) BindPrevious(ctx, previous.data(), w, h);
        const std::vector<glm::vec4> plain = Shade(comb_a, ctx);
        const std::vector<glm::vec4> fast = ShadeRows(packed::comb_a, ctx);
        int far = 0;
        double steps = 0.0;
        for (size_t i = 0; i < plain.size(); ++i) {
            const glm::vec4 off = glm::abs(fast[i] - plain[i]) * 255.0f;
            far += glm::max(glm::max(off.r, off.g), off.b) > 8.0f;
            steps += off.r + off.g + off.b;
            ASSERT_EQ(fast[i].a, plain[i].a) << i;
        }
        EXPECT_LE(far, int(plain.size()) / 100);
        EXPECT_LT(steps / double(3 * plain.size()), 0.1);
    }
}

TEST(CombLanes, ADotsColourDoesNotDependOnItsRow) {
    // The lanes a dot shares with others (and which of them hit, bounce or
    // ask for sines together) change nothing: alone or among its row, a
    // dot comes out bit for bit the same.
    constexpr int w = 120, h = 34;
    const ShaderCtx ctx = NoisyCtx(12.6f, w, h);
    for (float y : {0.5f, 16.5f, 33.5f}) {
        std::vector<float> xs;
        for (int x = 0; x < w; x += 2) xs.push_back(x + 0.5f);
        std::vector<glm::vec4> row(xs.size());
        packed::comb_a(row.data(), xs.data(), int(xs.size()), y, ctx);
        for (size_t i = 0; i < xs.size(); i += 5) {
            glm::vec4 alone;
            packed::comb_a(&alone, &xs[i], 1, y, ctx);
            ASSERT_EQ(alone, row[i]) << xs[i] << "," << y;
            const int rest = int(std::min<size_t>(23, xs.size() - i));
            std::vector<glm::vec4> part(static_cast<size_t>(rest));
            packed::comb_a(part.data(), &xs[i], rest, y, ctx);
            ASSERT_EQ(part[0], row[i]) << xs[i] << "," << y;
        }
    }
}

TEST(CaveShader, ShowsChannelZeroAtTheDot) {
    // A 2 x 2 picture: each dot centre falls on its own texel.
    const std::vector<uint8_t> rgba = {10, 20, 30, 255, 40,  50, 60,  128,  // top row
                                       70, 80, 90, 0,   255, 0,  255, 255};
    ShaderCtx ctx = Ctx(0.0f, 2, 2);
    BindChannel(ctx, 0, rgba.data(), 2, 2);
    ctx.channel[0].wrap = ctx.channel[0].linear = true;
    const std::vector<glm::vec4> shown = Shade(cave, ctx);  // bottom row first
    const int texel[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(shown[size_t(i)][c], rgba[size_t(texel[i] * 4 + c)] / 255.0f);
        }
    }
}

TEST(CombScene, FramesShowGlowingPrismsAroundADarkShaft) {
    const PassDesc passes[] = {{comb_a, {kSourceNoise, kSourcePass1, kSourceNone, kSourceNone}}};
    MultiPassScene scene(passes, 1, {cave, {kSourcePass1, kSourceNone, kSourceNone, kSourceNone}},
                         2);
    ConfigureGrid(scene, 80, 23, true);
    ASSERT_EQ(scene.dotW, 160);
    ASSERT_EQ(scene.dotH, 92);
    for (int f = 0; f < 4; ++f) scene.Render(3.0f + float(f) / 30.0f);

    auto luma = [](RgbDot d) { return 2 * d.r + 5 * d.g + d.b; };
    int64_t all = 0, middle = 0;
    int cyan = 0, white = 0;
    for (int y = 0; y < scene.dotH; ++y) {
        for (int x = 0; x < scene.dotW; ++x) {
            const RgbDot d = scene.dots[size_t(y) * scene.dotW + x];
            all += luma(d);
            if (std::abs(2 * x + 1 - scene.dotW) < 8 && std::abs(2 * y + 1 - scene.dotH) < 8) {
                middle += luma(d);
            }
            if (d.g == 255 && d.b == 255 && d.r < 200) ++cyan;
            if (d.r == 255 && d.g == 255 && d.b == 255) ++white;
        }
    }
    const double meanAll = double(all) / (160.0 * 92.0), meanMiddle = double(middle) / 64.0;
    EXPECT_GT(meanAll, 600.0) << "of 2040";
    EXPECT_LT(meanMiddle, meanAll / 3.0);
    // The glowing prisms saturate: (1, 11, 12) to cyan, (7, 8, 9) to white.
    EXPECT_GT(cyan, 300);
    EXPECT_GT(white, 300);
}
