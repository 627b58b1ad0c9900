// The lane math against the C library: the fast forms of pow, exp, sin,
// cos, atan2 and acos stay within a few units in the last place of it,
// special values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "shader/lane_math.h"
#include "support/shading.h"

using namespace lanes;

namespace {

// Floats apart, counted through the representable values between them;
// two NaNs are the same.
int64_t UlpsApart(float a, float b) {
    // A NaN against a non-NaN gives INT64_MAX, so a single stray NaN fails every bound.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    auto order = [](float v) {
        const int32_t i = std::bit_cast<int32_t>(v);
        // Negative floats map to minus their magnitude bits, so the order runs straight through
        // zero. +0 and -0 both map to 0 and are 0 apart, and the smallest positive and negative
        // subnormals are 2 apart.
        return i < 0 ? -int64_t(i & 0x7fffffff) : int64_t(i);
    };
    return std::abs(order(a) - order(b));
}

// The largest distance between fast(x) and plain(x) over the inputs, taken
// sixteen at a time.
int64_t WorstUlps(const std::vector<float>& inputs, const std::function<Pack(const Pack&)>& fast,
                  const std::function<float(float)>& plain) {
    int64_t worst = 0;
    for (size_t i = 0; i < inputs.size(); i += lanes::kLanes) {
        // The last pack repeats the final input in its unused lanes, so fast always sees a full
        // pack; the loop below leaves those lanes out of the comparison.
        const Pack x([&](int l) { return inputs[std::min(i + size_t(l), inputs.size() - 1)]; });
        const Pack y = fast(x);
        for (int l = 0; l < lanes::kLanes && i + size_t(l) < inputs.size(); ++l)
            worst = std::max(worst, UlpsApart(y[l], plain(x[l])));
    }
    return worst;
}

std::vector<float> Sweep(float lo, float hi, int n) {
    std::vector<float> v;
    // Gives n evenly spaced values from lo to hi, both ends included; Sweep(0, 1, 20011) steps by
    // 1/20010. n must be at least 2, or the step divides by zero.
    for (int i = 0; i < n; ++i) v.push_back(lo + (hi - lo) * float(i) / float(n - 1));
    return v;
}

// fn over the values a pack at a time.
template <class Fn>
std::vector<float> EachPack(const std::vector<float>& xs, Fn fn) {
    std::vector<float> out(xs.size());
    // Only whole packs are computed, and any remainder of xs.size() modulo kLanes stays 0.0 in
    // out; the callers here pass 16, 4096 and 44000 values.
    for (size_t i = 0; i + kLanes <= xs.size(); i += kLanes) {
        const Pack r = fn(Pack(&xs[i], stdx::element_aligned));
        r.copy_to(&out[i], stdx::element_aligned);
    }
    return out;
}

}  // namespace

TEST(LaneMath, FastFormsStayWithinUlpsOfThePlainFunctions) {
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    // Zeros, infinities, NaN, subnormals and values past the fast ranges
    // go to every function as well.
    const std::vector<float> odd = {0.0f,   -0.0f, inf,    -inf,    nan,     1e-40f, -1e-40f,
                                    1e-30f, -1.0f, 700.0f, -700.0f, 9000.0f, -1e5f,  3.0e38f};
    struct Case {
        const char* name;
        std::vector<float> inputs;
        std::function<Pack(const Pack&)> fast;
        std::function<float(float)> plain;
        int64_t ulps;
    };
    // Each function is checked over a dense sweep of 20011 values and over the odd values. The
    // power cases fix the exponent, and cosine is the second output of sinCos.
    const Case cases[] = {
        {"fifth power", Sweep(0.0f, 1.0f, 20011), [](const Pack& x) { return power(x, 5.0f); },
         [](float x) { return std::pow(x, 5.0f); }, 1},
        {"gamma", Sweep(0.0f, 40.0f, 20011), [](const Pack& x) { return power(x, 0.4545f); },
         [](float x) { return std::pow(x, 0.4545f); }, 1},
        {"gamma of small values", Sweep(1e-30f, 1e-3f, 20011),
         [](const Pack& x) { return power(x, 0.4545f); },
         [](float x) { return std::pow(x, 0.4545f); }, 1},
        {"exponential", Sweep(-110.0f, 90.0f, 20011), [](const Pack& x) { return exponential(x); },
         [](float x) { return std::exp(x); }, 1},
        {"fifth root in float", Sweep(0.0f, 1.0f, 20011),
         [](const Pack& x) { return floatPower(x, 0.2f); },
         [](float x) { return std::pow(x, 0.2f); }, 1},
        {"gamma in float", Sweep(1e-30f, 40.0f, 20011),
         [](const Pack& x) { return floatPower(x, 0.4545f); },
         [](float x) { return std::pow(x, 0.4545f); }, 1},
        {"exponential in float", Sweep(-110.0f, 90.0f, 20011),
         [](const Pack& x) { return floatExponential(x); }, [](float x) { return std::exp(x); }, 1},
        {"sine", Sweep(-100.0f, 100.0f, 20011), [](const Pack& x) { return sine(x); },
         [](float x) { return std::sin(x); }, 2},
        {"cosine", Sweep(-100.0f, 100.0f, 20011),
         [](const Pack& x) {
             Pack s, c;
             sinCos(x, s, c);
             return c;
         },
         [](float x) { return std::cos(x); }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both the sweep and the odd values must stay within the case's bound. A NaN in the odd
        // values must come back as NaN, since UlpsApart gives INT64_MAX otherwise.
        EXPECT_LE(WorstUlps(k.inputs, k.fast, k.plain), k.ulps);
        EXPECT_LE(WorstUlps(odd, k.fast, k.plain), k.ulps);
    }

    // atan2 over a grid of directions, and the signed zeros and infinities
    // whose angles are exact.
    int64_t worst = 0;
    const std::vector<float> axis = Sweep(-3.0f, 3.0f, 301);
    const std::vector<float> special = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan};
    // Each list serves as both y and x, giving a 301 × 301 grid and a 7 × 7 grid of special pairs.
    // The special pairs, such as atan2(-0, -1) = -π, must match exactly, and the last pack's
    // repeated lanes only compare one pair again.
    for (const std::vector<float>* along : {&axis, &special}) {
        for (float y : *along) {
            const std::vector<float>& xs = *along;
            for (size_t i = 0; i < xs.size(); i += lanes::kLanes) {
                const Pack x([&](int l) { return xs[std::min(i + size_t(l), xs.size() - 1)]; });
                const Pack a = arcTan2(Pack(y), x);
                for (int l = 0; l < lanes::kLanes; ++l) {
                    const int64_t u = UlpsApart(a[l], std::atan2(y, float(x[l])));
                    if (along == &special) {
                        EXPECT_EQ(u, 0) << y << " " << float(x[l]);
                    }
                    worst = std::max(worst, u);
                }
            }
        }
    }
    // Across both grids, no angle may be more than 3 ulps off.
    EXPECT_LE(worst, 3);
}

TEST(LaneMath, RoundedSineIsTheNearestFloat) {
    // Hash-sized arguments as well as small ones. With AVX-512 every lane
    // is the double sine rounded once; without, it is sinf's. Either way at
    // most one ulp from sinf, and exact for the special values and past
    // 2^20, where the plain function takes over.
    std::vector<float> xs = RandomFloats(20000, -4.0f, 4.0f, 21);
    for (float x : RandomFloats(20000, -1.0e6f, 1.0e6f, 22)) xs.push_back(x);
    for (float x : RandomFloats(4000, -1e-3f, 1e-3f, 23)) xs.push_back(x);
    // 0x1p20f itself is not past 2^20, so it falls under the sign check below rather than the
    // exact one.
    const std::vector<float> odd = {0.0f,   -0.0f,  INFINITY, -INFINITY, NAN,  2e6f,
                                    -3e30f, 1e-40f, -1e-40f,  0x1p20f,   1.0f, -2.5f,
                                    1e5f,   -7e5f,  0.5f,     3.1415927f};
    const auto rounded = [](const Pack& x) { return roundedSine(x); };
    const std::vector<float> got = EachPack(xs, rounded), gotOdd = EachPack(odd, rounded);
    int64_t offSinf = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // want is the double sine rounded once to float, and it is compared only when
        // TXM_LANE_MATH_WIDE is defined.
        const float want = float(std::sin(double(xs[i])));
        ASSERT_LE(UlpsApart(got[i], std::sin(xs[i])), 1) << xs[i];
#ifdef TXM_LANE_MATH_WIDE
        ASSERT_EQ(got[i], want) << xs[i];
#endif
        offSinf += got[i] != std::sin(xs[i]);
    }
    // Fewer than one result in twenty may differ from sinf at all.
    EXPECT_LT(offSinf, int64_t(got.size()) / 20);
    for (size_t i = 0; i < gotOdd.size(); ++i) {
        // Non-finite arguments and magnitudes above 2^20 must equal sinf exactly. The rest must
        // keep the sign bit of sinf, which covers -0 and -1e-40.
        if (!std::isfinite(odd[i]) || std::abs(odd[i]) > 0x1p20f) {
            EXPECT_EQ(UlpsApart(gotOdd[i], std::sin(odd[i])), 0) << odd[i];
        } else {
            EXPECT_EQ(std::signbit(gotOdd[i]), std::signbit(std::sin(odd[i]))) << odd[i];
        }
        EXPECT_LE(UlpsApart(gotOdd[i], std::sin(odd[i])), 1) << odd[i];
    }
}

TEST(LaneMath, SineBatchGivesEachAskedLaneItsOwnSine) {
    // Slots asking for few lanes (packed into one half, or one packet) and
    // for many (each slot on its own): every asked lane gets the rounded
    // sine of its own argument, every other lane 0.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> arg(-5e4f, 5e4f);
    // Each lane is asked when its random value in 0..15 is below share, a chance of share / 16;
    // with share 16, every lane is asked.
    for (int share : {1, 4, 9, 16}) {  // lanes asked of every 16
        SCOPED_TRACE(share);
        for (int round = 0; round < 50; ++round) {
            SineBatch<Pack, 4> batch;
            Pack xs[4];
            Mask<Pack> asked[4];
            // One to four slots, cycling with the round number.
            const int slots = 1 + round % 4;
            for (int i = 0; i < slots; ++i) {
                xs[i] = Pack([&](int) { return arg(rng); });
                asked[i] = Pack([&](int) { return float(rng() % 16); }) < float(share);
                // add must return the slot index, in the order in which the slots are added.
                ASSERT_EQ(batch.add(asked[i], xs[i]), i);
            }
            batch.run();
            // Asked lanes must equal roundedSine of their own argument exactly, and unasked lanes
            // must be 0.
            for (int i = 0; i < slots; ++i) {
                const Pack want = roundedSine(xs[i]);
                for (int l = 0; l < kLanes; ++l)
                    ASSERT_EQ(batch[i][l], asked[i][l] ? float(want[l]) : 0.0f)
                        << "slot " << i << " lane " << l;
            }
        }
    }
}

TEST(LaneMath, ExpAndPowStayWithinAUnitOfTheCLibrary) {
    using lanes::Pack;
    constexpr int L = lanes::kLanes;
    const float inf = INFINITY, nan = NAN;
    // The values sit near the ends of float exp. e^88.72 is about the largest float, so 88.7 stays
    // finite and 89 overflows; -103 and -104 straddle the smallest subnormal, about e^-103.3.
    const float specials[] = {0.0f,   -0.0f, inf,   -inf,  nan,   1.0f,    -1.0f,   1e-45f, -1e-45f,
                              1e-38f, 3.0f,  -2.5f, 88.7f, 89.0f, -103.0f, -104.0f, 0.5f,   -1e-7f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.1f, 1.1f), wide(-110.0f, 95.0f);
    std::uniform_int_distribution<int> scale(-150, 0);
    int64_t compared = 0, apart = 0;
    auto check = [&](float want, float got, const char* what, float x) {
        const int64_t d = UlpsApart(want, got);
        // Each comparison must be within 1 ulp, and apart sums the misses.
        ASSERT_LE(d, 1) << what << " of " << x << ": " << want << " vs " << got;
        ++compared;
        apart += d;
    };
    // 4000 rounds of L lanes each check exp and five powers. At the end, fewer than one comparison
    // in 200 may use the allowed ulp.
    for (int round = 0; round < 4000; ++round) {
        float bases[L], powers[L];
        for (int l = 0; l < L; ++l) {
            const int i = round * L + l;
            // The first 18 lanes overall take the specials, with the same value used as base and
            // as power.
            const bool special = i < int(std::size(specials));
            // Every third round (round % 3 == 0) scales the base by 2^-150 to 2^0, reaching
            // subnormals and zero. Even rounds scale the power by 0.01 to sample near 0.
            bases[l] = special ? specials[i] : std::ldexp(unit(rng), round % 3 ? 0 : scale(rng));
            powers[l] = special ? specials[i] : wide(rng) * (round % 2 ? 1.0f : 0.01f);
        }
        const Pack e = lanes::exponential(Pack(powers, lanes::stdx::element_aligned));
        for (int l = 0; l < L; ++l) check(std::exp(powers[l]), e[l], "exp", powers[l]);
        for (float p : {48.0f, 42.0f, 5.0f, 4.0f, 0.4545f}) {
            SCOPED_TRACE(p);
            const Pack r = lanes::power(Pack(bases, lanes::stdx::element_aligned), p);
            for (int l = 0; l < L; ++l) check(std::pow(bases[l], p), r[l], "pow", bases[l]);
        }
    }
    // Off by one only where the C library misses the correctly rounded value.
    EXPECT_LT(apart, compared / 200);
}

TEST(LaneMath, StaysWithinAFewUlpsOfLibm) {
    // Each input set has its own seed, and all are 4096 long, whole packs for the loop below and
    // for EachPack.
    const std::vector<float> angles = RandomFloats(4096, -60.0f, 60.0f, 1);
    const std::vector<float> ys = RandomFloats(4096, -8.0f, 8.0f, 2);
    const std::vector<float> xs = RandomFloats(4096, -8.0f, 8.0f, 3);
    const std::vector<float> cosines = RandomFloats(4096, -1.0f, 1.0f, 4);
    const std::vector<float> bases = RandomFloats(4096, 0.0f, 4.0f, 5);
    const std::vector<float> powers = RandomFloats(4096, -12.0f, 3.0f, 6);
    std::vector<float> sines(angles.size()), cosinesOf(angles.size()), atans(ys.size());
    // sin, cos and atan2 are filled a pack at a time in this one loop; acos and exp go through
    // EachPack.
    for (size_t i = 0; i + lanes::kLanes <= angles.size(); i += lanes::kLanes) {
        Pack s, c;
        lanes::sinCos(Pack(&angles[i], stdx::element_aligned), s, c);
        s.copy_to(&sines[i], stdx::element_aligned);
        c.copy_to(&cosinesOf[i], stdx::element_aligned);
        lanes::arcTan2(Pack(&ys[i], stdx::element_aligned), Pack(&xs[i], stdx::element_aligned))
            .copy_to(&atans[i], stdx::element_aligned);
    }
    const std::vector<float> acoses = EachPack(cosines, [](Pack v) { return lanes::arcCos(v); });
    const std::vector<float> exps = EachPack(powers, [](Pack v) { return lanes::exponential(v); });
    struct Case {
        const char* name;
        const std::vector<float>& got;
        std::function<float(size_t)> libm;
        int64_t ulps;
    };
    const Case cases[] = {
        {"sin", sines, [&](size_t i) { return std::sin(angles[i]); }, 2},
        {"cos", cosinesOf, [&](size_t i) { return std::cos(angles[i]); }, 2},
        {"atan2", atans, [&](size_t i) { return std::atan2(ys[i], xs[i]); }, 3},
        {"acos", acoses, [&](size_t i) { return std::acos(cosines[i]); }, 2},
        {"exp", exps, [&](size_t i) { return std::exp(powers[i]); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (size_t i = 0; i < k.got.size(); ++i)
            ASSERT_LE(UlpsApart(k.got[i], k.libm(i)), k.ulps) << i;
    }
    // The shaders' powers, the glow's included, whose bases reach 0.
    for (float y : {0.12f, 0.4545f, 1.6f, 1.8f, 2.2f, 5.0f, 9.0f, 16.0f, 64.0f}) {
        SCOPED_TRACE(y);
        // Bases near 0 are where exponents below 1, such as 0.12, rise most steeply; every result
        // must be within 1 ulp of pow.
        const std::vector<float> got = EachPack(bases, [y](Pack v) { return lanes::power(v, y); });
        for (size_t i = 0; i < bases.size(); ++i)
            ASSERT_LE(UlpsApart(got[i], std::pow(bases[i], y)), 1) << bases[i];
    }
}

TEST(LaneMath, EdgesMatchLibm) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float y, x;
    };
    // The signs of zero and the axes decide the angle's quadrant.
    const Case angles[] = {{0.0f, 0.0f},    {-0.0f, 0.0f},  {0.0f, -0.0f},  {-0.0f, -0.0f},
                           {0.0f, -1.0f},   {-0.0f, -1.0f}, {1.0f, 0.0f},   {-1.0f, 0.0f},
                           {2.0f, -2.0f},   {-3.0f, 3.0f},  {1e-30f, 1.0f}, {1.0f, 1e-30f},
                           {-5.0f, -1e-6f}, {7.0f, 7.0f},   {0.5f, -4.0f},  {-4.0f, 0.5f}};
    // Whatever the lane count, every case goes through a pack; the last
    // pack repeats its last case.
    auto lane = [](size_t i, int l, size_t n) { return std::min(i + size_t(l), n - 1); };
    constexpr size_t kAngles = std::size(angles);
    for (size_t i = 0; i < kAngles; i += kLanes) {
        const Pack y([&](int l) { return angles[lane(i, l, kAngles)].y; });
        const Pack x([&](int l) { return angles[lane(i, l, kAngles)].x; });
        const Pack a = lanes::arcTan2(y, x);
        for (int l = 0; l < kLanes; ++l) {
            const float want = std::atan2(float(y[l]), float(x[l]));
            SCOPED_TRACE(testing::Message() << "atan2(" << y[l] << ", " << x[l] << ")");
            EXPECT_LE(UlpsApart(a[l], want), 3);
            // The sign must match too. UlpsApart counts -0 and +0 as equal, so only this check
            // catches atan2(-0, 0) coming back as +0.
            EXPECT_EQ(std::signbit(float(a[l])), std::signbit(want));
        }
    }
    // pow: zero, infinity, NaN and negative bases as libm has them.
    const float bases[] = {0.0f,  -0.0f, 1.0f,  -1.0f,  inf,  -inf, NAN,   1e-40f,
                           -2.0f, 2.0f,  1e30f, 1e-30f, 0.5f, 3.0f, -3.0f, 1e-5f};
    constexpr size_t kBases = std::size(bases);
    for (size_t i = 0; i < kBases; i += kLanes) {
        const Pack b([&](int l) { return bases[lane(i, l, kBases)]; });
        for (float e : {9.0f, 16.0f, 0.12f}) {
            // With the odd exponent 9 a negative base keeps its sign (pow(-2, 9) = -512), and with
            // 16 the sign is dropped. For 0.12, pow of a negative base is NaN and must match as
            // NaN.
            const Pack p = lanes::power(b, e);
            for (int l = 0; l < kLanes; ++l) {
                SCOPED_TRACE(testing::Message() << "pow(" << b[l] << ", " << e << ")");
                EXPECT_LE(UlpsApart(p[l], std::pow(float(b[l]), e)), 1);
            }
        }
        // exp over the same bases: e^inf = inf, e^-inf = 0, and e^1e30 overflows to inf.
        const Pack e = lanes::exponential(b);
        for (int l = 0; l < kLanes; ++l) {
            SCOPED_TRACE(testing::Message() << "exp(" << b[l] << ")");
            EXPECT_LE(UlpsApart(e[l], std::exp(float(b[l]))), 1);
        }
    }
}
