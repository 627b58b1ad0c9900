// conduit: a flight down a winding hexagonal tube, one unit of z per pulse.
// Every unit-long cell of the tube holds a small sphere of light that jumps
// to a new place around the wall at each pulse; the spheres light the walls,
// glow along the rays that pass them, and brighten the hexagon's corner
// lines. Some pulses mirror or fold the picture, three pulses in four widen
// the view, and the tone curve changes every eight pulses.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "scenes/conduit_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "shader/lane_math.h"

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

// Turns v anticlockwise by a radians.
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

// The sphere centres of cells n, from the frame's table where it has them.
template <class F>
V2<F> sphereCentre(const F& n, float T, const SphereTable& table) {
    const F i = n - table.first;
    const Mask<F> inside = i >= 0.0f && i < float(kTableCells);
    const F entry = select(inside, i, 0.0f);
    V2<F> c(tableAt(table.x, kTableCells, entry), tableAt(table.y, kTableCells, entry));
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
        const V2<F> xy = rotate(V2<F>(x, y), F(0.15f * t * roll));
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
