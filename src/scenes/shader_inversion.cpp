// inversion: the camera drifts forward past a row of tumbling crystals, one
// every 11.5 units. Each is a truncated cube filled with a lattice of
// hexagonal rods seen through a sphere inversion, so the rods crowd and shrink
// towards its centre. Cyan light glows in the seams where rods meet and in a
// halo around each core, in rings that run outwards at 1.5 times the beat
// rate; near misses of the march leave a soft cyan haze.
#include <cmath>

#include "scenes/hex_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::mat2;
using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace inversion_ns {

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

// The turn by a: (u, v) becomes (u cos a - v sin a, u sin a + v cos a).
using common::kCyan;
using common::median;
using common::smin;
using common::smoothstep01;

mat2 m2(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return mat2(c, s, -s, c);
}

// Signed distance to a regular hexagon of inner radius r, flat sides up and down.
float hexSD(vec2 q, float r) {
    return common::hex2(q, r);
}

float hexSup(vec2 q) {
    return common::hexSup(q, 0.0f);
}

// A rod of radius r along w with rounded edges, and a collar 0.22 thick of
// radius 1.45 r halfway between two rod crossings.
float beam(vec2 q, float w, float r) {
    const float collar = glm::max(std::abs(glm::fract(w) - 0.5f) - 0.11f, hexSup(q) - 1.45f * r);
    return glm::min(collar, hexSD(q, r - 0.038f) - 0.038f);
}

// The three rod families of a unit lattice whose cube diagonal lies along z.
vec3 beams3(vec3 p) {
    const vec2 xz = m2(kPi / 4.0f) * vec2(p.x, p.z);
    const vec2 yz = m2(kTilt) * vec2(p.y, xz.y);
    const float a = glm::fract(xz.x) - 0.5f, b = glm::fract(yz.x) - 0.5f,
                c = glm::fract(yz.y) - 0.5f;
    return vec3(beam(vec2(a, b), c, 0.1728f), beam(vec2(a, c), b, 0.204f),
                beam(vec2(b, c), a, 0.24f));
}

float lattice(vec3 p) {
    const vec3 d = beams3(p);
    return smin(smin(d.z, d.y, 0.05f), d.x, 0.05f);
}

// Small where two rods meet.
float seam(vec3 p) {
    const vec3 d = beams3(p);
    return median(d.x, d.y, d.z);
}

// A cube of half-size s with its corners cut by the octahedron's planes.
float clipPoly(vec3 p, float s) {
    return common::truncatedCube(p, s);
}

// The lattice in the inverted space p -> 8.8 p / |p|^2, scaled back to a
// distance; inside the inversion radius the space stops shrinking, so the
// centre does not blow up.
float crystal(vec3 p) {
    const float h = clipPoly(p, kSize);
    if (h > 0.3f) return h;
    const float r2 = glm::max(kInnerR2, glm::dot(p, p));
    const vec3 q = kInvert * p / r2;
    return glm::max(h, lattice(q) * r2 / kInvert);
}

// Crystal k, jittered off the z axis by up to 0.35.
vec3 centre(float k) {
    const float a = kTau * glm::fract(43758.547f * std::sin(127.1f * k));
    return vec3(0.35f * std::cos(2.39f * k + a), 0.35f * std::sin(1.73f * k + a), kSpacing * k);
}

// p in the tumbling frame of the nearest crystal.
vec3 toLocal(vec3 p) {
    const float T = _ctx->time;
    const float k = std::floor(p.z / kSpacing + 0.5f);
    vec3 q = p - centre(k);
    const vec2 xz = m2(0.23f * T + 1.7f * k) * vec2(q.x, q.z);
    q.x = xz.x;
    q.z = xz.y;
    const vec2 yz = m2(0.17f * T + 0.9f * k) * vec2(q.y, q.z);
    q.y = yz.x;
    q.z = yz.y;
    return q;
}

float map(vec3 p) {
    return crystal(toLocal(p));
}

vec3 normal(vec3 p, float e) {
    const vec3 dx(e, 0.0f, 0.0f), dy(0.0f, e, 0.0f), dz(0.0f, 0.0f, e);
    return glm::normalize(
        vec3(map(p + dx) - map(p - dx), map(p + dy) - map(p - dy), map(p + dz) - map(p - dz)));
}

vec3 surface(vec3 p, vec3 rd, float t) {
    const float T = _ctx->time;
    const vec3 l = toLocal(p);
    const vec3 n = normal(p, 0.0006f * t + 0.0015f);
    const vec3 L = glm::normalize(vec3(0.35f, 0.7f, -0.6f));
    const vec3 V = -rd;

    const float dif = glm::max(glm::dot(L, n), 0.0f);
    const float s = std::pow(glm::max(glm::dot(glm::reflect(-L, n), V), 0.0f), 42.0f);
    const float fr = std::pow(1.0f - glm::max(glm::dot(V, n), 0.0f), 4.0f);

    const float o = map(p + 0.16f * n) / 0.16f;
    const float occ = o < 0.0f ? 0.3f : (o > 1.0f ? 1.0f : 0.3f + 0.7f * o);

    const vec3 A = (0.9f + 0.1f * std::sin(16.0f * (l.x + l.y + l.z))) * kStone;

    const float u = glm::length(l) / kCoreR;
    const float core = u <= 1.0f ? 0.3f + 2.2f * ((1.0f - u) * (1.0f - u)) : 0.3f;
    // Rings running outwards from the core at 1.5 times the beat rate.
    const float P = 0.55f + 0.45f * std::sin(1.5f * 175.0f * T / 60.0f - 7.0f * glm::length(l));

    // The seams in the same inverted space as the lattice.
    const float r2 = glm::max(kInnerR2, glm::dot(l, l));
    const float edge = 1.0f - glm::smoothstep(0.05f, 0.40f, seam(kInvert * l / r2));
    const float S = edge * edge;

    return (0.62f * dif + 0.045f) * A * occ + 0.32f * s * kSheen + 0.1f * fr * kStone * occ +
           core * P * S * kCyan;
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const vec2 uv((2.0f * fragCoord.x - R.x) / R.y, (2.0f * fragCoord.y - R.y) / R.y);

    // 1.485 = 0.55 * 2.7, 0.1106 = 0.79 * 0.14: a slow Lissajous drift.
    const vec3 ro(2.7f * std::cos(0.14f * T), 1.485f * std::sin(0.1106f * T), 3.2f * T);
    const vec3 f = glm::normalize(vec3(-ro.x, -ro.y, 4.3f));
    const float roll = 0.22f * std::sin(0.13f * T);
    const vec3 r = glm::normalize(glm::cross(vec3(std::sin(roll), std::cos(roll), 0.0f), f));
    const vec3 rd = glm::normalize(f + 0.44f * (uv.x * r + uv.y * glm::cross(f, r)));

    float t = 0.01f, d = 0.0f, g = 0.0f;
    vec3 p = ro;
    for (int i = 0; i < kMaxSteps; ++i) {
        p = ro + t * rd;
        d = map(p);
        if (d < 0.0006f * t + 0.0012f) break;
        if (t > kFar) break;
        g += glm::max(0.03f - d, 0.0f);
        t += 0.85f * d;
    }
    // One test for every way out of the loop: it repeats the stop test at
    // the same t, fails for a ray past the far limit (which failed it just
    // before), and after the last step checks the last distance against the
    // threshold at the advanced t.
    const bool hit = d < 0.0006f * t + 0.0012f;

    vec3 c = hit ? surface(p, rd, t) : vec3(0.0f);
    c += 0.34f * smoothstep01(g / 2.2f) * kCyan;

    // Halos around the cores of the nearest crystal and the next one.
    const float k0 = std::floor(3.2f * T / kSpacing + 0.5f);
    for (float k : {k0, k0 + 1.0f}) {
        const vec3 C = centre(k);
        const float s = glm::dot(C - ro, rd);
        if (s < 0.0f) continue;
        const float D = glm::length(ro + s * rd - C);
        c += 0.62f * std::exp(-1.6f * (D * D)) * std::exp(-0.1f * s) * kCyan;
    }

    const float kick = 1.0f + 0.22f * std::exp(-7.0f * glm::fract(175.0f * T / 60.0f));
    c = c * std::exp(-0.085f * t) * kick;
    fragColor = vec4(glm::pow(glm::clamp(c, 0.0f, 1.0f), vec3(0.4545f)), 1.0f);
}

}  // namespace inversion_ns

void inversion(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    inversion_ns::_ctx = &ctx;
    inversion_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
