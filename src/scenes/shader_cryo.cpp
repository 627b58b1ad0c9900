// cryo: a flight through an endless tunnel of hexagonal walls that twists
// along its length and over time. The walls come every 3.1 units of z with
// gaps of 1.24 between them, rods run along the lattice corners through the
// gaps, and icy light glows halfway between two walls. Lit by one light and
// the environment image on channel 0.
#include <cmath>

#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "scenes/tunnel_common.h"
#include "scenes/tunnel_detail.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace cryo_ns {

using namespace tunnel_common;
using common::hex2;

thread_local const ShaderCtx* _ctx;

constexpr float kCell = 3.2f;           // lattice period, units
constexpr float kWallGap = 3.1f;        // z period of the walls, units
constexpr float kWallHalf = 1.55f;      // half of it
constexpr float kSixth = 1.0471976f;    // 60 degrees
constexpr float kTwelfth = 0.5235988f;  // 30 degrees
constexpr float kCorner = 1.8475208f;   // 1.6 / cos 30 degrees: the cell corners

// Offset from the nearest centre of a hexagonal lattice of period (s, sqrt 3 s).
vec2 hexFold(vec2 q, float s) {
    return latticeOffset(q, vec2(s, 1.7320508f * s));
}

vec3 getPath(float x) {
    const float s = 3.2f * x;
    return vec3(0.62f * std::sin(0.21f * s), 0.62f * std::cos(0.17f * s), s);
}

float map(vec3 p) {
    const vec2 q = vec2(p) * rot(0.04f * _ctx->time + 0.06f * p.z);
    const vec2 e = hexFold(q, kCell);
    const float hd = hex2(e, 1.6f);
    const float walls =
        glm::max(0.62f - std::abs(glm::mod(p.z, kWallGap) - kWallHalf), std::abs(hd) - 0.075f);
    // The nearest of the six corner directions.
    const float theta =
        std::floor((std::atan2(e.y, e.x) - kTwelfth) / kSixth + 0.5f) * kSixth + kTwelfth;
    const float rods = glm::length(e - kCorner * vec2(std::cos(theta), std::sin(theta))) - 0.13f;
    return smin(walls, rods, 0.1f);
}

vec3 getNormal(vec3 p) {
    return centralNormal<map>(p);
}

// Strongest halfway between two walls, where only the rods stand, and only
// near the hexagons' outlines; measured on the untwisted lattice.
vec3 emission(vec3 p) {
    const float zz = glm::mod(p.z, kWallGap) - kWallHalf;
    float g = glm::clamp(std::pow(1.0f - std::abs(zz) / kWallHalf, 9.0f), 0.0f, 1.0f);
    const float a = (hex2(hexFold(vec2(p), kCell), 1.6f) + 0.42f) / 0.3f;
    g = g * glm::smoothstep(0.0f, 1.0f, a);
    return 2.6f * cryoGlow(g);
}

// What this shader plugs into the shared frame.
struct Tunnel {
    static constexpr auto getPath = cryo_ns::getPath;
    static constexpr auto map = cryo_ns::map;
    static constexpr auto getNormal = cryo_ns::getNormal;
    static constexpr auto emission = cryo_ns::emission;
};

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd, vec2& uv) {
    tunnel_common::cameraRay<getPath>(fragCoord, _ctx->resolution, _ctx->time, ro, rd, uv);
}

vec3 trace(vec3 ro, vec3 rd) {
    return tunnel_common::trace<Tunnel>(ro, rd, _ctx->channel[0]);
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    fragColor = image<Tunnel>(fragCoord, *_ctx);
}

}  // namespace cryo_ns

void cryo(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cryo_ns::_ctx = &ctx;
    cryo_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
