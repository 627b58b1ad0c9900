// conduit: a flight down a winding hexagonal tube, one unit of z per pulse.
// Every unit-long cell of the tube holds a small sphere of light that jumps
// to a new place around the wall at each pulse; the spheres light the walls,
// glow along the rays that pass them, and brighten the hexagon's corner
// lines. Some pulses mirror or fold the picture, three pulses in four widen
// the view, and the tone curve changes every eight pulses.
#include <bit>
#include <cmath>
#include <cstdint>

#include "scenes/conduit_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::uvec3;
using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace conduit_ns {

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

vec3 lightCol() {
    const float* p = _ctx->params;
    return p[3] > 0.5f ? vec3(p[0], p[1], p[2]) : kDefaultLight;
}

vec3 pcg3df(vec3 v) {
    uvec3 u(std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
            std::bit_cast<uint32_t>(v.z));
    u = u * 1664525u + 1013904223u;
    u.x += u.y * u.z;
    u.y += u.z * u.x;
    u.z += u.x * u.y;
    u ^= u >> 16u;
    u.x += u.y * u.z;
    u.y += u.z * u.x;
    u.z += u.x * u.y;
    // 2^-32 is a power of two, so only the conversion to float rounds.
    constexpr float kInv32 = 1.0f / 4294967296.0f;
    return vec3(float(u.x) * kInv32, float(u.y) * kInv32, float(u.z) * kInv32);
}

// Turns v anticlockwise by a radians.
vec2 rot(vec2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

Field map(vec3 p) {
    const float T = _ctx->time;
    const float k = std::floor(T * 87.5f / 60.0f);
    const vec3 h = pcg3df(vec3(std::floor(p.z) - 0.5f, k, 0.0f));
    const float lz = glm::fract(p.z) - 0.5f;

    const float m = (std::abs(hex2(vec2(p.x, p.y), kTubeRadius)) - 0.1f) * 0.5f;

    // The sphere sits in the middle of its cell (local z 0) and wobbles a
    // little around the tube within a pulse.
    const float theta = 2.0f * kPi * h.x + 0.35f * std::sin(kPi * h.z + 2.0f * T);
    const vec3 c(kOrbitRadius * std::cos(theta), kOrbitRadius * std::sin(theta), 0.0f);
    const vec3 toSphere(c.x - p.x, c.y - p.y, c.z - lz);
    const float a = glm::length(toSphere);
    const vec3 s = toSphere / a;
    const float f = 2.2f / (a * a * a);

    const float H = a - kSphereRadius;
    if (m > H) return {0.45f * H, s, f, true};
    return {m, s, f, false};
}

vec3 getNormal(vec3 p) {
    constexpr float e = 1e-4f;
    const vec3 dx(e, 0.0f, 0.0f), dy(0.0f, e, 0.0f), dz(0.0f, 0.0f, e);
    return glm::normalize(vec3(map(p + dx).d - map(p - dx).d, map(p + dy).d - map(p - dy).d,
                               map(p + dz).d - map(p - dz).d));
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const float B = T * 87.5f / 60.0f;
    const float b = std::floor(B);
    vec2 uv = (2.0f * fragCoord - vec2(R.x, R.y)) / glm::min(R.x, R.y);

    const float j = glm::mod(b, 8.0f);
    if (j == 0.0f) {
        uv.x = std::abs(uv.x);
    } else if (j == 4.0f) {
        // a is measured clockwise from +y, so whole anticlockwise quarter
        // turns bring every quadrant onto the one around +y.
        const float a = std::atan2(uv.x, uv.y);
        uv = rot(uv, std::floor((a + kPi / 4.0f) / (kPi / 2.0f)) * (kPi / 2.0f));
    }

    const vec3 ro(1.5f * std::sin(B / 8.0f), 3.0f * std::sin(B / 5.0f) - 0.25f, 1.0f - B);
    const vec3 forward =
        glm::mod(b, 4.0f) == 0.0f ? vec3(0.0f, 0.0f, -1.0f) : vec3(0.0f, 0.0f, -0.6f);
    const vec3 right(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    const vec3 rd = glm::normalize(uv.x * right + uv.y * up + forward);

    const vec3 L = lightCol();
    float t = 0.0f, g = 0.0f;
    bool hit = false;
    vec3 p(0.0f);
    Field F{};
    for (int i = 0; i < kMaxSteps; ++i) {
        const float z = ro.z + t * rd.z;
        // The tube winds like the camera's own path, and rolls more with
        // distance.
        const float x = ro.x + t * rd.x + 1.5f * std::sin(z / 8.0f);
        const float y = ro.y + t * rd.y + 3.0f * std::sin(z / 5.0f);
        const vec2 xy = rot(vec2(x, y), 0.15f * t * std::sin(B / 3.0f));
        p = vec3(xy.x, xy.y, z);
        F = map(p);
        if (std::abs(F.d) < kHit) {
            hit = true;
            break;
        }
        if (F.sphere) g += 0.03f / std::abs(F.d);
        t += F.d;
    }

    vec3 colour(0.0f);
    if (hit) {
        const vec3 n = getNormal(p);
        const float u = glm::clamp(std::pow(glm::max(glm::dot(n, F.s), 0.0f), 5.0f), 0.0f, 1.0f);
        colour = u * F.f * L + kAmbient;

        // Lines along the hexagon's corners: the angle around the axis,
        // folded so that 0 is a corner and each sector spans pi / 3.
        const float angle = std::atan2(p.y, p.x);
        const float phi =
            std::abs(glm::mod(angle + kPi / 6.0f, kPi / 3.0f) - kPi / 6.0f) / kEdgeWidth;
        const float w = glm::clamp(phi, 0.0f, 1.0f);
        const float e = 1.0f - w * w * (3.0f - 2.0f * w);
        const float q = glm::clamp(F.f, 0.0f, 1.0f) * 0.65f + 0.025f;
        colour += L * e * q;
    }

    colour = colour * std::exp(-0.16f * t);
    colour = glm::pow(colour, vec3(0.4545f));
    colour += glm::min(0.005f * g, 0.45f) * L;
    colour = glm::pow(colour, glm::mod(b, 16.0f) < 8.0f ? kCurveEven : kCurveOdd);
    colour += 0.016f * pcg3df(vec3(uv.x, uv.y, T)).x;
    fragColor = vec4(colour, 1.0f);
}

}  // namespace conduit_ns

void conduit(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    conduit_ns::_ctx = &ctx;
    conduit_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
