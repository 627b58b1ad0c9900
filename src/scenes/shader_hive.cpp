// hive: a flight along a winding tunnel through solid material riddled with
// three families of hexagonal bores on a cubic grid of 4 units. A point light
// travels just ahead of the camera, the bore walls are ribbed along their
// axes, and the rims where two bores meet glow cyan in a wave that runs from
// cell to cell at half the bar rate.
#include <cmath>

#include "scenes/hex_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace hive_ns {

thread_local const ShaderCtx* _ctx;

constexpr float kPi = 3.14159265f;
constexpr float kCell = 4.0f;  // the bore grid's period, units
constexpr int kMaxSteps = 64;
constexpr float kFar = 80.0f;
constexpr float kHit = 0.005f;
const vec3 kStone(0.32f, 0.36f, 0.42f);
const vec3 kSpecular(0.9f, 1.0f, 1.05f);
const vec3 kEnvLow(0.015f, 0.02f, 0.028f);
const vec3 kEnvHigh(0.09f, 0.12f, 0.15f);

using common::hex2;
using common::kCyan;
using common::median;

// Cells of size c centred on 0.
vec3 repeat(vec3 p, float c) {
    return p - c * glm::floor(p / c) - c / 2.0f;
}

// The tunnel's centre line: it winds about the bore axis x = y = 2.
vec3 path(float z) {
    return vec3(2.0f + 0.85f * std::sin(0.3f * z), 2.0f + 0.85f * std::cos(0.23f * z), z);
}

vec3 bores(vec3 p) {
    const vec3 q = repeat(p, kCell);
    const float a = hex2(vec2(q.x, q.z), 0.8f) - 0.18f;
    const float b = hex2(vec2(q.y, q.z), 1.0f) - 0.2f;
    const float c = hex2(vec2(q.x, q.y), 1.35f) - 0.25f;
    return vec3(a, b, c);
}

float scene(vec3 p) {
    const vec3 d = bores(p);
    return -glm::min(glm::min(d.x, d.y), d.z);
}

vec3 getNormal(vec3 p) {
    constexpr float e = 1e-4f;
    const vec3 dx(e, 0.0f, 0.0f), dy(0.0f, e, 0.0f), dz(0.0f, 0.0f, e);
    return glm::normalize(vec3(scene(p + dx) - scene(p - dx), scene(p + dy) - scene(p - dy),
                               scene(p + dz) - scene(p - dz)));
}

bool rayMarching(vec3 ro, vec3 rd, float& t) {
    t = 0.0f;
    for (int i = 0; i < kMaxSteps; ++i) {
        const float d = scene(ro + t * rd);
        if (d < kHit) {
            if (t + d >= kFar) return false;
            t += d;
            return true;
        }
        if (t >= kFar) return false;
        t += d;
    }
    return false;
}

vec3 rimGlow(vec3 p, float a, float b, float c) {
    const float edge = 1.0f - glm::smoothstep(0.02f, 0.55f, median(a, b, c));
    const float w = edge * edge;
    // Each cell takes its turn in a wave at half the bar rate.
    const vec3 cell = glm::floor(p / kCell);
    const float u = 0.55f + 0.45f * std::sin(kPi * 43.75f * _ctx->time / 60.0f - 1.6f * cell.z -
                                             0.7f * (cell.x + cell.y));
    return 1.6f * u * w * kCyan;
}

vec3 shade(vec3 p, vec3 rd, vec3 lp) {
    const vec3 n = getNormal(p);
    const vec3 d = bores(p);
    const float a = d.x, b = d.y, c = d.z;

    // Ribs across the axis of the nearest bore.
    const vec3 q = repeat(p, kCell);
    const float s = (c <= a && c <= b) ? q.z : (a >= b ? q.x : q.y);
    const vec3 A = (0.9f + 0.1f * std::sin(24.0f * s)) * kStone;

    const float o = scene(p + 0.3f * n) / 0.3f;
    const float g = 0.25f + 0.75f * glm::clamp(o, 0.0f, 1.0f);

    const vec3 D = lp - p;
    const float R = glm::length(D);
    const vec3 L = D / glm::max(1e-4f, R);
    const float att = 1.0f / (0.2f + 0.12f * R + 0.02f * (R * R));
    const float diffuse = 0.9f * att * glm::max(glm::dot(n, L), 0.0f) + 0.06f;
    const float sky = 0.04f * glm::max(n.y, 0.0f);

    const vec3 r = glm::reflect(rd, n);
    const float spec = std::pow(glm::max(glm::dot(r, L), 0.0f), 48.0f);

    const vec3 env = glm::mix(kEnvLow, kEnvHigh, 0.5f + 0.5f * r.y);
    const float fr = 0.4f + 0.6f * std::pow(1.0f - glm::max(glm::dot(-rd, n), 0.0f), 5.0f);

    vec3 colour = (diffuse + sky) * A * g + fr * env * g + spec * glm::min(att, 1.2f) * kSpecular;
    colour += rimGlow(p, a, b, c);
    return colour;
}

// Towards black with distance.
vec3 fog(vec3 colour, float t) {
    return colour * std::exp(-0.06f * t);
}

// The camera flies two units a second along the path, looking three units
// ahead and rolling gently.
void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    const vec3 R = _ctx->resolution;
    const vec2 uv((2.0f * fragCoord.x / R.x - 1.0f) * R.x / R.y, 2.0f * fragCoord.y / R.y - 1.0f);
    const float z0 = 2.0f * _ctx->time;
    ro = path(z0);
    const vec3 f = glm::normalize(path(z0 + 3.0f) - ro);
    const float roll = 0.35f * std::sin(0.21f * z0);
    const vec3 r = glm::normalize(glm::cross(f, vec3(std::sin(roll), std::cos(roll), 0.0f)));
    const vec3 u = glm::normalize(glm::cross(r, f));
    rd = glm::normalize(f + 1.05f * uv.x * r + 1.05f * uv.y * u);
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    vec3 ro, rd;
    cameraRay(fragCoord, ro, rd);
    float t;
    if (!rayMarching(ro, rd, t)) {
        fragColor = vec4(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // The light sits one unit ahead of the point the camera looks at.
    const vec3 lp = path(2.0f * _ctx->time + 4.0f);
    fragColor = vec4(fog(shade(ro + t * rd, rd, lp), t), 1.0f);
}

}  // namespace hive_ns

void hive(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    hive_ns::_ctx = &ctx;
    hive_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
