// iris: a flat picture of a faint drifting hexagonal grid, a soft glow at the
// centre, and hexagonal rings that open towards the viewer while they turn.
// With music each upcoming note grows one ring that reaches its full size as
// the note sounds, coloured by its pitch, and the latest note flashes; without
// music seven rings bloom on their own timetable in cyan.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "scenes/wire_iris_detail.h"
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

namespace iris_ns {

using namespace lanes;
using common::kCyan;
using common::smoothstep01;

thread_local const ShaderCtx* _ctx;

constexpr float kTau = 6.2831853f;
constexpr float kEntry = 2.7428572f;  // eight beats at 175 per minute, seconds
// 175 / 360: one bloom per six beats, before each ring's own factor.
constexpr float kAutoRate = 0.48611113f;
constexpr int kAutoRings = 7;
constexpr int kNoteGroups = 12;  // params[4k .. 4k+3]: time, pitch, flag, velocity
constexpr int kMusicFlag = 48;
constexpr int kFlash = 52;                    // params[52 .. 55]: age, pitch, flag, velocity
constexpr float kBaseSize = 0.025f;           // a ring's size as it appears, before its jitter
constexpr float kLine = 0.03f;                // a ring's line width, relative to its size
constexpr float kInner = 0.56f;               // the second ring's size, relative
constexpr float kDrift = 0.55f;               // how far a ring's centre wanders, relative
constexpr float kSpin = 0.55f;                // radians per second, either way
const vec3 kCyanCore(0.56f, 0.985f, 1.035f);  // (kCyan + 1) / 2: the white-hot core
const vec3 kGridTint(0.32f, 0.36f, 0.42f);

// Rotation of a row vector by the angle whose cosine and sine are turn:
// (x cos a - y sin a, x sin a + y cos a).
template <class F>
V2<F> rot(const V2<F>& p, vec2 turn) {
    const float c = turn.x, s = turn.y;
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// Two values in [0, 1) from one; the constants are arbitrary.
vec2 hash2(float x) {
    const float a = glm::fract(0.1031f * x), b = glm::fract(0.11369f * x);
    const float s = a * (b + 33.33f) + b * (a + 33.33f);
    return vec2(glm::fract((a + s + b + s) * (a + s)), glm::fract(2.0f * (a + s) * (b + s)));
}

// Signed distance to a regular hexagon of inner radius r, flat sides up and down.
template <class F>
F hexSD(const V2<F>& q, float r) {
    return common::hex2(q, r);
}

// Offset from the nearest centre of a hexagonal lattice of period (sqrt 3 s, s).
template <class F>
V2<F> hexFold(const V2<F>& q, float s) {
    const vec2 r(1.7320508f * s, s);
    const V2<F> a = mod(q, V2<F>(r)) - V2<F>(r * 0.5f);
    const V2<F> b = mod(q - V2<F>(r * 0.5f), V2<F>(r)) - V2<F>(r * 0.5f);
    return select(dot(b, b) > dot(a, a), a, b);
}

vec3 pitchColour(float n) {
    return vec3(0.28f * (1.0f - n) + n, 0.6f * (1.0f - n) + n, 1.0f);
}

// A ring's size, spin, drift and second ring from its two random seeds A and
// B; it has grown through `doublings` doublings of its base size.
Ring placedRing(float A, float B, float doublings, float T) {
    Ring ring;
    ring.size =
        (0.78f + 0.44f * glm::fract(5.13f * A + 2.71f * B)) * kBaseSize * std::exp2(doublings);
    ring.spin = kTau * A + (glm::fract(11.71f * A) < 0.5f ? -kSpin : kSpin) * T;
    ring.turn = vec2(std::cos(ring.spin), std::sin(ring.spin));
    ring.offset = vec2(kDrift * (A - 0.5f) * ring.size, kDrift * (B - 0.5f) * ring.size);
    ring.inner = glm::fract(3.17f * A + 7.31f * B) > 0.5f;
    ring.shimmer = B;
    return ring;
}

bool noteRing(const float* group, float T, Ring& ring) {
    if (!(group[2] >= 0.5f)) return false;
    const float t0 = group[0];
    const float v = 37.1f * t0;
    const float life = kEntry * (0.75f + 0.5f * hash2(v + 11.0f).x);
    const float t = (T - t0) / life + 1.0f;
    // Also false for a time that is not a number.
    if (!(t >= 0.0f && t < 1.0f)) return false;
    const vec2 h = hash2(v);
    ring = placedRing(h.x, h.y, 6.3f * t, T);
    ring.phase = t;
    ring.fade = smoothstep01(t / 0.08f) * smoothstep01((1.0f - t) / 0.04f);
    return true;
}

Ring autoRing(int i, float T) {
    const float fi = float(i);
    float u = T * kAutoRate * (1.1f * glm::fract(0.6180339f * fi) + 0.6f) + fi / 7.0f;
    const vec2 h = hash2(7.0f * std::floor(u) + fi);
    u = glm::fract(u);
    Ring ring = placedRing(h.x, h.y, 7.0f * u, T);
    ring.phase = u;
    ring.fade = smoothstep01(u / 0.08f) * smoothstep01((1.0f - u) / 0.16f);
    return ring;
}

template <class F>
F ringIntensity(const V2<F>& uv, const Ring& ring) {
    const V2<F> q = rot(V2<F>(uv.x - ring.offset.x, uv.y - ring.offset.y), ring.turn);
    F L = abs(hexSD(q, ring.size));
    if (ring.inner) L = min(L, abs(hexSD(q, kInner * ring.size)));
    const F e = kLine * ring.size / (kLine * ring.size + L);
    return e * e;
}

// Six bright lobes around the screen centre that turn with the ring.
template <class F>
F shimmer(const F& theta, float T, const Ring& ring) {
    return 0.58f + 0.42f * sine(6.0f * (theta - ring.spin) - 2.1f * T +
                                kTau * glm::fract(3.93f * ring.shimmer));
}

template <class F>
V3<F> noteRingLight(const V2<F>& uv, const F& theta, float T, const Ring& ring, float pitch) {
    const F e = ringIntensity(uv, ring);
    const vec3 P = pitchColour(pitch);
    return (V3<F>(0.5f * P + 0.5f) * (0.7f * e * e * e) + e * V3<F>(P)) * ring.fade *
           shimmer(theta, T, ring);
}

template <class F>
V3<F> autoRingLight(const V2<F>& uv, const F& theta, float T, const Ring& ring) {
    const F e = ringIntensity(uv, ring);
    return (0.7f * e * e * e * V3<F>(kCyanCore) + e * V3<F>(kCyan)) * ring.fade *
           shimmer(theta, T, ring);
}

vec3 noteFlash(const float* params) {
    if (!(params[kMusicFlag] > 0.5f && params[kFlash + 2] > 0.5f)) return vec3(0.0f);
    const float age = params[kFlash];
    // A note that has not sounded yet would overflow the exponential.
    if (!(age >= 0.0f)) return vec3(0.0f);
    const float w = std::exp(-age / 0.13f);
    return 0.22f * w * pitchColour(params[kFlash + 1]);
}

template <class F>
V3<F> finish(const V3<F>& c, const V2<F>& uv) {
    // The vignette stops at black: past |uv| = 3 (terminals wider than about
    // 2.8 times their height) it would turn negative and light the edges.
    const F d = max(1.0f - 0.11f * dot(uv, uv), 0.0f);
    const V3<F> x = d * c;
    return Each(clamp(x / (x + 1.0f), 0.0f, 1.0f), [](const F& v) { return power(v, 0.4545f); });
}

// The rings a frame draws, with their pitches: the same for every dot, so
// each thread works them out once per frame (time and notes).
struct Rings {
    float time = std::nanf("");
    float params[kFlash];  // the note groups and the music flag they came from
    int count = 0;
    Ring ring[kNoteGroups];
    float pitch[kNoteGroups];
    bool music = false;
};

thread_local Rings tRings;

const Rings& ringsAt(float T, const float* params) {
    Rings& rings = tRings;
    if (std::bit_cast<uint32_t>(rings.time) == std::bit_cast<uint32_t>(T) &&
        std::memcmp(rings.params, params, sizeof rings.params) == 0) {
        return rings;
    }
    rings.time = T;
    std::memcpy(rings.params, params, sizeof rings.params);
    rings.music = params[kMusicFlag] > 0.5f;
    rings.count = 0;
    if (rings.music) {
        for (int k = 0; k < kNoteGroups; ++k) {
            Ring ring;
            if (!noteRing(params + 4 * k, T, ring)) continue;
            rings.pitch[rings.count] = params[4 * k + 1];
            rings.ring[rings.count++] = ring;
        }
    } else {
        for (int i = 0; i < kAutoRings; ++i) rings.ring[rings.count++] = autoRing(i, T);
    }
    return rings;
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const float* params = _ctx->params;
    const V2<F> uv = (2.0f * fragCoord - V2<F>(vec2(R))) / R.y;
    const F theta = arcTan2(uv.y, uv.x);

    const V2<F> f = hexFold(1.55f * uv + V2<F>(T * vec2(0.06f, 0.021f)), 1.0f);
    const F h = 0.008f / (abs(hexSD(f, 0.5f)) + 0.17f);
    V3<F> c = 0.3f * h * V3<F>(kGridTint);

    const Rings& rings = ringsAt(T, params);
    for (int k = 0; k < rings.count; ++k) {
        if (rings.music)
            c += noteRingLight(uv, theta, T, rings.ring[k], rings.pitch[k]);
        else
            c += autoRingLight(uv, theta, T, rings.ring[k]);
    }

    const float beat = 1.0f + 0.26f * std::exp(-7.0f * glm::fract(175.0f * T / 60.0f));
    c = (c + 0.02f / (length(uv) + 0.07f) * 0.34f * V3<F>(kCyan)) * beat;
    c += V3<F>(noteFlash(params));
    fragColor = V4<F>(finish(c, uv), F(1.0f));
}

// ---- The plain float forms, for the tests ----

float hexSD(vec2 q, float r) {
    return common::hex2(q, r);
}

vec2 hexFold(vec2 q, float s) {
    const V2<Dot> f = hexFold(V2<Dot>(q), s);
    return vec2(f.x[0], f.y[0]);
}

float ringIntensity(vec2 uv, const Ring& ring) {
    return ringIntensity(V2<Dot>(uv), ring)[0];
}

vec3 noteRingLight(vec2 uv, float theta, float T, const Ring& ring, float pitch) {
    const V3<Dot> c = noteRingLight(V2<Dot>(uv), Dot(theta), T, ring, pitch);
    return vec3(c.x[0], c.y[0], c.z[0]);
}

vec3 autoRingLight(vec2 uv, float theta, float T, const Ring& ring) {
    const V3<Dot> c = autoRingLight(V2<Dot>(uv), Dot(theta), T, ring);
    return vec3(c.x[0], c.y[0], c.z[0]);
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace iris_ns

void iris(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    iris_ns::_ctx = &ctx;
    lanes::ShadeDot<iris_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void iris(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    iris_ns::_ctx = &ctx;
    lanes::ShadeRow<iris_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
