// conduit: a flight down a winding hexagonal tube, one unit of z per pulse.
// Every unit-long cell of the tube holds a small sphere of light that jumps
// to a new place around the wall at each pulse; the spheres light the walls,
// glow along the rays that pass them, and brighten the hexagon's corner
// lines. Some pulses mirror or fold the picture, three pulses in four widen
// the view, and the tone curve changes every eight pulses.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "scenes/conduit_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

// After lanes.h, which first includes it with the intrinsics' own warnings
// silenced.
#include <immintrin.h>

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

namespace conduit_ns {

using namespace lanes;

thread_local const ShaderCtx* _ctx;

constexpr float kPi = 3.14159265f;
constexpr float kTubeRadius = 2.6f;    // the hexagon's inner radius
constexpr float kOrbitRadius = 2.05f;  // the spheres' distance from the axis
constexpr float kSphereRadius = 0.1f;
constexpr int kMaxSteps = 256;
constexpr float kHit = 1e-4f;
constexpr float kEdgeWidth = 0.18f;  // radians either side of a corner
const vec3 kDefaultLight(0.25f, 1.0f, 1.0f);
const vec3 kAmbient(0.0032f, 0.0036f, 0.0042f);
const vec3 kCurveEven(1.02f, 0.9f, 0.82f);  // pulses 0..7 of every sixteen
const vec3 kCurveOdd(1.06f, 0.94f, 0.86f);  // pulses 8..15

using common::hex2;

// Unsigned 32-bit words side by side with the lanes of F.
template <class F>
using Words = stdx::rebind_simd_t<uint32_t, F>;

vec3 lightCol() {
    const float* p = _ctx->params;
    return p[3] > 0.5f ? vec3(p[0], p[1], p[2]) : kDefaultLight;
}

float pulseCount(float time) {
    return time * 87.5f / 60.0f;
}

template <class F>
V3<F> pcg3df(const V3<F>& v) {
    using U = Words<F>;
    U x = std::bit_cast<U>(v.x), y = std::bit_cast<U>(v.y), z = std::bit_cast<U>(v.z);
    x = x * 1664525u + 1013904223u;
    y = y * 1664525u + 1013904223u;
    z = z * 1664525u + 1013904223u;
    x += y * z;
    y += z * x;
    z += x * y;
    x ^= x >> 16;
    y ^= y >> 16;
    z ^= z >> 16;
    x += y * z;
    y += z * x;
    z += x * y;
    // 2^-32 is a power of two, so only the conversion to float rounds.
    constexpr float kInv32 = 1.0f / 4294967296.0f;
    return {stdx::static_simd_cast<F>(x) * kInv32, stdx::static_simd_cast<F>(y) * kInv32,
            stdx::static_simd_cast<F>(z) * kInv32};
}

// ---- Lane math the fast form needs in vector registers ----
// Each matches its plain function to within an ulp or so; the plain form
// keeps the plain functions.

#if defined(__AVX512F__) && defined(__AVX512DQ__)
constexpr bool kWide = sizeof(Pack) == 64;  // sixteen floats, eight doubles
using Doubles = stdx::native_simd<double>;
using Longs = stdx::rebind_simd_t<int64_t, Doubles>;

// a x + b, rounded once.
inline Doubles fma(const Doubles& a, const Doubles& x, double b) {
    return Doubles(
        _mm512_fmadd_pd(static_cast<__m512d>(a), static_cast<__m512d>(x), _mm512_set1_pd(b)));
}
inline Pack fma(const Pack& a, const Pack& x, const Pack& b) {
    return Pack(
        _mm512_fmadd_ps(static_cast<__m512>(a), static_cast<__m512>(x), static_cast<__m512>(b)));
}

// The lanes of a float packet as two packets of doubles, and back.
inline void widen(const Pack& x, Doubles& lo, Doubles& hi) {
    const __m512 v = static_cast<__m512>(x);
    lo = Doubles(_mm512_cvtps_pd(_mm512_castps512_ps256(v)));
    hi = Doubles(_mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)));
}
inline Pack narrow(const Doubles& lo, const Doubles& hi) {
    const __m256 a = _mm512_cvtpd_ps(static_cast<__m512d>(lo));
    const __m256 b = _mm512_cvtpd_ps(static_cast<__m512d>(hi));
    return Pack(_mm512_insertf32x8(_mm512_castps256_ps512(a), b, 1));
}

// 2^r for |r| < 1000, within about 2^-40: 2^n e^u with n the nearest whole
// number and u = (r - n) ln 2, |u| <= 0.347, e^u to its tenth power.
inline Doubles exp2Of(const Doubles& r) {
    const Doubles n = stdx::round(r);
    const Doubles u = (r - n) * 0.6931471805599453;
    Doubles q = 1.0 / 3628800.0;
    for (double f : {362880.0, 40320.0, 5040.0, 720.0, 120.0, 24.0, 6.0, 2.0, 1.0, 1.0})
        q = fma(q, u, 1.0 / f);
    return std::bit_cast<Doubles>(std::bit_cast<Longs>(q) +
                                  (stdx::static_simd_cast<Longs>(n) << 52));
}

// log2 x for normal positive x, within about 2^-40 relative.
inline Doubles log2Of(const Doubles& x) {
    // x = 2^e m with m in [sqrt 1/2, sqrt 2).
    const Longs bits = std::bit_cast<Longs>(x);
    constexpr int64_t kMantissa = (int64_t(1) << 52) - 1, kOne = int64_t(1023) << 52;
    Doubles m = std::bit_cast<Doubles>((bits & kMantissa) | kOne);
    Doubles e = stdx::static_simd_cast<Doubles>((bits >> 52) - 1023);
    const auto high = m > 1.4142135623730951;
    where(high, m) = m * 0.5;
    where(high, e) = e + 1.0;
    // ln m = 2 atanh s = 2 (s + s^3 / 3 + s^5 / 5 ...), s = (m - 1) / (m + 1), |s| < 0.172.
    const Doubles s = (m - 1.0) / (m + 1.0), s2 = s * s;
    Doubles p = 1.0 / 13.0;
    for (double k : {11.0, 9.0, 7.0, 5.0, 3.0, 1.0}) p = fma(p, s2, 1.0 / k);
    return s * p * (2.0 * 1.4426950408889634) + e;
}
#else
constexpr bool kWide = false;
#endif

// x^y. The fast form works in double precision (where every positive float
// is normal), so that rounded back to float it nearly always gives powf's
// bits; zero stays zero, and whatever is not a finite positive float takes
// the plain function.
template <class F>
F power(const F& x, float y) {
    if constexpr (std::is_same_v<F, Pack> && kWide) {
        const Mask<F> finite = x > 0.0f && x <= FLT_MAX;
        Doubles lo, hi;
        widen(select(finite, x, 1.0f), lo, hi);
        F out = narrow(exp2Of(double(y) * log2Of(lo)), exp2Of(double(y) * log2Of(hi)));
        where(x == 0.0f, out) = 0.0f;
        const Mask<F> odd = !finite && x != 0.0f;
        if (any_of(odd)) where(odd, out) = eachLane(x, [y](float v) { return std::pow(v, y); });
        return out;
    }
    return pow(x, F(y));
}

// e^x, in double precision in the fast form as for power.
template <class F>
F exponential(const F& x) {
    if constexpr (std::is_same_v<F, Pack> && kWide) {
        constexpr double kLog2e = 1.4426950408889634;
        const Mask<F> usual = abs(x) < 600.0f;  // also false for NaN
        Doubles lo, hi;
        widen(select(usual, x, 0.0f), lo, hi);
        F out = narrow(exp2Of(lo * kLog2e), exp2Of(hi * kLog2e));
        if (!all_of(usual)) where(!usual, out) = eachLane(x, [](float v) { return std::exp(v); });
        return out;
    }
    return exp(x);
}

// sin x and cos x together. The fast form takes off the nearest multiple q
// of pi / 2 in three steps, exact for |x| below 8192, and runs both series
// on what is left (|r| <= pi / 4).
template <class F>
void sinCos(const F& x, F& s, F& c) {
    if constexpr (std::is_same_v<F, Pack> && kWide) {
        if (all_of(abs(x) <= 8192.0f)) {
            // pi / 2 = kP1 + kP2 + kP3; the first two have few enough bits
            // that their products with q are exact.
            constexpr float kP1 = 1.5703125f, kP2 = 4.837512969970703125e-4f,
                            kP3 = 7.54978995489188216e-8f;
            const F q = stdx::nearbyint(x * 0.63661977236758134f);
            const F r = fma(-q, kP3, fma(-q, kP2, fma(-q, kP1, x)));
            const F r2 = r * r;
            const F sr = fma(
                fma(fma(F(-1.9515295891e-4f), r2, 8.3321608736e-3f), r2, -1.6666654611e-1f) * r2, r,
                r);
            const F cr = fma(fma(fma(F(2.443315711809948e-5f), r2, -1.388731625493765e-3f), r2,
                                 4.166664568298827e-2f) *
                                 r2,
                             r2, -0.5f * r2) +
                         1.0f;
            // q mod 4, exactly: the quarter turn x lies in.
            const F quarter = q - 4.0f * floor(q * 0.25f);
            const Mask<F> odd = quarter == 1.0f || quarter == 3.0f;
            s = select(odd, cr, sr);
            c = select(odd, sr, cr);
            where(quarter == 1.0f || quarter == 2.0f, c) = -c;
            where(quarter >= 2.0f, s) = -s;
            return;
        }
    }
    s = sin(x);
    c = cos(x);
}

// The angle of (x, y), in (-pi, pi]. The fast form folds the direction
// into the first eighth of the circle (|z| <= tan(pi / 8) after the last
// fold) and sums a short series; within two ulps or so of atan2.
template <class F>
F arcTan2(const F& y, const F& x) {
    if constexpr (std::is_same_v<F, Pack> && kWide) {
        const F ax = abs(x), ay = abs(y);
        const Mask<F> steep = ay > ax;
        const F near = select(steep, ax, ay), far = select(steep, ay, ax);
        // Zero, infinite and NaN directions take the plain function.
        const Mask<F> usual = far > 0.0f && far <= FLT_MAX;
        const Mask<F> past = near > 0.41421356f * far;  // beyond pi / 8: turn back by pi / 4
        const F z =
            select(past, near - far, near) / select(usual, select(past, near + far, far), 1.0f);
        const F z2 = z * z;
        const F series =
            fma(fma(fma(fma(F(8.05374449538e-2f), z2, -1.38776856032e-1f), z2, 1.99777106478e-1f),
                    z2, -3.33329491539e-1f) *
                    z2,
                z, z);
        F a = select(past, series + 0.78539816f, series);
        where(steep, a) = 1.57079633f - a;
        where(stdx::signbit(x), a) = 3.14159265f - a;
        a = stdx::copysign(a, y);
        if (!all_of(usual))
            where(!usual, a) = F([&](int l) { return std::atan2(float(y[l]), float(x[l])); });
        return a;
    }
    return atan2(y, x);
}

template <class F>
F sine(const F& x) {
    F s, c;
    sinCos(x, s, c);
    return s;
}

// Turns v anticlockwise by a radians.
template <class F>
V2<F> rot(const V2<F>& v, const F& a) {
    F s, c;
    sinCos(a, s, c);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// What the distance field says at a point, for a packet of points.
template <class F>
struct FieldOf {
    F d;
    V3<F> s;
    F f;
    Mask<F> sphere;
};

// The centre of the sphere of cell n (the cell's floor) across the tube at
// time T: the pulse picks its place, a slow wobble moves it within the pulse.
template <class F>
V2<F> sphereCentre(const F& n, float T) {
    const float k = std::floor(pulseCount(T));
    const V3<F> h = pcg3df(V3<F>(n - 0.5f, F(k), F(0.0f)));
    const F theta = 2.0f * kPi * h.x + 0.35f * sine(kPi * h.z + 2.0f * T);
    F s, c;
    sinCos(theta, s, c);
    return {kOrbitRadius * c, kOrbitRadius * s};
}

// The sphere centres of one frame for the cells in front of the camera,
// worked out once per thread and frame: all rays of a frame pass through
// the same few dozen cells. The plain form fills them, so a lookup gives
// the same bits as working a centre out in place.
constexpr int kTableCells = 256;
constexpr int kCellsBehind = 8;  // cells behind the camera's that rays may reach

struct SphereTable {
    float time = std::nanf("");
    float first = 0.0f;  // the cell of entry 0
    float x[kTableCells], y[kTableCells];
};

thread_local SphereTable tSpheres;

const SphereTable& spheresAt(float T, float cameraZ) {
    SphereTable& table = tSpheres;
    if (table.time == T) return table;
    table.time = T;
    table.first = std::floor(cameraZ) + float(kCellsBehind + 1 - kTableCells);
    for (int i = 0; i < kTableCells; ++i) {
        const V2<Dot> c = sphereCentre(Dot(table.first + float(i)), T);
        table.x[i] = c.x[0];
        table.y[i] = c.y[0];
    }
    return table;
}

// Entries i of a table. Neighbouring rays cross neighbouring cells, so the
// fast form first tries the 32 entries around the first lane's, two
// registers permuted, and gathers only when the lanes spread wider.
template <class F>
F lookup(const float* table, const F& i) {
    using Ints = stdx::rebind_simd_t<int, F>;
#ifdef __AVX512F__
    if constexpr (std::is_same_v<F, Pack> && kWide) {
        float first = float(i[0]) - 16.0f;
        if (!(first >= 0.0f)) first = 0.0f;
        first = std::min(first, float(kTableCells - 32));
        const int base = int(first);
        const F k = i - float(base);
        if (all_of(k >= 0.0f && k < 32.0f)) {
            const __m512i index = static_cast<__m512i>(stdx::static_simd_cast<Ints>(k));
            return Pack(_mm512_permutex2var_ps(_mm512_loadu_ps(table + base), index,
                                               _mm512_loadu_ps(table + base + 16)));
        }
        const __m512i index = static_cast<__m512i>(stdx::static_simd_cast<Ints>(i));
        return Pack(_mm512_i32gather_ps(index, table, 4));
    }
#endif
    const Ints index = stdx::static_simd_cast<Ints>(i);
    return F([&](int l) { return table[index[l]]; });
}

// The sphere centres of cells n, from the frame's table where it has them.
template <class F>
V2<F> sphereCentre(const F& n, float T, const SphereTable& table) {
    const F i = n - table.first;
    const Mask<F> inside = i >= 0.0f && i < float(kTableCells);
    const F entry = select(inside, i, 0.0f);
    V2<F> c(lookup(table.x, entry), lookup(table.y, entry));
    if (!all_of(inside)) where(!inside, c) = sphereCentre(n, T);
    return c;
}

template <class F>
FieldOf<F> fieldAt(const V3<F>& p, const V2<F>& c) {
    const F lz = fract(p.z) - 0.5f;
    const F m = (abs(hex2(p.xy(), kTubeRadius)) - 0.1f) * 0.5f;
    // The sphere sits in the middle of its cell (local z 0).
    const V3<F> toSphere(c.x - p.x, c.y - p.y, 0.0f - lz);
    const F a = length(toSphere);
    const F H = a - kSphereRadius;
    const Mask<F> sphere = m > H;
    return {select(sphere, 0.45f * H, m), toSphere / a, 2.2f / (a * a * a), sphere};
}

template <class F>
FieldOf<F> map(const V3<F>& p, float T) {
    return fieldAt(p, sphereCentre(floor(p.z), T));
}

template <class F>
FieldOf<F> map(const V3<F>& p, float T, const SphereTable& table) {
    return fieldAt(p, sphereCentre(floor(p.z), T, table));
}

template <class F>
V3<F> getNormal(const V3<F>& p, float T, const SphereTable& table) {
    constexpr float e = 1e-4f;
    const V3<F> dx(vec3(e, 0.0f, 0.0f)), dy(vec3(0.0f, e, 0.0f)), dz(vec3(0.0f, 0.0f, e));
    auto d = [&](const V3<F>& q) { return map(q, T, table).d; };
    return normalize(V3<F>(d(p + dx) - d(p - dx), d(p + dy) - d(p - dy), d(p + dz) - d(p - dz)));
}

// The colour of a wall where a ray stopped: the sphere's light, an ambient
// floor, and lines along the hexagon's corners.
template <class F>
V3<F> wallColour(const V3<F>& p, vec3 L, float T, const SphereTable& table) {
    // The sphere's direction and light where the ray stopped; the march
    // itself needs only the distances.
    const FieldOf<F> field = map(p, T, table);
    const V3<F> n = getNormal(p, T, table);
    const F u = clamp(power(max(dot(n, field.s), 0.0f), 5.0f), 0.0f, 1.0f);
    V3<F> colour = u * field.f * V3<F>(L) + V3<F>(kAmbient);

    // The angle around the axis, folded so that 0 is a corner and each
    // sector spans pi / 3.
    const F angle = arcTan2(p.y, p.x);
    const F phi = abs(mod(angle + kPi / 6.0f, kPi / 3.0f) - kPi / 6.0f) / kEdgeWidth;
    const F w = clamp(phi, 0.0f, 1.0f);
    const F e = 1.0f - w * w * (3.0f - 2.0f * w);
    const F q = clamp(field.f, 0.0f, 1.0f) * 0.65f + 0.025f;
    return colour + V3<F>(L) * e * q;
}

// Quarter turns that bring every quadrant onto the one around +y. The
// angles are whole multiples of pi / 2, so both forms take their sines from
// the plain functions: the dither hashes uv's bits.
template <class F>
V2<F> foldFourWays(const V2<F>& uv) {
    // a is measured clockwise from +y.
    const F a = atan2(uv.x, uv.y);
    const F turn = floor((a + kPi / 4.0f) / (kPi / 2.0f)) * (kPi / 2.0f);
    const F c = eachLane(turn, [](float v) { return std::cos(v); });
    const F s = eachLane(turn, [](float v) { return std::sin(v); });
    return {uv.x * c - uv.y * s, uv.x * s + uv.y * c};
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const float B = pulseCount(T);
    const float b = std::floor(B);
    V2<F> uv = (2.0f * fragCoord - V2<F>(vec2(R.x, R.y))) / glm::min(R.x, R.y);

    const float j = glm::mod(b, 8.0f);
    if (j == 0.0f) {
        uv.x = abs(uv.x);
    } else if (j == 4.0f) {
        uv = foldFourWays(uv);
    }

    const vec3 ro(1.5f * std::sin(B / 8.0f), 3.0f * std::sin(B / 5.0f) - 0.25f, 1.0f - B);
    const vec3 forward =
        glm::mod(b, 4.0f) == 0.0f ? vec3(0.0f, 0.0f, -1.0f) : vec3(0.0f, 0.0f, -0.6f);
    const vec3 right(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    const V3<F> rd = normalize(uv.x * V3<F>(right) + uv.y * V3<F>(up) + V3<F>(forward));
    const float roll = std::sin(B / 3.0f);

    const vec3 L = lightCol();
    const SphereTable& table = spheresAt(T, ro.z);
    F t(0.0f), g(0.0f);
    Mask<F> live(true), hit(false);
    V3<F> p(0.0f);
    for (int i = 0; i < kMaxSteps; ++i) {
        if (none_of(live)) break;
        const F z = ro.z + t * rd.z;
        // The tube winds like the camera's own path, and rolls more with
        // distance.
        const F x = ro.x + t * rd.x + 1.5f * sine(z / 8.0f);
        const F y = ro.y + t * rd.y + 3.0f * sine(z / 5.0f);
        const V2<F> xy = rot(V2<F>(x, y), 0.15f * t * roll);
        const V3<F> q(xy, z);
        const FieldOf<F> here = map(q, T, table);
        const Mask<F> stop = live && abs(here.d) < kHit;
        where(stop, p) = q;
        hit = hit || stop;
        live = live && !stop;
        where(live && here.sphere, g) = g + 0.03f / abs(here.d);
        where(live, t) = t + here.d;
    }

    V3<F> colour(0.0f);
    if (any_of(hit)) where(hit, colour) = wallColour(p, L, T, table);

    colour = colour * exponential(-0.16f * t);
    colour = Each(colour, [](const F& c) { return power(c, 0.4545f); });
    colour += min(0.005f * g, 0.45f) * V3<F>(L);
    const vec3 curve = glm::mod(b, 16.0f) < 8.0f ? kCurveEven : kCurveOdd;
    colour = V3<F>(power(colour.x, curve.x), power(colour.y, curve.y), power(colour.z, curve.z));
    colour += 0.016f * pcg3df(V3<F>(uv.x, uv.y, F(T))).x;
    fragColor = V4<F>(colour, F(1.0f));
}

vec3 pcg3df(vec3 v) {
    const V3<Dot> h = pcg3df(V3<Dot>(v));
    return vec3(h.x[0], h.y[0], h.z[0]);
}

Field map(vec3 p) {
    const FieldOf<Dot> f = map(V3<Dot>(p), _ctx->time);
    return {f.d[0], vec3(f.s.x[0], f.s.y[0], f.s.z[0]), f.f[0], bool(f.sphere[0])};
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace conduit_ns

void conduit(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    conduit_ns::_ctx = &ctx;
    lanes::ShadeDot<conduit_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void conduit(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    conduit_ns::_ctx = &ctx;
    lanes::ShadeRow<conduit_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
