// honey: a hopping flight through a tunnel of thin hexagonal rings, one ring
// per 2.6 units along z on every cell outline of a slowly turning hexagonal
// lattice. The camera stays in one cell for most of a ring gap and then hops
// to the next cell of a wandering walk. With music, every note of the last
// 3.6 seconds puts a glowing hexagonal plate into the cell about three rings
// ahead of where the camera was when it sounded.
//
// params[4k .. 4k+3], k = 0..5: a note's time (seconds), pitch, flag (>= 0.5:
// present) and velocity; params[24] >= 0.5 when the music is loaded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "scenes/tunnel_common.h"
#include "scenes/tunnel_detail.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace honey_ns {

using namespace tunnel_common;
using common::hex2;

thread_local const ShaderCtx* _ctx;

constexpr float kCell = 3.0f;      // lattice period, units
constexpr float kRingGap = 2.6f;   // z period of the rings, units
constexpr float kRingHalf = 1.3f;  // half of it
constexpr int kNotes = 6;
constexpr int kMusicFlag = 24;
constexpr float kNoteLife = 3.6f;  // seconds a plate stays
constexpr float kAbsent = 100000.0f;
const vec3 kPlateTint(0.1f, 0.7f, 1.6f);

// Offset from the nearest centre of a hexagonal lattice of period (sqrt 3 s, s).
vec2 hexFold(vec2 q, float s) {
    return latticeOffset(q, vec2(1.7320508f * s, s));
}

// The cell the path visits in segment k: a wandering point snapped to the
// centre of its hexagon.
vec2 cellCentre(float k) {
    const vec2 P((2.2f * std::sin(0.7f * k) + 1.6f * std::sin(0.23f * k)) * 3.0f,
                 (2.2f * std::cos(0.51f * k) + 1.6f * std::cos(0.31f * k)) * 3.0f);
    return P - hexFold(P, kCell);
}

vec3 getPath(float x) {
    const float s = 30.0f * x;
    const float a = std::floor(s / kRingGap);
    // The hop to the next cell takes the last 45 % of each segment.
    const float h = glm::smoothstep(0.0f, 1.0f, (s / kRingGap - a - 0.55f) / 0.4f);
    const vec2 c = glm::mix(cellCentre(a), cellCentre(a + 1.0f), h);
    return vec3(c * rot(-(0.04f * _ctx->time + 0.022f * s)), s);
}

// A note's plate: a hexagon filling one cell of the turned lattice, 0.2
// units thick, in the ring plane about three cells ahead of where the
// camera was when the note sounded.
struct Plate {
    float plane;  // z of its ring plane
    vec2 centre;  // its cell's centre in the turned lattice
    float glow;
};

Plate plateOf(float T) {
    Plate plate;
    plate.plane = (std::floor(1.5f * T / kRingGap) + 3.5f) * kRingGap;
    const vec3 from = getPath(0.05f * T);
    vec3 dir = glm::normalize(getPath(0.05f * T + 0.5f) - from);
    dir.z = glm::max(dir.z, 0.001f);
    const vec3 ahead = from + dir * ((plate.plane - from.z) / dir.z);
    const vec2 w = vec2(ahead) * rot(0.022f * plate.plane + 0.04f * T);
    plate.centre = w - hexFold(w, kCell);
    plate.glow = std::exp(-(_ctx->time - T) / 0.9f);
    return plate;
}

float plateDistance(const Plate& plate, vec2 q, float z) {
    if (std::abs(z - plate.plane) > kRingGap) return kAbsent;
    return glm::max(std::abs(z - plate.plane) - 0.2f, hex2(q - plate.centre, 1.425f));
}

float plateSD(vec2 q, float z, float T) {
    return plateDistance(plateOf(T), q, z);
}

// The live notes' plates depend only on the frame's time and notes, not on
// the point: each render thread works them out once per frame.
constexpr int kPlateKey = kMusicFlag + 2;  // the time and params[0..24]
thread_local float gPlateKey[kPlateKey] = {std::numeric_limits<float>::quiet_NaN()};
thread_local Plate gPlates[kNotes];
thread_local int gPlateCount = 0;

void initPlates() {
    const float* params = _ctx->params;
    float key[kPlateKey];
    key[0] = _ctx->time;
    std::copy(params, params + kMusicFlag + 1, key + 1);
    if (std::memcmp(key, gPlateKey, sizeof key) == 0) return;
    std::memcpy(gPlateKey, key, sizeof key);
    gPlateCount = 0;
    if (params[kMusicFlag] < 0.5f) return;
    for (int k = 0; k < kNotes; ++k) {
        if (params[4 * k + 2] < 0.5f) continue;
        const float T = params[4 * k];
        const float age = _ctx->time - T;
        if (!(age >= 0.0f && age <= kNoteLife)) continue;
        gPlates[gPlateCount++] = plateOf(T);
    }
}

float platesSD(vec2 q, float z, float& glow) {
    initPlates();
    glow = 0.0f;
    float nearest = kAbsent;
    for (int i = 0; i < gPlateCount; ++i) {
        const float d = plateDistance(gPlates[i], q, z);
        if (d < nearest) {
            nearest = d;
            glow = gPlates[i].glow;
        }
    }
    return nearest;
}

// The point p in the lattice's turned frame.
vec2 turned(vec3 p) {
    return vec2(p) * rot(0.04f * _ctx->time + 0.022f * p.z);
}

float map(vec3 p) {
    const vec2 q = turned(p);
    const float hd = hex2(hexFold(q, kCell), 1.5f);
    const float zz = glm::mod(p.z, kRingGap) - kRingHalf;
    const float rings = std::sqrt(hd * hd + zz * zz) - 0.15f;
    float glow;
    return glm::min(platesSD(q, p.z, glow), rings);
}

vec3 getNormal(vec3 p) {
    return centralNormal<map>(p);
}

// A plate shines in its own blue; elsewhere the glow hugs the ring lines of
// the untwisted lattice.
vec3 emission(vec3 p) {
    float g;
    if (platesSD(turned(p), p.z, g) < 0.032f) return (5.0f * g + 1.2f) * kPlateTint;
    const float zz = glm::mod(p.z, kRingGap) - kRingHalf;
    const float hd = hex2(hexFold(vec2(p), kCell), 1.5f);
    const float a = 1.0f - std::sqrt(zz * zz + hd * hd) / 0.33f;
    return 2.6f * cryoGlow(std::pow(glm::max(a, 0.0f), 1.6f));
}

// What this shader plugs into the shared frame.
struct Tunnel {
    static constexpr auto getPath = honey_ns::getPath;
    static constexpr auto map = honey_ns::map;
    static constexpr auto getNormal = honey_ns::getNormal;
    static constexpr auto emission = honey_ns::emission;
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

}  // namespace honey_ns

void honey(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    honey_ns::_ctx = &ctx;
    honey_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
