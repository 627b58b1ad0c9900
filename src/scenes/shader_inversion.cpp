// inversion: the camera drifts forward past a row of tumbling crystals, one
// every 11.5 units. Each is a truncated cube filled with a lattice of
// hexagonal rods seen through a sphere inversion, so the rods crowd and shrink
// towards its centre. Cyan light glows in the seams where rods meet and in a
// halo around each core, in rings that run outwards at 1.5 times the beat
// rate; near misses of the march leave a soft cyan haze.
#include <cmath>
#include <limits>

#include "scenes/hex_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "shader/lane_math.h"

namespace shadertoy {

using glm::mat2;
using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

namespace inversion_ns {

using namespace lanes;

thread_local const ShaderCtx* _ctx;

constexpr float kPi = 3.14159265f;
constexpr float kTau = 6.2831853f;
constexpr float kSpacing = 11.5f;     // between crystals along z, units
constexpr float kSize = 1.15f;        // a crystal's half-size
constexpr float kInvert = 8.8f;       // the inversion p -> 8.8 p / |p|^2
constexpr float kInnerR2 = 1.45f;     // |p|^2 below which the inversion holds still
constexpr float kCoreR = 1.6264449f;  // the reach of the core's glow, units
constexpr float kTilt = 0.6154797f;   // brings a cube diagonal onto an axis
constexpr int kMaxSteps = 110;
constexpr float kFar = 26.0f;
const vec3 kStone(0.32f, 0.36f, 0.42f);
const vec3 kSheen(0.85f, 0.95f, 1.0f);

using common::kCyan;
using common::median;
using common::smin;
using common::smoothstep01;

// The turn by a: (u, v) becomes (u cos a - v sin a, u sin a + v cos a).
mat2 m2(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return mat2(c, s, -s, c);
}

// Signed distance to a regular hexagon of inner radius r, flat sides up and down.
template <class F>
F hexSD(const V2<F>& q, float r) {
    return common::hex2(q, r);
}

template <class F>
F hexSup(const V2<F>& q) {
    return common::hexSup(q, 0.0f);
}

// A rod of radius r along w with rounded edges, and a collar 0.22 thick of
// radius 1.45 r halfway between two rod crossings.
template <class F>
F beam(const V2<F>& q, const F& w, float r) {
    const F collar = max(abs(fract(w) - 0.5f) - 0.11f, hexSup(q) - 1.45f * r);
    return min(collar, hexSD(q, r - 0.038f) - 0.038f);
}

// The three rod families of a unit lattice whose cube diagonal lies along z.
template <class F>
V3<F> beams3(const V3<F>& p) {
    const V2<F> xz = m2(kPi / 4.0f) * V2<F>(p.x, p.z);
    const V2<F> yz = m2(kTilt) * V2<F>(p.y, xz.y);
    const F a = fract(xz.x) - 0.5f, b = fract(yz.x) - 0.5f, c = fract(yz.y) - 0.5f;
    return {beam(V2<F>(a, b), c, 0.1728f), beam(V2<F>(a, c), b, 0.204f),
            beam(V2<F>(b, c), a, 0.24f)};
}

template <class F>
F lattice(const V3<F>& p) {
    const V3<F> d = beams3(p);
    return smin(smin(d.z, d.y, 0.05f), d.x, 0.05f);
}

// Small where two rods meet.
template <class F>
F seam(const V3<F>& p) {
    const V3<F> d = beams3(p);
    return median(d.x, d.y, d.z);
}

// A cube of half-size s with its corners cut by the octahedron's planes.
template <class F>
F clipPoly(const V3<F>& p, float s) {
    return common::truncatedCube(p, s);
}

// The lattice in the inverted space p -> 8.8 p / |p|^2, scaled back to a
// distance; inside the inversion radius the space stops shrinking, so the
// centre does not blow up.
template <class F>
F crystal(const V3<F>& p) {
    const F h = clipPoly(p, kSize);
    // Far from the crystal the lattice is not evaluated.
    const Mask<F> near = !(h > 0.3f);
    if (none_of(near)) return h;
    const F r2 = max(F(kInnerR2), dot(p, p));
    const V3<F> q = kInvert * p / r2;
    return select(near, max(h, lattice(q) * r2 / kInvert), h);
}

// Crystal k, jittered off the z axis by up to 0.35.
vec3 centre(float k) {
    const float a = kTau * glm::fract(43758.547f * std::sin(127.1f * k));
    return vec3(0.35f * std::cos(2.39f * k + a), 0.35f * std::sin(1.73f * k + a), kSpacing * k);
}

// Where crystal k sits at time T and how it is turned: first (x, z) by the
// angle whose cosine and sine are c1, s1, then (y, z) by c2, s2.
struct Tumble {
    vec3 centre;
    float c1, s1, c2, s2;
};

Tumble tumble(float k, float T) {
    const mat2 xz = m2(0.23f * T + 1.7f * k), yz = m2(0.17f * T + 0.9f * k);
    return {centre(k), xz[0][0], xz[0][1], yz[0][0], yz[0][1]};
}

// The crystals a frame can see, worked out once per frame and thread: rays
// start at the camera and end within 30 units ahead of it. Others are worked
// out where they are asked for.
struct Crystals {
    static constexpr int kCount = 8;
    float time = NAN;
    float first = 0.0f;  // the index of entry 0
    Tumble entry[kCount];

    Tumble at(float k) const {
        const float i = k - first;
        if (i >= 0.0f && i < float(kCount)) return entry[int(i)];
        return tumble(k, time);
    }
};

const Crystals& crystals() {
    thread_local Crystals c;
    const float T = _ctx->time;
    if (c.time == T) return c;
    c.time = T;
    c.first = std::floor(3.2f * T / kSpacing + 0.5f) - 2.0f;
    for (int i = 0; i < Crystals::kCount; ++i) c.entry[i] = tumble(c.first + float(i), T);
    return c;
}

// q about the centre C, turned by the two rotations.
template <class F>
V3<F> turn(const V3<F>& p, const V3<F>& C, const F& c1, const F& s1, const F& c2, const F& s2) {
    V3<F> q = p - C;
    const F x = c1 * q.x - s1 * q.z, z = s1 * q.x + c1 * q.z;
    q.x = x;
    q.z = z;
    const F y = c2 * q.y - s2 * q.z, z2 = s2 * q.y + c2 * q.z;
    q.y = y;
    q.z = z2;
    return q;
}

// p in the tumbling frame of the nearest crystal.
template <class F>
V3<F> toLocal(const V3<F>& p) {
    const F k = floor(p.z / kSpacing + 0.5f);
    const Crystals& all = crystals();
    // Lanes near the midpoint between two crystals take different ones; a
    // lane whose k is not a number keeps centre and turn not numbers too.
    V3<F> C(std::numeric_limits<float>::quiet_NaN());
    F c1 = C.x, s1 = C.x, c2 = C.x, s2 = C.x;
    Mask<F> todo = k == k;
    // Each round settles at least the first lane left, so this ends.
    for (int round = 0; round < int(F::size()) && any_of(todo); ++round) {
        const float kk = k[stdx::find_first_set(todo)];
        const Tumble m = all.at(kk);
        const Mask<F> same = todo && k == kk;
        where(same, C) = V3<F>(m.centre);
        where(same, c1) = m.c1;
        where(same, s1) = m.s1;
        where(same, c2) = m.c2;
        where(same, s2) = m.s2;
        todo = todo && !same;
    }
    return turn(p, C, c1, s1, c2, s2);
}

template <class F>
F map(const V3<F>& p) {
    return crystal(toLocal(p));
}

template <class F>
V3<F> normal(const V3<F>& p, const F& e) {
    const F zero(0.0f);
    const V3<F> dx(e, zero, zero), dy(zero, e, zero), dz(zero, zero, e);
    return normalize(
        V3<F>(map(p + dx) - map(p - dx), map(p + dy) - map(p - dy), map(p + dz) - map(p - dz)));
}

template <class F>
V3<F> surface(const V3<F>& p, const V3<F>& rd, const F& t) {
    const float T = _ctx->time;
    const V3<F> l = toLocal(p);
    const V3<F> n = normal(p, 0.0006f * t + 0.0015f);
    const V3<F> L(glm::normalize(vec3(0.35f, 0.7f, -0.6f)));
    const V3<F> V = -rd;

    const F dif = max(dot(L, n), 0.0f);
    const F s = power(max(dot(reflect(-L, n), V), 0.0f), 42.0f);
    const F fr = power(1.0f - max(dot(V, n), 0.0f), 4.0f);

    const F o = map(p + 0.16f * n) / 0.16f;
    const F occ = select(o < 0.0f, F(0.3f), select(o > 1.0f, F(1.0f), 0.3f + 0.7f * o));

    const V3<F> A = (0.9f + 0.1f * sin(16.0f * (l.x + l.y + l.z))) * V3<F>(kStone);

    const F u = length(l) / kCoreR;
    const F core = select(u <= 1.0f, 0.3f + 2.2f * ((1.0f - u) * (1.0f - u)), F(0.3f));
    // Rings running outwards from the core at 1.5 times the beat rate.
    const float phase = 1.5f * 175.0f * T / 60.0f;
    const F P = 0.55f + 0.45f * sin(phase - 7.0f * length(l));

    // The seams in the same inverted space as the lattice.
    const F r2 = max(F(kInnerR2), dot(l, l));
    const F edge = 1.0f - smoothstep(0.05f, 0.40f, seam(kInvert * l / r2));
    const F S = edge * edge;

    return (0.62f * dif + 0.045f) * A * occ + 0.32f * s * V3<F>(kSheen) +
           0.1f * fr * V3<F>(kStone) * occ + core * P * S * V3<F>(kCyan);
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const V2<F> uv((2.0f * fragCoord.x - R.x) / R.y, (2.0f * fragCoord.y - R.y) / R.y);

    // 1.485 = 0.55 * 2.7, 0.1106 = 0.79 * 0.14: a slow Lissajous drift.
    const vec3 o(2.7f * std::cos(0.14f * T), 1.485f * std::sin(0.1106f * T), 3.2f * T);
    const vec3 f = glm::normalize(vec3(-o.x, -o.y, 4.3f));
    const float roll = 0.22f * std::sin(0.13f * T);
    const vec3 r = glm::normalize(glm::cross(vec3(std::sin(roll), std::cos(roll), 0.0f), f));
    const V3<F> ro(o);
    const V3<F> rd =
        normalize(V3<F>(f) + 0.44f * (uv.x * V3<F>(r) + uv.y * V3<F>(glm::cross(f, r))));

    F t(0.01f), d(0.0f), g(0.0f);
    V3<F> p = ro;
    Mask<F> live(true);
    for (int i = 0; i < kMaxSteps; ++i) {
        if (none_of(live)) break;
        where(live, p) = ro + t * rd;
        where(live, d) = map(p);
        live = live && !(d < 0.0006f * t + 0.0012f) && !(t > kFar);
        where(live, g) = g + max(0.03f - d, 0.0f);
        where(live, t) = t + 0.85f * d;
    }
    // One test for every way out of the loop: it repeats the stop test at
    // the same t, fails for a ray past the far limit (which failed it just
    // before), and after the last step checks the last distance against the
    // threshold at the advanced t.
    const Mask<F> hit = d < 0.0006f * t + 0.0012f;

    V3<F> c(0.0f);
    if (any_of(hit)) where(hit, c) = surface(p, rd, t);
    c += 0.34f * smoothstep01(g / 2.2f) * V3<F>(kCyan);

    // Halos around the cores of the nearest crystal and the next one.
    const float k0 = std::floor(3.2f * T / kSpacing + 0.5f);
    for (float k : {k0, k0 + 1.0f}) {
        const vec3 C = crystals().at(k).centre;
        const F s = dot(V3<F>(C - o), rd);
        const Mask<F> ahead = !(s < 0.0f);
        if (none_of(ahead)) continue;
        const F D = length(ro + s * rd - V3<F>(C));
        where(ahead, c) =
            c + 0.62f * exponential(-1.6f * (D * D)) * exponential(-0.1f * s) * V3<F>(kCyan);
    }

    const float kick = 1.0f + 0.22f * std::exp(-7.0f * glm::fract(175.0f * T / 60.0f));
    c = c * exponential(-0.085f * t) * kick;
    const V3<F> shown = clamp(c, 0.0f, 1.0f);
    fragColor =
        V4<F>(power(shown.x, 0.4545f), power(shown.y, 0.4545f), power(shown.z, 0.4545f), F(1.0f));
}

// ---- One dot at a time, for the tests ----

float lattice(vec3 p) {
    return lattice(V3<Dot>(p))[0];
}

float clipPoly(vec3 p, float s) {
    return clipPoly(V3<Dot>(p), s)[0];
}

float crystal(vec3 p) {
    return crystal(V3<Dot>(p))[0];
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace inversion_ns

void inversion(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    inversion_ns::_ctx = &ctx;
    lanes::ShadeDot<inversion_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void inversion(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    inversion_ns::_ctx = &ctx;
    lanes::ShadeRow<inversion_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
