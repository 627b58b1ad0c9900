#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "scenes/hex_detail.h"
#include "scenes/shaders.h"
#include "shader/shader.h"
#include "support/child.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

constexpr float kBar = 60.0f / 43.75f;  // seconds: four beats at 175 per minute

struct FoldState {
    float key, bore;
    glm::vec4 fold[4];
    glm::vec3 off[4];
};

FoldState Fold() {
    FoldState s{hexlat_ns::foldKey, hexlat_ns::gBore, {}, {}};
    for (int i = 0; i < 4; ++i) {
        s.fold[i] = hexlat_ns::gFold[i];
        s.off[i] = hexlat_ns::gOff[i];
    }
    return s;
}

// Worked out in double precision from theta_i = 0.4 + 0.22 i - 0.55 T,
// r_i = 0.18 + 0.09 sin(0.7 T + i), the offsets 0.22 sin(0.6 T + 10 i) and
// 0.22 cos(0.5 T + 20 i), and the bore 0.2 + 0.035 sin(3 T).
struct FoldCase {
    float time;
    glm::vec4 fold[4];
    glm::vec3 off[4];
    float bore;
};
const FoldCase kFoldCases[] = {
    {0.0f,
     {{0.9210610f, 0.3894183f, 0.1800000f, 0.0f},
      {0.8138785f, 0.5810352f, 0.2557324f, 0.0f},
      {0.6674628f, 0.7446431f, 0.2618368f, 0.0f},
      {0.4888721f, 0.8723555f, 0.1927008f, 0.0f}},
     {{0.0f, 0.0000000f, 0.2200000f},
      {0.0f, -0.1196846f, 0.0897781f},
      {0.0f, 0.2008480f, -0.1467264f},
      {0.0f, -0.2173670f, -0.2095309f}},
     0.2f},
    {1.0f,
     {{0.9887711f, -0.1494381f, 0.2379796f, 0.0f},
      {0.9975510f, 0.0699428f, 0.2692498f, 0.0f},
      {0.9582439f, 0.2859522f, 0.2184642f, 0.0f},
      {0.8727445f, 0.4881772f, 0.1323147f, 0.0f}},
     {{0.0f, 0.1242213f, 0.1930682f},
      {0.0f, -0.2030106f, -0.0175040f},
      {0.0f, 0.2164595f, -0.2073543f},
      {0.0f, -0.1602394f, -0.1517311f}},
     0.2049392f},
    {2.0f,
     {{0.7648422f, -0.6442177f, 0.2686905f, 0.0f},
      {0.8869949f, -0.4617792f, 0.2407917f, 0.0f},
      {0.9663900f, -0.2570806f, 0.1570013f, 0.0f},
      {0.9992001f, -0.0399893f, 0.0943558f, 0.0f}},
     {{0.0f, 0.2050486f, 0.1188665f},
      {0.0f, -0.2154191f, -0.1205004f},
      {0.0f, 0.1564555f, -0.2172146f},
      {0.0f, -0.0471356f, -0.0567824f}},
     0.1902205f},
};

void ExpectFold(const FoldCase& k) {
    const FoldState s = Fold();
    EXPECT_EQ(s.key, k.time);
    EXPECT_NEAR(s.bore, k.bore, 2e-6f);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(s.fold[i][c], k.fold[i][c], 2e-6f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.off[i][c], k.off[i][c], 2e-6f);
    }
}

}  // namespace

TEST(HexlatShader, FoldStateIsComputedOncePerTime) {
    // A fresh thread computes on its first call, even at time 0.
    std::thread([] {
        EXPECT_EQ(hexlat_ns::foldKey, -1e30f);
        const ShaderCtx ctx = Ctx(0.0f);
        glm::vec4 c;
        hexlat_ns::_ctx = &ctx;
        hexlat_ns::mainImage(c, {120.5f, 68.5f});
        ExpectFold(kFoldCases[0]);
    }).join();

    for (const FoldCase& k : kFoldCases) {
        SCOPED_TRACE(k.time);
        const ShaderCtx ctx = Ctx(k.time);
        hexlat_ns::_ctx = &ctx;
        glm::vec4 first, second;
        hexlat_ns::mainImage(first, {31.5f, 100.5f});
        ExpectFold(k);

        // The same time again keeps the state as it is, even a tampered one.
        const FoldState before = Fold();
        hexlat_ns::mainImage(second, {31.5f, 100.5f});
        EXPECT_EQ(first, second);
        hexlat_ns::gBore = 0.5f;
        hexlat_ns::gOff[2].y = 9.0f;
        hexlat_ns::mainImage(second, {200.5f, 3.5f});
        EXPECT_EQ(hexlat_ns::gBore, 0.5f);
        EXPECT_EQ(hexlat_ns::gOff[2].y, 9.0f);
        hexlat_ns::gBore = before.bore;
        hexlat_ns::gOff[2].y = before.off[2].y;
    }
    // A new time recomputes all of it.
    hexlat_ns::gFold[3] = glm::vec4(7.0f);
    const ShaderCtx ctx = Ctx(kFoldCases[1].time);
    hexlat_ns::_ctx = &ctx;
    glm::vec4 c;
    hexlat_ns::mainImage(c, {120.5f, 68.5f});
    ExpectFold(kFoldCases[1]);
}

TEST(HexlatShader, BarStartsWithAKickFromThePreviousTarget) {
    // Two bars in: the first float time at which T * 43.75 / 60 is 2
    // exactly; one float earlier is the very end of the first bar.
    const float start = 2.74285722f, late = std::nextafter(start, 0.0f);
    ASSERT_EQ(start * 43.75f / 60.0f, 2.0f);
    ASSERT_LT(late * 43.75f / 60.0f, 2.0f);

    glm::vec3 ro[4], rd;
    const float times[4] = {start, late, start + 0.1f * kBar, start + 0.9f * kBar};
    for (int i = 0; i < 4; ++i) {
        const ShaderCtx ctx = Ctx(times[i]);
        hexlat_ns::_ctx = &ctx;
        hexlat_ns::cameraRay({120.5f, 68.5f}, ro[i], rd);
    }
    // Right at the boundary the camera still sits where the first bar put
    // it; a tenth of a bar on it has all but reached the new target.
    EXPECT_EQ(ro[0], ro[1]);
    EXPECT_GT(glm::distance(ro[0], ro[3]), 0.05f);
    EXPECT_LT(glm::distance(ro[2], ro[3]), 0.01f * glm::distance(ro[0], ro[3]));

    // The same view, 1.2 / (1 + 0.2 e^-28) times as bright before the clamp
    // and the 0.4545 power.
    const std::vector<glm::vec4> a = Shade(hexlat, Ctx(start)), b = Shade(hexlat, Ctx(late));
    const float expected = 1.2f / (1.0f + 0.2f * std::exp(-28.0f));
    std::vector<float> ratios;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (!(a[i][c] < 0.98f && b[i][c] > 0.05f)) continue;
            ratios.push_back(std::pow(a[i][c], 1.0f / 0.4545f) / std::pow(b[i][c], 1.0f / 0.4545f));
        }
    }
    ASSERT_GT(ratios.size(), 10000u);
    // The glow gathered near a surface grows as the step shrinks, so a time
    // one float apart changes a few dots by a percent or more; most keep the
    // ratio to a few parts in ten thousand.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], expected, 1e-3f);
    const size_t close = size_t(std::count_if(ratios.begin(), ratios.end(), [&](float r) {
        return std::abs(r - expected) < 0.01f * expected;
    }));
    EXPECT_GT(close, ratios.size() * 9 / 10);
}

TEST(HexlatShader, EscapedRaysAreNearBlack) {
    // Past 100 units even the gathered glow is dimmed by e^-15.
    int escaped = 0;
    for (float time : {3.0f, 20.0f, 48.0f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        hexlat_ns::_ctx = &ctx;
        hexlat_ns::initFold();
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const glm::vec2 at(x + 0.5f, y + 0.5f);
                glm::vec3 ro, rd, glow;
                hexlat_ns::cameraRay(at, ro, rd);
                if (hexlat_ns::march(ro, rd, glow) < 100.0f) continue;
                ++escaped;
                glm::vec4 c;
                hexlat_ns::mainImage(c, at);
                for (int k = 0; k < 3; ++k) EXPECT_LT(c[k], 0.01f) << x << "," << y;
            }
        }
    }
    EXPECT_GT(escaped, 0);
}

TEST(HexlatShader, PictureIsDarkSurfacesInCyanLight) {
    for (float time : {1.0f, 3.0f, 6.0f}) {
        SCOPED_TRACE(time);
        int cyan = 0, dark = 0;
        for (const glm::vec4& c : Shade(hexlat, Ctx(time))) {
            ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
            ASSERT_EQ(c.a, 1.0f);
            if (c.g > 0.3f && c.b > 0.3f && c.r < 0.75f * c.g) ++cyan;
            if (c.r + c.g + c.b < 0.9f) ++dark;
        }
        const int all = kW * kH;
        EXPECT_GT(cyan, all / 10);
        EXPECT_GT(dark, all / 4);
        EXPECT_LT(dark, all);
    }
}

TEST(HexlatShader, SameBytesWhateverTheThreadCountOrOrder) {
    // Each render thread keeps its own arm frames; they must follow the time.
    auto render = [](const char* threads) {
        return RunInChild([=] {
            if (threads) setenv("TXM_THREADS", threads, 1);
            std::vector<RgbDot> dots(size_t(kW * kH));
            for (float t : {0.0f, 2.7428572f, 5.1f, 2.7428572f}) {
                RenderShader(hexlat, Ctx(t), dots, kW, kH, 1, nullptr);
                fwrite(dots.data(), 3, dots.size(), stdout);
            }
            return 0;
        });
    };
    const ChildResult one = render("1"), all = render(nullptr);
    ASSERT_TRUE(one.Exited(0));
    ASSERT_TRUE(all.Exited(0));
    ASSERT_EQ(one.out.size(), 4u * 3u * kW * kH);
    EXPECT_TRUE(one.out == all.out);
    const size_t frame = 3u * kW * kH;
    EXPECT_EQ(one.out.substr(frame, frame), one.out.substr(3 * frame, frame));
    EXPECT_NE(one.out.substr(frame, frame), one.out.substr(2 * frame, frame));
}

namespace {

// The distance field exactly as the formulas state it, every part always
// evaluated, from the fold cache of the calling thread; with whether the
// bores and the arm changed it.
struct FullDistance {
    float value;
    bool carved, reached;
};

float SmoothMin(float a, float b, float k) {
    const float h = glm::clamp((b - a) * 0.5f / k + 0.5f, 0.0f, 1.0f);
    return glm::mix(b, a, h) - k * h * (1.0f - h);
}

float SmoothSub(float a, float b, float k) {
    const float h = glm::clamp(0.5f - 0.5f * (b + a) / k, 0.0f, 1.0f);
    return glm::mix(b, -a, h) + k * h * (1.0f - h);
}

float HexSup(float x, float y, float r) {
    return glm::max(std::abs(y), 0.5f * std::abs(y) + 0.8660254f * std::abs(x)) - r;
}

float Mod(float x, float P) {
    return x - P * std::floor(x / P);
}

FullDistance FullMap(glm::vec3 p, float T) {
    using namespace hexlat_ns;
    float a = 0.12f * p.z - 0.05f * T;
    const float X = std::cos(a) * p.x - std::sin(a) * p.y,
                Y = std::sin(a) * p.x + std::cos(a) * p.y;
    const float Z = p.z - 6.0f * T;
    const float x = Mod(X, 6.0f) - 3.0f, y = Mod(Y, 6.0f) - 3.0f, z = Mod(Z, 6.0f) - 3.0f;
    float L = 1e6f;
    L = SmoothMin(L, HexSup(y, z, 0.72f), 0.22f);
    L = SmoothMin(L, HexSup(z, x, 0.72f), 0.22f);
    L = SmoothMin(L, HexSup(x, y, 0.72f), 0.22f);
    L += 0.05f * (std::sin(2.2f * T + p.x) + std::cos(1.4f * T + p.y) + std::sin(p.z - 4.0f * T));

    const float Zb = p.z - 1.6f * T;
    a = 0.08f * Zb - 0.16f * T;
    const float Xb = std::cos(a) * p.x - std::sin(a) * p.y,
                Yb = std::sin(a) * p.x + std::cos(a) * p.y;
    const float xb = Mod(Xb, 1.05f) - 0.525f, yb = Mod(Yb, 1.05f) - 0.525f,
                zb = Mod(Zb, 1.05f) - 0.525f;
    const float beams = L;
    L = SmoothSub(HexSup(yb, zb, gBore), L, 0.18f);
    L = SmoothSub(HexSup(zb, xb, gBore), L, 0.18f);
    L = SmoothSub(HexSup(xb, yb, gBore), L, 0.18f);

    const float bored = L;
    const float phi = std::atan2(X, Y);
    const float s = 1.0471976f * std::floor((0.5235988f - phi) / 1.0471976f);
    glm::vec3 q(std::cos(s) * X + std::sin(s) * Y, -std::sin(s) * X + std::cos(s) * Y - 0.95f, Z);
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 f = gFold[i];
        q = glm::vec3(f.x * q.x - f.y * q.z, q.y - f.z, f.y * q.x + f.x * q.z) - gOff[i];
        const float segment = glm::max(std::abs(q.z) - 0.62f, HexSup(q.x, q.y, 0.26f)) - 0.1f;
        L = SmoothMin(L, segment, 0.45f);
    }
    return {L, bored != beams, L != bored};
}

// Distances in units in the last place of the larger magnitude.
float Ulps(float got, float want) {
    const float m = std::max(std::abs(got), std::abs(want));
    return std::abs(got - want) / (std::nextafter(m, INFINITY) - m);
}

}  // namespace

TEST(HexlatShader, SkippingFarBoresAndArmsLeavesTheDistanceAlone) {
    // map leaves out the bores where the beams are too far for them to
    // carve, and the arm where none of its segments can reach; points all
    // around the arm (it sits at z = 6 T) and the lattice must get the
    // distance that evaluating everything gives.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> across(-7.0f, 7.0f), along(-9.0f, 9.0f);
    int carved = 0, reached = 0;
    for (float time : {0.5f, 2.0f, 7.3f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        hexlat_ns::_ctx = &ctx;
        hexlat_ns::initFold();
        for (int i = 0; i < 20000; ++i) {
            const glm::vec3 p(across(rng), across(rng), 6.0f * time + along(rng));
            const FullDistance want = FullMap(p, time);
            carved += want.carved;
            reached += want.reached;
            ASSERT_LE(Ulps(hexlat_ns::map(p), want.value), 2.0f) << p.x << "," << p.y << "," << p.z;
        }
    }
    // Both parts do matter at many of the points.
    EXPECT_GT(carved, 2000);
    EXPECT_GT(reached, 500);
}

TEST(HexlatShader, FastLibraryFormsStayWithinAFewUnitsInTheLastPlace) {
    struct Case {
        const char* name;
        float (*fast)(float, float);
        float (*library)(float, float);
        float lo, hi;    // both arguments drawn from [lo, hi]
        float ulps;      // of the result
        bool ulpsOfOne;  // measured against the last place of 1 (sin and cos near their zeros)
    };
    const Case cases[] = {
        {"sin", [](float x, float) { return hexlat_ns::fastSin(x); },
         [](float x, float) { return std::sin(x); }, -300.0f, 300.0f, 1.0f, true},
        {"cos", [](float x, float) { return hexlat_ns::fastCos(x); },
         [](float x, float) { return std::cos(x); }, -300.0f, 300.0f, 1.0f, true},
        {"atan2", hexlat_ns::fastAtan2, [](float y, float x) { return std::atan2(y, x); }, -20.0f,
         20.0f, 4.0f, false},
        {"pow 0.8", [](float x, float) { return hexlat_ns::fastPow(x, 0.8f); },
         [](float x, float) { return std::pow(x, 0.8f); }, 0.008f, 200.0f, 2.0f, false},
        {"pow 0.4545", [](float x, float) { return hexlat_ns::fastPow(x, 0.4545f); },
         [](float x, float) { return std::pow(x, 0.4545f); }, 1e-6f, 1.0f, 2.0f, false},
    };
    std::mt19937 rng(5);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::uniform_real_distribution<float> draw(k.lo, k.hi);
        for (int i = 0; i < 200000; ++i) {
            const float a = draw(rng), b = draw(rng);
            const float got = k.fast(a, b), want = k.library(a, b);
            const float err = k.ulpsOfOne
                                  ? std::abs(got - want) / std::numeric_limits<float>::epsilon()
                                  : Ulps(got, want);
            ASSERT_LE(err, k.ulps) << a << ", " << b << ": " << got << " vs " << want;
        }
    }
    // The quadrants of atan2 follow the signs, zeros included; and 0^a = 0.
    const float zero = 0.0f;
    for (float y : {zero, -zero, 1.0f, -1.0f}) {
        for (float x : {zero, -zero, 1.0f, -1.0f}) {
            EXPECT_NEAR(hexlat_ns::fastAtan2(y, x), std::atan2(y, x), 3e-7f) << y << ", " << x;
            EXPECT_EQ(std::signbit(hexlat_ns::fastAtan2(y, x)), std::signbit(std::atan2(y, x)));
        }
    }
    EXPECT_EQ(hexlat_ns::fastPow(0.0f, 0.4545f), 0.0f);
}

TEST(HexlatShader, FastDivisionByAConstantIsTheDivision) {
    // Every divisor the fast form uses, over magnitudes from 1e-30 to 1e30.
    const float divisors[] = {6.0f, 1.05f, 0.22f, 0.18f, 0.45f, 1.0471976f};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f), sign(-1.0f, 1.0f);
    for (float k : divisors) {
        SCOPED_TRACE(k);
        for (int i = 0; i < 200000; ++i) {
            const float x = std::copysign(std::pow(10.0f, exponent(rng)), sign(rng));
            ASSERT_EQ(hexlat_ns::fastDiv(x, k), x / k) << x;
        }
        EXPECT_EQ(hexlat_ns::fastDiv(0.0f, k), 0.0f);
    }
}

TEST(HexlatShader, PackedRowsDrawWhatThePlainFormDraws) {
    // The fast form marches a row as a stream of rays; each ray takes the
    // plain form's steps, and only the vector sine, atan2 and powers may
    // differ from the C library's in the last places. A ray that grazes an
    // edge can then end a step apart, so a few dots may move; the picture
    // may not.
    for (float time : {1.0f, 6.0f, 10.3f}) {
        SCOPED_TRACE(time);
        const ShaderCtx ctx = Ctx(time);
        const std::vector<glm::vec4> plain = Shade(hexlat, ctx);
        std::vector<float> xs;
        for (int x = 0; x < kW; ++x) xs.push_back(x + 0.5f);
        int far = 0, dots = 0;
        double sum = 0.0;
        for (int y = 0; y < kH; ++y) {
            // Every row, then a short one: its last packet is padded.
            const int n = y % 2 ? kW : 37;
            std::vector<glm::vec4> row(size_t(n), glm::vec4(-1.0f));
            packed::hexlat(row.data(), xs.data(), n, y + 0.5f, ctx);
            for (int x = 0; x < n; ++x) {
                const glm::vec4 want = plain[size_t(y * kW + x)], got = row[size_t(x)];
                ASSERT_EQ(got.a, 1.0f);
                float most = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    most = std::max(most, std::abs(got[c] - want[c]));
                    sum += std::abs(got[c] - want[c]);
                }
                far += most > 8.0f / 255.0f;
                ++dots;
            }
        }
        EXPECT_LE(far, dots / 1000);
        EXPECT_LT(sum / (3.0 * dots), 0.05 / 255.0);
    }
}

TEST(HexlatShader, PackedRayDoesNotDependOnItsPlaceInTheRow) {
    // Whichever lane a ray marches in and whatever rays share the stream
    // with it, its colour comes out bit for bit the same.
    const ShaderCtx ctx = Ctx(3.3f);
    std::vector<float> xs;
    for (int x = 0; x < kW; ++x) xs.push_back(x + 0.5f);
    for (float y : {20.5f, 70.5f, 121.5f}) {
        SCOPED_TRACE(y);
        std::vector<glm::vec4> all(kW);
        packed::hexlat(all.data(), xs.data(), kW, y, ctx);

        std::vector<float> reversed(xs.rbegin(), xs.rend());
        std::vector<glm::vec4> back(kW);
        packed::hexlat(back.data(), reversed.data(), kW, y, ctx);
        for (int x = 0; x < kW; ++x) ASSERT_EQ(back[size_t(kW - 1 - x)], all[size_t(x)]) << x;

        std::vector<glm::vec4> part(37);
        packed::hexlat(part.data(), xs.data() + 101, 37, y, ctx);
        for (int x = 0; x < 37; ++x) ASSERT_EQ(part[size_t(x)], all[size_t(101 + x)]) << x;
    }
}
