// hexlat: the viewer floats inside an endless, slowly turning lattice of
// hexagonal beams drilled by a fine grid of hexagonal bores, while six jointed
// arms of rounded hexagonal prisms wave around the view axis. Dark physically
// shaded surfaces; a cyan-to-white band of light along the depth axis is
// gathered as glow along every ray. The camera target jumps once per bar and
// every bar starts with a brightness kick.
#include <cmath>

#include "scenes/hex_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace hexlat_ns {

using common::hexSup;

thread_local const ShaderCtx* _ctx;
thread_local float foldKey = -1e30f;
thread_local vec4 gFold[4];
thread_local vec3 gOff[4];
thread_local float gBore;

constexpr float kPi = 3.14159265f;
constexpr float kSector = 1.0471976f;      // pi / 3: six sectors around the z axis
constexpr float kHalfSector = 0.5235988f;  // pi / 6
constexpr float kRoughness = 0.42f;
constexpr int kMaxSteps = 64;
constexpr float kFar = 100.0f;
const vec3 kGrey(0.2f, 0.215f, 0.245f);        // specular reflectance at normal incidence
const vec3 kInk(0.03f, 0.033f, 0.038f);        // diffuse albedo
const vec3 kMiss(0.0165f, 0.01815f, 0.0209f);  // the surface of an escaped ray
const vec3 kBandWhite(0.72f, 1.0f, 1.06f);

// The turn whose cosine is c and sine s: (x c - y s, x s + y c).
vec2 rotcs(vec2 v, float c, float s) {
    return vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

vec2 rot(vec2 v, float a) {
    return rotcs(v, std::cos(a), std::sin(a));
}

// Two values in [0, 1) from one; the constants are arbitrary.
vec2 hash2(float x) {
    const float a = glm::fract(0.1031f * x), b = glm::fract(0.11369f * x);
    const float s = a * (b + 33.33f) + b * (a + 33.33f);
    const float A = a + s, B = b + s;
    return vec2(glm::fract((A + B) * A), glm::fract(2.0f * A * B));
}

float mod(float x, float P) {
    return x - P * std::floor(x / P);
}

// Turns v into the sixth of the plane that straddles +y; the angle is
// measured from +y towards +x.
vec2 pmod(vec2 v) {
    const float phi = std::atan2(v.x, v.y);
    const float a = kSector * std::floor((kHalfSector - phi) / kSector);
    const float c = std::cos(a), s = std::sin(a);
    return vec2(c * v.x + s * v.y, -s * v.x + c * v.y);
}

// A hexagonal prism along z.
float hexPrism(vec3 q, float radius, float halfLength) {
    return glm::max(std::abs(q.z) - halfLength, hexSup(vec2(q.x, q.y), radius));
}

// Polynomial smooth minimum.
float opSmooth(float a, float b, float k) {
    return common::smin(a, b, k);
}

// Smoothly removes a from b.
float opSmoothSub(float a, float b, float k) {
    const float h = glm::clamp(0.5f - 0.5f * (b + a) / k, 0.0f, 1.0f);
    return glm::mix(b, -a, h) + k * h * (1.0f - h);
}

vec3 schlick(vec3 F0, float cosTheta) {
    return F0 + (1.0f - F0) * std::pow(1.0f - cosTheta, 5.0f);
}

// Both scatter factors are f; n.L and n.V cancel out of it.
vec3 diffuseDisney([[maybe_unused]] vec3 n, vec3 V, vec3 L, vec3 albedo, float r) {
    const vec3 H = glm::normalize(V + L);
    const float LH = glm::clamp(glm::dot(L, H), 0.0f, 1.0f);
    const float f = 0.5f + 2.0f * r * (LH * LH);
    return albedo * f * f / kPi;
}

vec3 specularCookTorrance(vec3 n, vec3 V, vec3 L, vec3 F0, float r) {
    const vec3 H = glm::normalize(V + L);
    const float NL = glm::clamp(glm::dot(n, L), 0.0f, 1.0f);
    const float NV = glm::clamp(glm::dot(n, V), 0.0f, 1.0f);
    const float NH = glm::clamp(glm::dot(n, H), 0.0f, 1.0f);
    const float NH2 = NH * NH;
    const float a2 = std::pow(r, 4.0f);
    const float x = (a2 - 1.0f) * NH2 + 1.0f;
    const float D = a2 / (kPi * (x * x));
    const float k = 0.5f * a2 + 1e-4f;
    const float G = NL / (NL * (1.0f - k) + k) * (NV / (NV * (1.0f - k) + k));
    const vec3 F = schlick(F0, glm::clamp(glm::dot(V, H), 0.0f, 1.0f));
    return F * D * G / (4.0f * NL * NV + 1e-4f);
}

void initFold() {
    const float T = _ctx->time;
    if (foldKey == T) return;
    foldKey = T;
    for (int i = 0; i < 4; ++i) {
        const float fi = float(i);
        const float theta = 0.4f + 0.22f * fi - 0.55f * T;
        const float lift = 0.18f + 0.09f * std::sin(0.7f * T + fi);
        gFold[i] = vec4(std::cos(theta), std::sin(theta), lift, 0.0f);
        gOff[i] = vec3(0.0f, 0.22f * std::sin(0.6f * T + 10.0f * fi),
                       0.22f * std::cos(0.5f * T + 20.0f * fi));
    }
    gBore = 0.2f + 0.035f * std::sin(3.0f * T);
}

float map(vec3 p) {
    const float T = _ctx->time;

    // Beams of radius 0.72 along all three axes, one cell per 6 units.
    const vec2 XY = rot(vec2(p.x, p.y), 0.12f * p.z - 0.05f * T);
    const float Z = p.z - 6.0f * T;
    const float x = mod(XY.x, 6.0f) - 3.0f, y = mod(XY.y, 6.0f) - 3.0f, z = mod(Z, 6.0f) - 3.0f;
    float L = 1e6f;
    L = opSmooth(L, hexSup(vec2(y, z), 0.72f), 0.22f);
    L = opSmooth(L, hexSup(vec2(z, x), 0.72f), 0.22f);
    L = opSmooth(L, hexSup(vec2(x, y), 0.72f), 0.22f);

    L += 0.05f * (std::sin(2.2f * T + p.x) + std::cos(1.4f * T + p.y) + std::sin(p.z - 4.0f * T));

    // Bores along all three axes, one cell per 1.05 units.
    const float Zb = p.z - 1.6f * T;
    const vec2 XYb = rot(vec2(p.x, p.y), 0.08f * Zb - 0.16f * T);
    const float xb = mod(XYb.x, 1.05f) - 0.525f, yb = mod(XYb.y, 1.05f) - 0.525f,
                zb = mod(Zb, 1.05f) - 0.525f;
    L = opSmoothSub(hexSup(vec2(yb, zb), gBore), L, 0.18f);
    L = opSmoothSub(hexSup(vec2(zb, xb), gBore), L, 0.18f);
    L = opSmoothSub(hexSup(vec2(xb, yb), gBore), L, 0.18f);

    // One arm, seen in every sixth of the turn: four segments, each in the
    // frame of the one before.
    const vec2 u = pmod(XY);
    vec3 q(u.x, u.y - 0.95f, Z);
    for (int i = 0; i < 4; ++i) {
        const vec4 fold = gFold[i];
        const vec2 xz = rotcs(vec2(q.x, q.z), fold.x, fold.y);
        q = vec3(xz.x, q.y - fold.z, xz.y) - gOff[i];
        L = opSmooth(L, hexPrism(q, 0.26f, 0.62f) - 0.1f, 0.45f);
    }
    return L;
}

vec3 getNormal(vec3 p) {
    constexpr float h = 1e-4f;
    const vec3 a(1, -1, -1), b(-1, -1, 1), c(-1, 1, -1), d(1, 1, 1);
    return glm::normalize(a * map(p + h * a) + b * map(p + h * b) + c * map(p + h * c) +
                          d * map(p + h * d));
}

vec3 bandTint(float x) {
    return glm::mix(common::kCyan, kBandWhite, glm::smoothstep(0.35f, 0.72f, x));
}

// The band of light along z: 1 at its crests.
float band(float z, float T) {
    return 0.5f + 0.5f * std::sin(0.21f * z - 2.6f * T);
}

// The bar clock: bars since time 0 and how far into the current one.
float barPhase(float T, float& bar) {
    const float b = T * 43.75f / 60.0f;
    bar = std::floor(b);
    return b - bar;
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    vec2 uv = (2.0f * fragCoord - vec2(R)) / glm::min(R.x, R.y);
    uv = rotcs(uv, std::cos(0.28f * T), std::sin(0.28f * T));

    // The target jumps once a bar, easing from the previous bar's offset.
    float n;
    const float phase = barPhase(T, n);
    const vec2 P = 1.15f * (hash2(n) - 0.5f);
    const vec2 Q = 1.15f * (hash2(n - 1.0f) - 0.5f);
    const float e = std::exp(-52.0f * phase);
    const vec2 g = (1.0f - e) * P + e * Q;

    ro = vec3(g.x, g.y, -0.1f);
    const vec3 f = glm::normalize(vec3(-g.x, -g.y, 0.1f));
    const vec3 r = glm::normalize(glm::cross(vec3(0.0f, 1.0f, 0.0f), f));
    const vec3 up = glm::cross(f, r);
    rd = glm::normalize(uv.x * r + uv.y * up + 1.4f * f);
}

float march(vec3 ro, vec3 rd, vec3& glow) {
    const float T = _ctx->time;
    float t = 0.0f;
    glow = vec3(0.0f);
    for (int i = 0; i < kMaxSteps; ++i) {
        const vec3 p = ro + t * rd;
        const float d = map(p);
        if (0.0025f * t + 0.001f > std::abs(d)) break;
        if (t > kFar) break;
        const float s = 0.85f * d;
        t += s;
        const float w = band(p.z, T);
        const float J = 0.0015f + 0.0165f * std::pow(w, 4.0f);
        glow += J * bandTint(w) / std::pow(glm::max(0.008f, std::abs(s)), 0.8f);
    }
    return t;
}

vec3 shade(vec3 p, vec3 ro) {
    const vec3 n = getNormal(p);
    const vec3 V = glm::normalize(ro - p);
    const vec3 L = glm::normalize(vec3(-1.0f, 1.0f, -1.0f));
    const float NL = glm::clamp(glm::dot(n, L), 0.0f, 1.0f);
    vec3 colour = (diffuseDisney(n, V, L, kInk, kRoughness) +
                   specularCookTorrance(n, V, L, kGrey, kRoughness)) *
                  NL * kPi * 1.5f;
    const float rim = std::pow(1.0f - glm::clamp(glm::dot(V, n), 0.0f, 1.0f), 4.0f);
    colour += rim * bandTint(band(p.z, _ctx->time)) * 0.3f;
    return colour;
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    initFold();
    vec3 ro, rd, glow;
    cameraRay(fragCoord, ro, rd);
    const float t = march(ro, rd, glow);
    // A ray that runs out of steps short of the far limit counts as a hit.
    const vec3 colour = t < kFar ? shade(ro + t * rd, ro) : kMiss;

    float bar;
    const float kick = 1.0f + 0.2f * std::exp(-28.0f * barPhase(_ctx->time, bar));
    const vec3 c = (colour + glow) * std::exp(-0.15f * t) * kick;
    fragColor = vec4(glm::pow(glm::clamp(c, 0.0f, 1.0f), vec3(0.4545f)), 1.0f);
}

}  // namespace hexlat_ns

void hexlat(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    hexlat_ns::_ctx = &ctx;
    hexlat_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
