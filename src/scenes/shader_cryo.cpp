// cryo: a flight through an endless tunnel of hexagonal walls that twists
// along its length and over time. The walls come every 3.1 units of z with
// gaps of 1.24 between them, rods run along the lattice corners through the
// gaps, and icy light glows halfway between two walls. Lit by one light and
// the environment image on channel 0.
#include <array>
#include <cmath>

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
template <class F>
V2<F> hexFold(const V2<F>& q, float s) {
    return latticeOffset(q, vec2(s, 1.7320508f * s));
}

vec3 getPath(float x) {
    const float s = 3.2f * x;
    return vec3(0.62f * std::sin(0.21f * s), 0.62f * std::cos(0.17f * s), s);
}

// The direction (cos theta, sin theta) of theta = 60 k + 30 degrees for a
// whole k in [-3, 3], the range of the nearest corner's k below.
glm::vec2 cornerAt(float k) {
    const float theta = k * kSixth + kTwelfth;
    return {std::cos(theta), std::sin(theta)};
}

const std::array<glm::vec2, 7> kCornerDirs = {cornerAt(-3.0f), cornerAt(-2.0f), cornerAt(-1.0f),
                                              cornerAt(0.0f),  cornerAt(1.0f),  cornerAt(2.0f),
                                              cornerAt(3.0f)};

// A pack looks the direction up among the plain form's own values.
template <class F>
V2<F> cornerDir(const F& k) {
    if constexpr (std::is_same_v<F, Dot>) {
        return V2<F>(cornerAt(k[0]));
    } else {
        V2<F> d(kCornerDirs[0]);
        for (int i = 1; i < 7; ++i) where(k == float(i - 3), d) = V2<F>(kCornerDirs[size_t(i)]);
        return d;
    }
}

// The k of the corner nearest to e, floor((atan2(e.y, e.x) - 30 degrees) /
// 60 degrees + 0.5): the 60-degree sector e lies in, counted from the x axis.
// A pack finds the sector by comparing |e.y| with tan 60 degrees e.x; the two
// ways part only on the sectors' edges, where two corners are equally near.
template <class F>
F cornerIndex(const V2<F>& e) {
    if constexpr (std::is_same_v<F, Dot>) {
        return floor((atan2(e.y, e.x) - kTwelfth) / kSixth + 0.5f);
    } else {
        const F ay = abs(e.y), sx = 1.7320508f * e.x;
        F j(1.0f);  // from the x axis: 0 up to 60 degrees, 1 to 120, 2 beyond
        where(ay < sx, j) = 0.0f;
        where(ay < -sx, j) = 2.0f;
        return select(e.y >= 0.0f, j, -1.0f - j);
    }
}

template <class F>
F map(const V3<F>& p) {
    const V2<F> q = rotate(p.xy(), 0.04f * _ctx->time + 0.06f * p.z);
    const V2<F> e = hexFold(q, kCell);
    const F hd = hex2(e, 1.6f);
    const F walls = max(0.62f - abs(mod(p.z, kWallGap) - kWallHalf), abs(hd) - 0.075f);
    // The nearest of the six corner directions.
    const F rods = length(e - kCorner * cornerDir(cornerIndex(e))) - 0.13f;
    return smin(walls, rods, 0.1f);
}

template <class F>
V3<F> getNormal(const V3<F>& p) {
    return centralNormal(p, [](const V3<F>& q) { return map(q); });
}

// Strongest halfway between two walls, where only the rods stand, and only
// near the hexagons' outlines; measured on the untwisted lattice.
template <class F>
V3<F> emission(const V3<F>& p) {
    const F zz = mod(p.z, kWallGap) - kWallHalf;
    F g = clamp(power(1.0f - abs(zz) / kWallHalf, 9.0f), 0.0f, 1.0f);
    const F a = (hex2(hexFold(p.xy(), kCell), 1.6f) + 0.42f) / 0.3f;
    g = g * smoothstep(0.0f, 1.0f, a);
    return 2.6f * cryoGlow(g);
}

// What this shader plugs into the shared frame.
struct Tunnel {
    static void prepare() {}
    static constexpr auto getPath = cryo_ns::getPath;
    template <class F>
    static F map(const V3<F>& p) {
        return cryo_ns::map(p);
    }
    template <class F>
    static V3<F> getNormal(const V3<F>& p) {
        return cryo_ns::getNormal(p);
    }
    template <class F>
    static V3<F> emission(const V3<F>& p) {
        return cryo_ns::emission(p);
    }
};

// ---- One dot at a time, for the tests ----

vec2 hexFold(vec2 q, float s) {
    const V2<Dot> e = hexFold(V2<Dot>(q), s);
    return {e.x[0], e.y[0]};
}

float map(vec3 p) {
    return map(V3<Dot>(p))[0];
}

vec3 getNormal(vec3 p) {
    const V3<Dot> n = getNormal(V3<Dot>(p));
    return {n.x[0], n.y[0], n.z[0]};
}

vec3 emission(vec3 p) {
    const V3<Dot> c = emission(V3<Dot>(p));
    return {c.x[0], c.y[0], c.z[0]};
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd, vec2& uv) {
    tunnel_common::cameraRay<getPath>(fragCoord, _ctx->resolution, _ctx->time, ro, rd, uv);
}

vec3 trace(vec3 ro, vec3 rd) {
    return tunnel_common::trace<Tunnel>(ro, rd, _ctx->channel[0]);
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    shadeRow<Tunnel, Dot>(&fragColor, &fragCoord.x, 1, fragCoord.y, *_ctx);
}

}  // namespace cryo_ns

void cryo(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cryo_ns::_ctx = &ctx;
    cryo_ns::mainImage(fragColor, fragCoord);
}

namespace packed {

void cryo(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    cryo_ns::_ctx = &ctx;
    tunnel_common::shadeRow<cryo_ns::Tunnel, Pack>(fragColor, x, n, y, ctx);
}

}  // namespace packed

}  // namespace shadertoy
