// The frame the two tunnel shaders (cryo, honey) share: a camera flying along
// a path with a zoom kick on every pulse, a sphere-trace of at most 100 steps
// and 55 units, one directional light with the environment image of channel 0
// for reflections, occlusion, fog, ACES tone mapping, vignette and gamma.
// Each shader plugs its own path, distance field, normal and wall emission
// into this frame through a Tunnel record; distances are in scene units, time
// in seconds, and the pulses follow 175 beats per minute (one every two beats).
//
// Everything per dot is written once over a lane type F (shader/lanes.h):
// Dot for the plain one-dot form, Pack for a row of dots at a time. Per-frame
// values (the camera frame, the zoom) stay floats and broadcast.
#pragma once

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

#include "scenes/shader_common.h"
#include "shader/lanes.h"
#include "shader/shader.h"

namespace shadertoy::tunnel_common {

using namespace lanes;
using common::smin;

constexpr int kMaxSteps = 100;
constexpr float kFar = 55.0f;  // units: rays that reach it see the environment
constexpr float kHit = 0.008f;
constexpr float kStepScale = 0.75f;  // fraction of the distance bound taken per step
constexpr float kNormalOffset = 0.005f;
constexpr float kOcclusionReach = 0.2f;
constexpr float kFog = 0.12f;  // per unit of ray length
constexpr float kMissDim = 0.05f;
constexpr float kAmbient = 0.35f;
constexpr float kGamma = 0.4545f;
// The walls' own colour, which shows where the environment gives nothing.
const glm::vec3 kFallback(0.06f, 0.08f, 0.10f);

// ---- Math with a vector form of its own ----
// stdx runs atan2, acos, pow and exp lane by lane through libm. Here a pack
// computes them in vector registers: atan2 and acos as short polynomials
// (within a few units in the last place of libm), pow and exp through log2
// and exp2 in double precision (within one unit). A dot keeps libm's own.
namespace vmath {

using IntPack = stdx::fixed_size_simd<int, kLanes>;  // exponents, as frexp and ldexp take them
using WidePack = stdx::rebind_simd_t<double, Pack>;  // the lanes of a pack in double

constexpr float kPi = 3.14159265f, kHalfPi = 1.57079633f, kQuarterPi = 0.78539816f;

inline Dot atan2(const Dot& y, const Dot& x) {
    return std::atan2(float(y[0]), float(x[0]));
}

// atan t for t in [0, 1]: past tan(pi/8) through pi/4 + atan((t - 1) / (t + 1)),
// so that the odd polynomial only sees |t| <= tan(pi/8). Its coefficients are
// fitted to atan on that interval (the series' 1/5, -1/7, ... nudged).
inline Pack atanUnit(Pack t) {
    const Mask<Pack> upper = t > 0.41421356f;
    where(upper, t) = (t - 1.0f) / (t + 1.0f);
    const Pack z = t * t;
    Pack a = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
              3.33329491539e-1f) *
                 z * t +
             t;
    where(upper, a) = a + kQuarterPi;
    return a;
}

// The angle of (x, y) from the octant of the smaller over the larger part.
inline Pack atan2(const Pack& y, const Pack& x) {
    const Pack ax = stdx::abs(x), ay = stdx::abs(y);
    const Pack hi = max(ax, ay);
    Pack a = atanUnit(select(hi > 0.0f, min(ax, ay) / hi, 0.0f));
    where(ay > ax, a) = kHalfPi - a;
    where(stdx::signbit(x), a) = kPi - a;
    return stdx::copysign(a, y);
}

inline void sincos(const Dot& x, Dot& s, Dot& c) {
    s = std::sin(float(x[0]));
    c = std::cos(float(x[0]));
}

// sin x and cos x together, from one reduction x = j pi/2 + r with
// |r| <= pi/4 (pi/2 in three parts, the first two short enough that j times
// them is exact, so that r keeps its digits) and two polynomials in r, their
// coefficients fitted on [-pi/4, pi/4] (close to the series' -1/6, 1/120, ...
// and 1/24, -1/720, ...); the quadrant j mod 4 swaps them and sets their
// signs. For |x| up to a few thousand.
inline void sincos(const Pack& x, Pack& s, Pack& c) {
    const Pack j = stdx::round(x * 0.63661977f);  // 2 / pi
    const Pack r = ((x - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995e-8f;
    const Pack z = r * r;
    const Pack sr = r + r * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
    const Pack cr =
        1.0f - 0.5f * z +
        z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
    const Pack q = j - 4.0f * floor(j * 0.25f);  // 0, 1, 2 or 3
    const Mask<Pack> swap = q == 1.0f || q == 3.0f;
    s = select(swap, cr, sr);
    c = select(swap, sr, cr);
    where(q >= 2.0f, s) = -s;
    where(q == 1.0f || q == 2.0f, c) = -c;
}

inline Dot acos(const Dot& x) {
    return std::acos(float(x[0]));
}

// asin a for |a| <= 1/2: an odd polynomial with coefficients fitted on that
// interval (close to the series' 1/6, 3/40, 5/112, ...).
inline Pack asinSmall(const Pack& a) {
    const Pack z = a * a;
    return ((((4.2163199048e-2f * z + 2.4181311049e-2f) * z + 4.5470025998e-2f) * z +
             7.4953002686e-2f) *
                z +
            1.6666752422e-1f) *
               z * a +
           a;
}

// pi/2 - asin x near 0; near +-1 through acos |x| = 2 asin sqrt((1 - |x|) / 2).
inline Pack acos(const Pack& x) {
    const Pack a = stdx::abs(x);
    const Mask<Pack> outer = a > 0.5f;
    const Pack s = asinSmall(select(outer, stdx::sqrt(0.5f * (1.0f - a)), x));
    Pack r = kHalfPi - s;
    where(outer, r) = 2.0f * s;
    where(outer && x < 0.0f, r) = kPi - 2.0f * s;
    return r;
}

// log2 x for finite x > 0: x = m 2^e with m in [sqrt 1/2, sqrt 2), and
// ln m = 2 atanh s = 2 (s + s^3 / 3 + s^5 / 5 + ...) with s = (m - 1) / (m + 1).
inline WidePack log2Wide(const Pack& x) {
    IntPack e;
    Pack m = stdx::frexp(x, &e);  // m in [1/2, 1)
    Pack E = stdx::static_simd_cast<Pack>(e);
    const Mask<Pack> low = m < 0.70710678f;
    where(low, m) = 2.0f * m;
    where(low, E) = E - 1.0f;
    const WidePack M = stdx::static_simd_cast<WidePack>(m);
    const WidePack s = (M - 1.0) / (M + 1.0), s2 = s * s;
    const WidePack series =
        1.0 + s2 * (1.0 / 3 +
                    s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11 + s2 / 13)))));
    constexpr double kLog2E = 1.4426950408889634;
    return stdx::static_simd_cast<WidePack>(E) + 2.0 * s * series * kLog2E;
}

// 2^w rounded once to float: 2^f by its series for f = w - n in [-1/2, 1/2],
// then scaled by 2^n.
inline Pack exp2Round(WidePack w) {
    w = stdx::min(stdx::max(w, WidePack(-160.0)), WidePack(130.0));  // past these: 0 or inf
    const WidePack n = stdx::floor(w + 0.5), f = w - n;
    constexpr double c1 = 0.6931471805599453;  // ln 2; ck = (ln 2)^k / k!
    constexpr double c2 = c1 * c1 / 2, c3 = c2 * c1 / 3, c4 = c3 * c1 / 4, c5 = c4 * c1 / 5,
                     c6 = c5 * c1 / 6, c7 = c6 * c1 / 7, c8 = c7 * c1 / 8, c9 = c8 * c1 / 9;
    const WidePack p =
        1.0 +
        f * (c1 +
             f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * (c6 + f * (c7 + f * (c8 + f * c9))))))));
    const IntPack k = stdx::static_simd_cast<IntPack>(stdx::static_simd_cast<Pack>(n));
    return stdx::ldexp(stdx::static_simd_cast<Pack>(p), k);
}

inline Dot pow(const Dot& x, float y) {
    return std::pow(float(x[0]), y);
}

// x^y for an exponent y > 0; a negative x takes the sign of an odd whole
// y and is NaN for a y that is not whole, as in libm. Powers of one x can
// share its log2 |x|.
inline Pack pow(const Pack& x, float y, const WidePack& log2OfAbsX) {
    const Pack a = stdx::abs(x);
    Pack r = exp2Round(double(y) * log2OfAbsX);
    where(a == 0.0f, r) = 0.0f;
    where(a == std::numeric_limits<float>::infinity(), r) = a;
    where(stdx::isnan(x), r) = x;
    if (std::floor(y) != y) {
        where(x < 0.0f && a != std::numeric_limits<float>::infinity(), r) =
            std::numeric_limits<float>::quiet_NaN();
    } else if (std::fmod(y, 2.0f) == 1.0f) {
        r = stdx::copysign(r, x);
    }
    return r;
}

inline Pack pow(const Pack& x, float y) {
    return pow(x, y, log2Wide(stdx::abs(x)));
}

inline Dot exp(const Dot& x) {
    return std::exp(float(x[0]));
}

inline Pack exp(const Pack& x) {
    constexpr double kLog2E = 1.4426950408889634;
    Pack r = exp2Round(stdx::static_simd_cast<WidePack>(x) * kLog2E);
    where(stdx::isnan(x), r) = x;
    return r;
}

}  // namespace vmath

// Pulses since time 0: one every two beats at 175 beats per minute.
inline float pulseCount(float time) {
    return time * 87.5f / 60.0f;
}

// The image scale: a short zoom kick at the start of every pulse.
inline float zoom(float B) {
    return 1.0f - 0.05f * std::exp(-7.0f * glm::fract(B));
}

// A rotation for row vectors: v * rot(a) = (x cos a - y sin a, x sin a + y cos a).
inline glm::mat2 rot(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return glm::mat2(c, -s, s, c);  // columns (c, -s) and (s, c)
}

// q * rot(a) with an angle per lane.
template <class F>
V2<F> turn(const V2<F>& q, const F& a) {
    F s, c;
    vmath::sincos(a, s, c);
    return {q.x * c - q.y * s, q.x * s + q.y * c};
}

// Offset from the nearest centre of the hexagonal lattice with centres at the
// corners and the middle of every r.x by r.y rectangle.
template <class F>
V2<F> latticeOffset(const V2<F>& q, glm::vec2 r) {
    const V2<F> R(r), half(r / 2.0f);
    const V2<F> a = mod(q, R) - half;
    const V2<F> b = mod(q - half, R) - half;
    return select(dot(b, b) > dot(a, a), a, b);
}

template <class F>
F aces(const F& c) {
    return clamp(c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
}

template <class F, class Map>
V3<F> centralNormal(const V3<F>& p, Map map) {
    const V3<F> dx(glm::vec3(kNormalOffset, 0.0f, 0.0f)), dy(glm::vec3(0.0f, kNormalOffset, 0.0f)),
        dz(glm::vec3(0.0f, 0.0f, kNormalOffset));
    return normalize(
        V3<F>(map(p + dx) - map(p - dx), map(p + dy) - map(p - dy), map(p + dz) - map(p - dz)));
}

// Icy glow colour of a glow strength v in [0, 1]: blue first, white at the core.
template <class F>
V3<F> cryoGlow(const F& v) {
    if constexpr (std::is_same_v<F, Dot>) {
        return {1.4f * vmath::pow(v, 16.0f), vmath::pow(v, 2.2f), 1.15f * vmath::pow(v, 1.8f)};
    } else {
        const vmath::WidePack l = vmath::log2Wide(stdx::abs(v));
        return {1.4f * vmath::pow(v, 16.0f, l), vmath::pow(v, 2.2f, l),
                1.15f * vmath::pow(v, 1.8f, l)};
    }
}

// ---- The camera ----

// The camera's frame at a time: where it is, where it looks, and the zoom.
struct Camera {
    glm::vec3 ro, right, up, forward;
    float zoom;
};

template <glm::vec3 (*getPath)(float)>
Camera cameraAt(float time) {
    Camera cam;
    cam.zoom = zoom(pulseCount(time));
    cam.ro = getPath(0.05f * time);
    const glm::vec3 target = getPath(0.05f * time + 0.5f);
    cam.forward = glm::normalize(target - cam.ro);
    const glm::vec3 upHint(0.2f * std::sin(0.3f * time), 1.0f, 0.0f);
    cam.right = glm::normalize(glm::cross(upHint, cam.forward));
    cam.up = glm::cross(cam.forward, cam.right);
    return cam;
}

// The camera ray's unit direction through a dot, and the dot's zoomed screen
// position uv (units of the picture height, 0 at the centre).
template <class F>
V3<F> cameraDir(const Camera& cam, const V2<F>& fragCoord, glm::vec3 R, V2<F>& uv) {
    uv = V2<F>((fragCoord.x - 0.5f * R.x) / R.y, (fragCoord.y - 0.5f * R.y) / R.y) * F(cam.zoom);
    return normalize(uv.x * V3<F>(cam.right) + uv.y * V3<F>(cam.up) + V3<F>(cam.forward));
}

template <glm::vec3 (*getPath)(float)>
void cameraRay(glm::vec2 fragCoord, glm::vec3 R, float time, glm::vec3& ro, glm::vec3& rd,
               glm::vec2& uv) {
    const Camera cam = cameraAt<getPath>(time);
    V2<Dot> at;
    const V3<Dot> d = cameraDir(cam, V2<Dot>(fragCoord), R, at);
    ro = cam.ro;
    rd = glm::vec3(d.x[0], d.y[0], d.z[0]);
    uv = glm::vec2(at.x[0], at.y[0]);
}

// ---- The march ----

// Where a marched ray stopped, and whether to shade it as a surface there.
struct RayEnd {
    float t;
    // A hit short of kFar, or a ray whose steps ran out short of kFar (shaded
    // where it stopped); false for a ray that passed kFar, found before or
    // after its hit test.
    bool surface;
};

// A packet of lanes marching rays of a row, each lane with its ray, t,
// direction and steps taken. A lane left without a ray keeps marching its
// last one, unused.
template <class F>
struct RayLanes {
    static constexpr int L = int(F::size());
    alignas(64) float T[L] = {}, X[L] = {}, Y[L] = {}, Z[L] = {}, S[L] = {};
    int ray[L] = {};
    bool active[L] = {};
    F t, steps;
    V3<F> d;
    Mask<F> on;

    // Gives lane l the next of the n rays along dirs, if any is left.
    void take(int l, const glm::vec3* dirs, int n, int& next) {
        active[l] = next < n;
        if (!active[l]) return;
        ray[l] = next;
        X[l] = dirs[next].x;
        Y[l] = dirs[next].y;
        Z[l] = dirs[next].z;
        T[l] = S[l] = 0.0f;
        ++next;
    }
    void load() {
        const stdx::vector_aligned_tag aligned;
        t = F(T, aligned);
        steps = F(S, aligned);
        d = V3<F>(F(X, aligned), F(Y, aligned), F(Z, aligned));
        on = Mask<F>(active, stdx::element_aligned);
    }
    // Takes over the rays of other's lanes into its own idle lanes, as many as
    // fit.
    void gather(RayLanes& other) {
        const stdx::vector_aligned_tag aligned;
        for (RayLanes* g : {this, &other}) {
            g->t.copy_to(g->T, aligned);
            g->steps.copy_to(g->S, aligned);
        }
        for (int l = 0, m = 0; l < L; ++l) {
            if (active[l]) continue;
            while (m < L && !other.active[m]) ++m;
            if (m == L) break;
            ray[l] = other.ray[m];
            T[l] = other.T[m], S[l] = other.S[m];
            X[l] = other.X[m], Y[l] = other.Y[m], Z[l] = other.Z[m];
            active[l] = true;
            other.active[m] = false;
        }
        load();
        other.load();
    }
    // One step with the distance bound dist at every lane's point; finished
    // rays are written to ends and their lanes take the next rays.
    void step(const F& dist, RayEnd* ends, const glm::vec3* dirs, int n, int& next) {
        const Mask<F> hit = on && dist < kHit;
        const Mask<F> far = on && !(dist < kHit) && t > kFar;
        const Mask<F> going = on && !hit && !far;
        where(going, t) = t + kStepScale * dist;
        where(going, steps) = steps + 1.0f;
        const Mask<F> done = hit || far || (going && steps >= float(kMaxSteps));
        if (none_of(done)) return;
        const stdx::vector_aligned_tag aligned;
        t.copy_to(T, aligned);
        steps.copy_to(S, aligned);
        for (Mask<F> left = done; any_of(left);) {
            const int l = stdx::find_first_set(left);
            left[l] = false;
            ends[ray[l]] = {T[l], !far[l] && !(T[l] >= kFar)};
            take(l, dirs, n, next);
        }
        load();
    }
};

// Marches the rays ro + t dirs[i], i < n (unit directions), through the lanes
// of F into ends[i]. A lane takes the next ray as soon as its own is done, so
// that no lane idles while rays are left; each ray takes the steps it would
// take alone. A pack marches two packets side by side: their steps do not
// wait on each other, so the processor overlaps them.
template <class F, class Map>
void marchRays(glm::vec3 ro, const glm::vec3* dirs, int n, RayEnd* ends, Map map) {
    constexpr int G = std::is_same_v<F, Dot> ? 1 : 2;
    RayLanes<F> group[G];
    int next = 0;
    for (RayLanes<F>& g : group) {
        for (int l = 0; l < g.L; ++l) g.take(l, dirs, n, next);
        g.load();
    }
    const V3<F> o(ro);
    for (;;) {
        int live[G], all = 0;
        for (int i = 0; i < G; ++i) all += live[i] = stdx::popcount(group[i].on);
        if (all == 0) break;
        // Once every ray has started, the last ones close up into one packet.
        if (G > 1 && next == n && live[G - 1] > 0 && all <= group[0].L) {
            group[0].gather(group[G - 1]);
            live[0] = all;
            live[G - 1] = 0;
        }
        F dist[G];
        for (int i = 0; i < G; ++i) {
            if (live[i] > 0) dist[i] = map(o + group[i].t * group[i].d);
        }
        for (int i = 0; i < G; ++i) {
            if (live[i] > 0) group[i].step(dist[i], ends, dirs, n, next);
        }
    }
}

// One ray through a plain distance field: true when it is to be shaded as a
// surface at ro + t rd.
template <float (*map)(glm::vec3)>
bool march(glm::vec3 ro, glm::vec3 rd, float& t) {
    RayEnd end;
    marchRays<Dot>(ro, &rd, 1, &end,
                   [](const V3<Dot>& p) { return Dot(map(glm::vec3(p.x[0], p.y[0], p.z[0]))); });
    t = end.t;
    return end.surface;
}

// ---- Shading ----

// The mirror direction of rd off a surface of normal n.
template <class F>
V3<F> mirror(const V3<F>& rd, const V3<F>& n) {
    return rd - 2.0f * dot(rd, n) * n;
}

// The light of a surface point p with normal n, reached along rd after t
// units; reflected is the environment seen along mirror(rd, n).
template <class F, class Map>
V3<F> shadeLanes(const V3<F>& p, const V3<F>& n, const V3<F>& rd, const F& t, const V3<F>& emission,
                 const V3<F>& reflected, Map map) {
    const V3<F> L(glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f)));
    const F v = dot(rd, n);
    const V3<F> dr = mirror(rd, n);
    const F spec = vmath::pow(max(dot(dr, L), 0.0f), 64.0f);
    const F Fr = 0.42f * vmath::pow(clamp(v + 1.0f, 0.0f, 1.0f), 5.0f) + 0.18f;
    const F D = max(dot(n, L), 0.0f);
    const F o = clamp(map(p + kOcclusionReach * n) / kOcclusionReach, 0.0f, 1.0f);
    const F fog = vmath::exp(-kFog * t);
    return ((Fr * reflected + (1.0f - Fr) * V3<F>(kFallback)) * (D + kAmbient) + spec * reflected +
            emission) *
           o * fog;
}

// ---- The environment image, a pack at a time ----
// ShaderSampler::sampleDir for every lane: the same texels and weights, the
// angles from vmath.

// A texel index along one axis of size texels, from whole-numbered lanes.
inline Pack texelIndex(const Pack& index, int size, bool wrap) {
    const float n = float(size);
    if (!wrap) return clamp(index, 0.0f, n - 1.0f);
    const Pack m = index - n * floor(index / n);
    return select(m < n, m, 0.0f);  // m can round up to size itself
}

// The rgb of texel (tx, ty) in every lane, both whole and in range.
inline V3<Pack> texels(const ShaderSampler& img, const Pack& tx, const Pack& ty) {
    using Ints = stdx::rebind_simd_t<int, Pack>;
    const Ints at = stdx::static_simd_cast<Ints>(ty) * img.width + stdx::static_simd_cast<Ints>(tx);
    static_assert(std::endian::native == std::endian::little);
    alignas(64) int32_t rgba[kLanes];  // R, G, B, A from the low byte up
    for (int l = 0; l < kLanes; ++l) std::memcpy(&rgba[l], img.data + 4 * size_t(at[l]), 4);
    const Ints c(rgba, stdx::vector_aligned);
    auto channel = [&c](int shift) {
        return stdx::static_simd_cast<Pack>((c >> shift) & 0xff) / 255.0f;
    };
    return {channel(0), channel(8), channel(16)};
}

inline V3<Pack> texelsAt(const ShaderSampler& img, const Pack& x, const Pack& y) {
    return texels(img, texelIndex(x, img.width, img.wrap), texelIndex(y, img.height, img.wrap));
}

inline V3<Pack> sampleDir(const ShaderSampler& img, const V3<Pack>& d) {
    const V3<Pack> none(Pack(0.0f));
    if (!img.data || img.width <= 0 || img.height <= 0) return none;
    constexpr float kTwoPi = 6.28318530718f, kPi = 3.14159265359f;
    const Pack len = length(d);
    const Mask<Pack> valid = len > 0.0f && len <= std::numeric_limits<float>::max();
    if (none_of(valid)) return none;
    const Pack u = vmath::atan2(d.z / len, d.x / len) / kTwoPi + 0.5f;
    const Pack v = 1.0f - vmath::acos(clamp(d.y / len, -1.0f, 1.0f)) / kPi;
    // Invalid lanes read texel (0, 0), so that every index stays in the image.
    const Pack x = select(valid, u * float(img.width), 0.0f);
    const Pack y = select(valid, (1.0f - v) * float(img.height), 0.0f);
    V3<Pack> c;
    if (!img.linear) {
        c = texelsAt(img, floor(x), floor(y));
    } else {
        const Pack fx = x - 0.5f, fy = y - 0.5f;
        const Pack x0 = floor(fx), y0 = floor(fy);
        const Pack tx = fx - x0, ty = fy - y0;
        c = mix(mix(texelsAt(img, x0, y0), texelsAt(img, x0 + 1.0f, y0), tx),
                mix(texelsAt(img, x0, y0 + 1.0f), texelsAt(img, x0 + 1.0f, y0 + 1.0f), tx), ty);
    }
    return select(valid, c, none);
}

// The environment image (channel 0, equirectangular) seen along d.
template <class F>
V3<F> environment(const ShaderSampler& env, const V3<F>& d) {
    if constexpr (std::is_same_v<F, Dot>) {
        const glm::vec4 c = env.sampleDir(glm::vec3(d.x[0], d.y[0], d.z[0]));
        return V3<F>(glm::vec3(c));
    } else {
        return sampleDir(env, d);
    }
}

// shadeLanes for one point, env being channel 0.
template <float (*map)(glm::vec3)>
glm::vec3 shade(glm::vec3 p, glm::vec3 n, glm::vec3 rd, float t, glm::vec3 emission,
                const ShaderSampler& env) {
    const V3<Dot> N(n), Rd(rd);
    const V3<Dot> c =
        shadeLanes(V3<Dot>(p), N, Rd, Dot(t), V3<Dot>(emission), environment(env, mirror(Rd, N)),
                   [](const V3<Dot>& q) { return Dot(map(glm::vec3(q.x[0], q.y[0], q.z[0]))); });
    return {c.x[0], c.y[0], c.z[0]};
}

// A tunnel shader plugs itself into the frame with a type T holding its
// static members: getPath(x) (the camera path, x = 0.05 time for the camera;
// plain floats), prepare() (per-frame work, run before a row), and, over
// lanes, map(p), getNormal(p) and emission(p) (the light the wall gives off
// at p).

// The linear colour seen along rays marched to t (marchRays).
template <class T, class F>
V3<F> rayColour(glm::vec3 ro, const V3<F>& rd, const F& t, const Mask<F>& surface,
                const ShaderSampler& env) {
    if (none_of(surface)) return kMissDim * environment(env, rd);
    const V3<F> p = V3<F>(ro) + t * rd;
    const V3<F> n = T::getNormal(p);
    const V3<F> seen = environment(env, select(surface, mirror(rd, n), rd));
    const V3<F> lit =
        shadeLanes(p, n, rd, t, T::emission(p), seen, [](const V3<F>& q) { return T::map(q); });
    return select(surface, lit, kMissDim * seen);
}

// The linear colour seen along one ray.
template <class T>
glm::vec3 trace(glm::vec3 ro, glm::vec3 rd, const ShaderSampler& env) {
    RayEnd end;
    marchRays<Dot>(ro, &rd, 1, &end, [](const V3<Dot>& p) { return T::map(p); });
    const V3<Dot> c = rayColour<T>(ro, V3<Dot>(rd), Dot(end.t), Mask<Dot>(end.surface), env);
    return {c.x[0], c.y[0], c.z[0]};
}

// Vignette, tone mapping (blue lifted a little away from the centre) and gamma.
template <class F>
V4<F> finish(const V3<F>& c, const V2<F>& fragCoord, glm::vec3 R, const V2<F>& uv) {
    const F x = fragCoord.x / R.x, y = fragCoord.y / R.y;
    const F V = vmath::pow(16.0f * x * y * (1.0f - x) * (1.0f - y), 0.12f);
    const F r = aces(1.2f * V * c.x);
    const F g = aces(1.2f * V * c.y);
    const F b = aces(1.2f * V * c.z * (1.0f + 0.25f * 0.005f * length(uv)));
    return {vmath::pow(r, kGamma), vmath::pow(g, kGamma), vmath::pow(b, kGamma), F(1.0f)};
}

// Lane l of a packet starting at dot i0 of n: a padding lane repeats the
// last dot.
inline int dotOfLane(int i0, int l, int n) {
    return i0 + l < n ? i0 + l : n - 1;
}

// The n dots (x[i], y) of a row, kLanes of F at a time: first every ray is
// marched (marchRays keeps the lanes full), then shaded a packet at a time.
template <class T, class F>
TXM_LANES_FLATTEN void shadeRow(glm::vec4* fragColor, const float* x, int n, float y,
                                const ShaderCtx& ctx) {
    constexpr int L = int(F::size());
    T::prepare();
    const Camera cam = cameraAt<T::getPath>(ctx.time);
    const glm::vec3 R = ctx.resolution;
    thread_local std::vector<glm::vec3> dirs;
    thread_local std::vector<RayEnd> ends;
    dirs.resize(size_t(n));
    ends.resize(size_t(n));
    auto coords = [&](int i0) {
        return V2<F>(F([&](int l) { return x[dotOfLane(i0, l, n)]; }), F(y));
    };
    for (int i0 = 0; i0 < n; i0 += L) {
        V2<F> uv;
        const V3<F> rd = cameraDir(cam, coords(i0), R, uv);
        for (int l = 0; l < L && i0 + l < n; ++l)
            dirs[size_t(i0 + l)] = {rd.x[l], rd.y[l], rd.z[l]};
    }
    marchRays<F>(cam.ro, dirs.data(), n, ends.data(), [](const V3<F>& p) { return T::map(p); });
    for (int i0 = 0; i0 < n; i0 += L) {
        const V2<F> fragCoord = coords(i0);
        V2<F> uv;
        const V3<F> rd = cameraDir(cam, fragCoord, R, uv);
        const F t([&](int l) { return ends[size_t(dotOfLane(i0, l, n))].t; });
        const Mask<F> hit = F([&](int l) {
                                return ends[size_t(dotOfLane(i0, l, n))].surface ? 1.0f : 0.0f;
                            }) > 0.0f;
        const V4<F> c = finish(rayColour<T>(cam.ro, rd, t, hit, ctx.channel[0]), fragCoord, R, uv);
        for (int l = 0; l < L && i0 + l < n; ++l)
            fragColor[i0 + l] = {c.x[l], c.y[l], c.z[l], c.w[l]};
    }
}

}  // namespace shadertoy::tunnel_common
