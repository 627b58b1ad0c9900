// wire: a rotating icosahedron drawn flat, as glowing dots at its twelve
// vertices and a flickering random choice of its edges. The vertices are
// rotated and projected again for every dot; the colour falls off with the
// distance to the nearest dot or drawn edge.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "scenes/shaders.h"
#include "scenes/wire_iris_detail.h"
#include "shader/lanes.h"

namespace shadertoy {

using glm::mat2;
using glm::uvec3;
using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V4;

namespace wire_ns {

using namespace lanes;

// Half an edge, and that times the golden ratio: the icosahedron with
// vertices on the three golden rectangles, edges 0.9106 long.
constexpr float kA = 0.4553f;
constexpr float kB = 0.7366909f;

constexpr vec3 _init[12] = {
    {0, kA, kB},  {0, -kA, kB},  {0, kA, -kB}, {0, -kA, -kB}, {kA, kB, 0},  {-kA, kB, 0},
    {kA, -kB, 0}, {-kA, -kB, 0}, {kB, 0, kA},  {kB, 0, -kA},  {-kB, 0, kA}, {-kB, 0, -kA},
};

thread_local const ShaderCtx* _ctx;
thread_local vec3 points[12] = {_init[0], _init[1], _init[2], _init[3], _init[4],  _init[5],
                                _init[6], _init[7], _init[8], _init[9], _init[10], _init[11]};

constexpr float kFlicker = 64.0f;             // edge choices per second
constexpr int kEdgeTries = 32;                // random vertex pairs per choice
constexpr float kStopChance = 0.05f;          // chance that a choice ends after each pair
constexpr float kEdgeSq = 1.1025f;            // 1.05^2: between an edge (0.9106) and the
                                              // next-nearest vertex distance (1.473)
constexpr float kHashScale = 2.3283064e-10f;  // 1 / 2^32
constexpr uint32_t kHashPrime = 1111111111u;
constexpr float kEyeDistance = 2.0f;  // the shape's centre in front of the eye
constexpr float kDotSize = 1.1f;      // a dot's radius is 1.1 / e^(2 z)
constexpr float kGlow = 0.01f;        // the distance at which the glow halves, times g

void _resetGlobals() {
    for (int k = 0; k < 12; ++k) points[k] = _init[k];
}

// Rotation of a row vector: (x cos a - y sin a, x sin a + y cos a).
mat2 rot(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return mat2(c, s, -s, c);
}

// Distance from p to the segment a-b; a segment of zero length is its point.
template <class F>
F sdSegment(const V2<F>& p, vec2 a, vec2 b) {
    const V2<F> pa = p - V2<F>(a);
    const vec2 ba = b - a;
    const float bb = glm::dot(ba, ba);
    const F h = bb > 0.0f ? clamp(dot(pa, V2<F>(ba)) / bb, 0.0f, 1.0f) : F(0.0f);
    return length(pa - V2<F>(ba) * h);
}

// Three rounds of multiply and mix on the floats' bit patterns, modulo 2^32.
vec3 hash3d(vec3 p) {
    uvec3 q(std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
            std::bit_cast<uint32_t>(p.z));
    for (int round = 0; round < 3; ++round) {
        q += ((q >> 16u) ^ uvec3(q.y, q.z, q.x)) * kHashPrime;
    }
    return vec3(q) * kHashScale;
}

// Beats at 175 per minute; a pulse is two beats.
float beatCount(float time) {
    return 175.0f * time / 60.0f;
}

float pulseCount(float time) {
    return beatCount(time) * 0.5f;
}

// A jump of three radians at each pulse that settles back: one radian per
// pulse overall.
float pulseAngle(float c) {
    return std::floor(c) + 3.0f * std::exp(-3.0f * glm::fract(c));
}

// h rounds up to exactly 1 for the top 128 hash values; those pick vertex 11.
int vertexIndex(float h) {
    return h > 0.999999f ? 11 : int(std::floor(12.0f * h));
}

Edge edgePair(float time, int s) {
    const float m = std::floor(kFlicker * time + float(s));
    const vec3 h = hash3d(vec3(m, 4294967296.0f, 1.1111112e9f));
    return {vertexIndex(h.x), vertexIndex(h.y), h.z < kStopChance};
}

// What a frame draws, the same for every dot: the vertices turned and
// pushed in front of the eye, their projections and dot sizes, and the
// edges the flicker picked, projected. Every dot of a frame would work it
// out alike, so each thread keeps the last frame's.
struct Shape {
    float time = std::nanf("");
    vec3 turned[12];
    vec2 projected[12];  // a vertex's dot lies where uv = -projected
    float radius[12];
    int edges = 0;
    vec2 from[kEdgeTries], to[kEdgeTries];  // projected, in the order drawn
};

thread_local Shape tShape;

const Shape& shapeAt(float T) {
    Shape& shape = tShape;
    if (shape.time == T) return shape;
    shape.time = T;
    _resetGlobals();
    const float A = pulseAngle(pulseCount(T));
    const mat2 spinY = rot(A), spinZ = rot(A / 2.0f);
    for (int k = 0; k < 12; ++k) {
        vec3& p = points[k];
        const vec2 xz = spinY * vec2(p.x, p.z);
        p.x = xz.x;
        p.z = xz.y;
        const vec2 xy = spinZ * vec2(p.x, p.y);
        p.x = xy.x;
        p.y = xy.y;
        p.z += kEyeDistance;
        shape.turned[k] = p;
        shape.projected[k] = vec2(p.x / p.z, p.y / p.z);
        shape.radius[k] = kDotSize / std::exp(2.0f * p.z);
    }
    shape.edges = 0;
    for (int s = 1; s <= kEdgeTries; ++s) {
        const Edge e = edgePair(T, s);
        const vec3 a = points[e.i], b = points[e.j];
        const vec3 ab = a - b;
        if (glm::dot(ab, ab) < kEdgeSq) {
            shape.from[shape.edges] = vec2(a.x / a.z, a.y / a.z);
            shape.to[shape.edges] = vec2(b.x / b.z, b.y / b.z);
            ++shape.edges;
        }
        if (e.last) break;
    }
    return shape;
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const V2<F> uv = (fragCoord - V2<F>(0.5f * vec2(R))) / R.y;
    const Shape& shape = shapeAt(T);
    // The call leaves the vertices turned, as if it had turned them itself.
    std::copy(shape.turned, shape.turned + 12, points);

    F d(100.0f);
    for (int k = 0; k < 12; ++k)
        d = min(d, length(uv + V2<F>(shape.projected[k])) - shape.radius[k]);
    for (int e = 0; e < shape.edges; ++e) d = min(d, sdSegment(-uv, shape.from[e], shape.to[e]));

    const float g = std::exp(-5.0f * glm::fract(beatCount(T)));
    const F o = kGlow * g / (kGlow * g + d);
    const F w = 0.62f * o * o * o;
    fragColor = V4<F>(max(0.12f * o + w, 0.0f), max(0.97f * o + w, 0.0f), max(1.07f * o + w, 0.0f),
                      F(1.0f));
}

float sdSegment(vec2 p, vec2 a, vec2 b) {
    return sdSegment(V2<Dot>(p), a, b)[0];
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace wire_ns

void wire(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    wire_ns::_ctx = &ctx;
    lanes::ShadeDot<wire_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void wire(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    wire_ns::_ctx = &ctx;
    lanes::ShadeRow<wire_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
