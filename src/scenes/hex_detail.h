// The insides of the hexlat, hive and inversion shaders, for their tests. All
// three sphere-trace a signed distance field built from hexagons: distances
// are in scene units, negative inside the solid; time is in seconds and the
// pulses follow 175 beats per minute (a bar is four beats, 60 / 43.75 s).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include <glm/glm.hpp>

#include "shader/lanes.h"
#include "shader/shader.h"

namespace shadertoy {

namespace hexlat_ns {
extern thread_local const ShaderCtx* _ctx;
// The arm frames and the bore radius, computed for the time foldKey (-1e30
// until the thread's first call): gFold[i] = (cos, sin, lift, 0) of segment
// i, gOff[i] its offset.
extern thread_local float foldKey;
extern thread_local glm::vec4 gFold[4];
extern thread_local glm::vec3 gOff[4];
extern thread_local float gBore;
// Recomputes the state above for _ctx->time unless foldKey already equals it.
void initFold();
float map(glm::vec3 p);
// The camera ray through a dot at _ctx->time: the camera sits at the bar's
// target offset, eased in from the previous bar's.
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd);
// Marches at most 64 steps and returns the final distance t (100 or more for
// an escaped ray), with the glow gathered on the way.
float march(glm::vec3 ro, glm::vec3 rd, glm::vec3& glow);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
// The vector forms of the library functions that the fast form uses in
// place of sin, cos, atan2(y, x) and x^e (x >= 0), for their tests: the
// value goes through every lane and lane 0 comes back.
float fastSin(float x);
float fastCos(float x);
float fastAtan2(float y, float x);
float fastPow(float x, float e);
// x / k as the fast form divides by a constant: through the reciprocal,
// corrected to the division's own bits.
float fastDiv(float x, float k);
}  // namespace hexlat_ns

namespace hive_ns {
extern thread_local const ShaderCtx* _ctx;
// The distances to the three bore families at p: x along y, y along x, z the
// wide bores along z.
glm::vec3 bores(glm::vec3 p);
// Free space is positive: the largest depth inside any bore.
float scene(glm::vec3 p);
// Marches from ro along the unit direction rd; true on a hit, with t its
// distance. A ray that passes 80 units or takes 64 steps misses.
bool rayMarching(glm::vec3 ro, glm::vec3 rd, float& t);
// The camera ray through a dot at _ctx->time.
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd);
// The cyan glow at p on the rims where two bores meet, from the bore
// distances a, b, c at p.
glm::vec3 rimGlow(glm::vec3 p, float a, float b, float c);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace hive_ns

namespace inversion_ns {
extern thread_local const ShaderCtx* _ctx;
// The rod lattice, unit cells, and the truncated cube of half-size s.
float lattice(glm::vec3 p);
float clipPoly(glm::vec3 p, float s);
// One crystal in its own frame: the lattice inverted in a sphere, clipped by
// the polyhedron of half-size 1.15.
float crystal(glm::vec3 p);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace inversion_ns

}  // namespace shadertoy

// ---- e^x and x^e over lanes, for the hive and inversion shaders ----
// The plain form calls the C library. The packed form works in double
// precision lanes and rounds once to float, which gives the correctly
// rounded result; the C library's expf and powf are a unit in the last
// place off it for about one value in 1500, so there the two forms differ.
namespace shadertoy::hexmath {

namespace stdx = lanes::stdx;
using lanes::Dot;
using lanes::Lane;
using lanes::Mask;
using lanes::where;

template <class F>
using Wide = stdx::rebind_simd_t<double, F>;

// e^y: y = n ln 2 + r with |r| <= ln 2 / 2, e^r from its Taylor series up to
// r^11 (relative error below 1e-14), 2^n built in the exponent bits. Beyond
// |y| = 200 a float result is 0 or infinite anyway.
template <class D>
D expWide(D y) {
    using I = stdx::rebind_simd_t<std::int64_t, D>;
    where(y < -200.0, y) = -200.0;
    where(y > 200.0, y) = 200.0;
    const D n = stdx::floor(y * 1.4426950408889634 + 0.5);
    // ln 2 in two parts; the first has few enough bits that n times it is exact.
    const D r = (y - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
    double coefficient = 1.0;
    for (int k = 2; k <= 11; ++k) coefficient /= double(k);
    D p(coefficient);  // 1 / 11!
    for (int k = 11; k >= 1; --k) {
        coefficient *= double(k);  // 1 / (k - 1)!
        p = p * r + coefficient;
    }
    const I scale = (stdx::static_simd_cast<I>(n) + 1023) << 52;
    return p * stdx::__proposed::simd_bit_cast<D>(scale);
}

// ln a for positive finite a: a = m 2^k with m in [sqrt 1/2, sqrt 2), and
// ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, from its series
// up to s^15 (error below 1e-13).
template <class F>
Wide<F> logWide(const F& a) {
    using D = Wide<F>;
    using I = stdx::rebind_simd_t<std::int32_t, F>;
    const Mask<F> subnormal = a < 1.17549435e-38f;
    F scaled = a;
    where(subnormal, scaled) = a * 8388608.0f;  // 2^23
    const I bits = stdx::__proposed::simd_bit_cast<I>(scaled);
    const I k = (bits - 0x3f3504f3) >> 23;
    const F m = stdx::__proposed::simd_bit_cast<F>(bits - (k << 23));
    F exponent = stdx::static_simd_cast<F>(k);
    where(subnormal, exponent) = exponent - 23.0f;
    const D f = stdx::static_simd_cast<D>(m) - 1.0;
    const D s = f / (f + 2.0);
    const D z = s * s;
    D series(1.0 / 15.0);
    for (int j = 13; j >= 1; j -= 2) series = series * z + 1.0 / double(j);
    return stdx::static_simd_cast<D>(exponent) * 0.69314718055994531 + 2.0 * s * series;
}

template <Lane F>
F exp(const F& x) {
    if constexpr (std::is_same_v<F, Dot>) {
        return F(std::exp(float(x[0])));
    } else {
        F r = stdx::static_simd_cast<F>(expWide(stdx::static_simd_cast<Wide<F>>(x)));
        where(stdx::isnan(x), r) = x;
        return r;
    }
}

// x^e for a constant e > 0.
template <Lane F>
F pow(const F& x, float e) {
    if constexpr (std::is_same_v<F, Dot>) {
        return F(std::pow(float(x[0]), e));
    } else {
        const F a = stdx::abs(x);
        F r = stdx::static_simd_cast<F>(expWide(double(e) * logWide(a)));
        where(a == 0.0f, r) = 0.0f;
        where(stdx::isinf(a), r) = a;
        // Below zero only whole powers are defined; odd ones keep the sign.
        const bool whole = std::floor(e) == e;
        const bool odd = whole && std::fmod(e, 2.0f) == 1.0f;
        if (odd) where(stdx::signbit(x), r) = -r;
        if (!whole) where(x < 0.0f && !stdx::isinf(x), r) = std::numeric_limits<float>::quiet_NaN();
        where(stdx::isnan(x), r) = x;
        return r;
    }
}

}  // namespace shadertoy::hexmath
