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
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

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
constexpr float kPlateHalf = 0.2f;     // half a plate's thickness, units
constexpr float kPlateInner = 1.425f;  // a plate hexagon's inner radius, units
const vec3 kPlateTint(0.1f, 0.7f, 1.6f);

// Offset from the nearest centre of a hexagonal lattice of period (sqrt 3 s, s).
template <class F>
V2<F> hexFold(const V2<F>& q, float s) {
    return latticeOffset(q, vec2(1.7320508f * s, s));
}

vec2 hexFold(vec2 q, float s) {
    const V2<Dot> e = hexFold(V2<Dot>(q), s);
    return {e.x[0], e.y[0]};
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

// The distance to a plate from a point dz from its plane and off its centre.
template <class F>
F plateAt(const F& dz, const V2<F>& off) {
    return max(dz - kPlateHalf, hex2(off, kPlateInner));
}

float plateSD(vec2 q, float z, float T) {
    const Plate plate = plateOf(T);
    const float dz = std::abs(z - plate.plane);
    if (dz > kRingGap) return kAbsent;
    return plateAt(Dot(dz), V2<Dot>(q - plate.centre))[0];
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

// The nearest of this frame's plates (initPlates) and its glow where one
// comes nearer than below; elsewhere a plate no nearer than below, or
// kAbsent. A plate is measured only in the lanes where it may come nearer
// than both below and the plates so far: its thickness and the circle
// through its corners (with a margin for rounding) bound it from below, and
// where it cannot come nearer, measuring it would change nothing.
template <class F>
F nearestPlate(const V2<F>& q, const F& z, F& glow, const F& below = F(kAbsent)) {
    constexpr float kCorners = kPlateInner / 0.8660254f + 0.001f;  // cos 30 degrees
    glow = 0.0f;
    F nearest(kAbsent);
    for (int i = 0; i < gPlateCount; ++i) {
        const Plate& plate = gPlates[i];
        const F dz = abs(z - plate.plane);
        const F bound = min(nearest, below);
        Mask<F> may = !(dz > kRingGap) && dz - kPlateHalf < bound;
        if (none_of(may)) continue;
        const V2<F> off = q - V2<F>(plate.centre);
        const F reach = bound + kCorners;
        may = may && dot(off, off) < reach * reach;
        if (none_of(may)) continue;
        const F d = plateAt(dz, off);
        const Mask<F> nearer = may && d < nearest;
        where(nearer, nearest) = d;
        where(nearer, glow) = plate.glow;
    }
    return nearest;
}

float platesSD(vec2 q, float z, float& glow) {
    initPlates();
    Dot g;
    const float d = nearestPlate(V2<Dot>(q), Dot(z), g)[0];
    glow = g[0];
    return d;
}

// The point p in the lattice's turned frame.
template <class F>
V2<F> turned(const V3<F>& p) {
    return rotate(p.xy(), 0.04f * _ctx->time + 0.022f * p.z);
}

template <class F>
F map(const V3<F>& p) {
    const V2<F> q = turned(p);
    const F hd = hex2(hexFold(q, kCell), 1.5f);
    const F zz = mod(p.z, kRingGap) - kRingHalf;
    const F rings = sqrt(hd * hd + zz * zz) - 0.15f;
    F glow;
    return min(nearestPlate(q, p.z, glow, rings), rings);
}

template <class F>
V3<F> getNormal(const V3<F>& p) {
    return centralNormal(p, [](const V3<F>& q) { return map(q); });
}

// A plate shines in its own blue; elsewhere the glow hugs the ring lines of
// the untwisted lattice.
template <class F>
V3<F> emission(const V3<F>& p) {
    F g;
    const Mask<F> plate = nearestPlate(turned(p), p.z, g) < 0.032f;
    const V3<F> plateLight = (5.0f * g + 1.2f) * V3<F>(kPlateTint);
    if (all_of(plate)) return plateLight;
    const F zz = mod(p.z, kRingGap) - kRingHalf;
    const F hd = hex2(hexFold(p.xy(), kCell), 1.5f);
    const F a = 1.0f - sqrt(zz * zz + hd * hd) / 0.33f;
    return select(plate, plateLight, 2.6f * cryoGlow(power(max(a, 0.0f), 1.6f)));
}

// What this shader plugs into the shared frame.
struct Tunnel {
    static void prepare() { initPlates(); }
    static constexpr auto getPath = honey_ns::getPath;
    template <class F>
    static F map(const V3<F>& p) {
        return honey_ns::map(p);
    }
    template <class F>
    static V3<F> getNormal(const V3<F>& p) {
        return honey_ns::getNormal(p);
    }
    template <class F>
    static V3<F> emission(const V3<F>& p) {
        return honey_ns::emission(p);
    }
};

// ---- One dot at a time, for the tests ----

float map(vec3 p) {
    initPlates();
    return map(V3<Dot>(p))[0];
}

vec3 getNormal(vec3 p) {
    initPlates();
    const V3<Dot> n = getNormal(V3<Dot>(p));
    return {n.x[0], n.y[0], n.z[0]};
}

vec3 emission(vec3 p) {
    initPlates();
    const V3<Dot> c = emission(V3<Dot>(p));
    return {c.x[0], c.y[0], c.z[0]};
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd, vec2& uv) {
    tunnel_common::cameraRay<getPath>(fragCoord, _ctx->resolution, _ctx->time, ro, rd, uv);
}

vec3 trace(vec3 ro, vec3 rd) {
    initPlates();
    return tunnel_common::trace<Tunnel>(ro, rd, _ctx->channel[0]);
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    shadeRow<Tunnel, Dot>(&fragColor, &fragCoord.x, 1, fragCoord.y, *_ctx);
}

}  // namespace honey_ns

void honey(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    honey_ns::_ctx = &ctx;
    honey_ns::mainImage(fragColor, fragCoord);
}

namespace packed {

void honey(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    honey_ns::_ctx = &ctx;
    tunnel_common::shadeRow<honey_ns::Tunnel, Pack>(fragColor, x, n, y, ctx);
}

}  // namespace packed

}  // namespace shadertoy
