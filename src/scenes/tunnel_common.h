// The frame the two tunnel shaders (cryo, honey) share: a camera flying along
// a path with a zoom kick on every pulse, a sphere-trace of at most 100 steps
// and 55 units, one directional light with the environment image of channel 0
// for reflections, occlusion, fog, ACES tone mapping, vignette and gamma.
// Each shader plugs its own path, distance field, normal and wall emission
// into this frame through a Tunnel record; distances are in scene units, time
// in seconds, and the pulses follow 175 beats per minute (one every two beats).
#pragma once

#include <cmath>

#include <glm/glm.hpp>

#include "scenes/shader_common.h"
#include "shader/shader.h"

namespace shadertoy::tunnel_common {

using common::smin;

constexpr int kMaxSteps = 100;
constexpr float kFar = 55.0f;  // units: rays that reach it see the environment
constexpr float kHit = 0.008f;
constexpr float kStepScale = 0.75f;  // fraction of the distance bound taken per step
constexpr float kNormalOffset = 0.005f;
constexpr float kOcclusionReach = 0.2f;
constexpr float kFog = 0.12f;  // per unit of ray length
constexpr float kMissDim = 0.05f;
constexpr float kAmbient = 0.35f;
constexpr float kGamma = 0.4545f;
// The walls' own colour, which shows where the environment gives nothing.
const glm::vec3 kFallback(0.06f, 0.08f, 0.10f);

// Pulses since time 0: one every two beats at 175 beats per minute.
inline float pulseCount(float time) {
    return time * 87.5f / 60.0f;
}

// The image scale: a short zoom kick at the start of every pulse.
inline float zoom(float B) {
    return 1.0f - 0.05f * std::exp(-7.0f * glm::fract(B));
}

// A rotation for row vectors: v * rot(a) = (x cos a - y sin a, x sin a + y cos a).
inline glm::mat2 rot(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return glm::mat2(c, -s, s, c);  // columns (c, -s) and (s, c)
}

// Offset from the nearest centre of the hexagonal lattice with centres at the
// corners and the middle of every r.x by r.y rectangle.
inline glm::vec2 latticeOffset(glm::vec2 q, glm::vec2 r) {
    const glm::vec2 a = glm::mod(q, r) - r / 2.0f;
    const glm::vec2 b = glm::mod(q - r / 2.0f, r) - r / 2.0f;
    return glm::dot(b, b) > glm::dot(a, a) ? a : b;
}

// Icy glow colour of a glow strength v in [0, 1]: blue first, white at the core.
inline glm::vec3 cryoGlow(float v) {
    return glm::vec3(1.4f * std::pow(v, 16.0f), std::pow(v, 2.2f), 1.15f * std::pow(v, 1.8f));
}

inline float aces(float c) {
    return glm::clamp(c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
}

template <float (*map)(glm::vec3)>
glm::vec3 centralNormal(glm::vec3 p) {
    const glm::vec3 dx(kNormalOffset, 0.0f, 0.0f), dy(0.0f, kNormalOffset, 0.0f),
        dz(0.0f, 0.0f, kNormalOffset);
    return glm::normalize(
        glm::vec3(map(p + dx) - map(p - dx), map(p + dy) - map(p - dy), map(p + dz) - map(p - dz)));
}

// The camera ray through a dot, and the dot's zoomed screen position uv
// (units of the picture height, 0 at the centre).
template <glm::vec3 (*getPath)(float)>
void cameraRay(glm::vec2 fragCoord, glm::vec3 R, float time, glm::vec3& ro, glm::vec3& rd,
               glm::vec2& uv) {
    const float z = zoom(pulseCount(time));
    ro = getPath(0.05f * time);
    const glm::vec3 target = getPath(0.05f * time + 0.5f);
    const glm::vec3 f = glm::normalize(target - ro);
    const glm::vec3 upHint(0.2f * std::sin(0.3f * time), 1.0f, 0.0f);
    const glm::vec3 r = glm::normalize(glm::cross(upHint, f));
    const glm::vec3 u = glm::cross(f, r);
    uv = glm::vec2((fragCoord.x - 0.5f * R.x) / R.y, (fragCoord.y - 0.5f * R.y) / R.y) * z;
    rd = glm::normalize(uv.x * r + uv.y * u + f);
}

// Sphere-traces from ro along the unit direction rd. True when the ray is to
// be shaded as a surface at ro + t rd: a hit short of kFar, or a ray whose
// steps ran out short of kFar (it is shaded where it stopped). False for a
// ray that passed kFar, found before or after its hit test.
template <float (*map)(glm::vec3)>
bool march(glm::vec3 ro, glm::vec3 rd, float& t) {
    t = 0.0f;
    bool miss = false;
    for (int i = 0; i < kMaxSteps; ++i) {
        const float d = map(ro + t * rd);
        if (d < kHit) break;
        if (t > kFar) {
            miss = true;
            break;
        }
        t += kStepScale * d;
    }
    return !(miss || t >= kFar);
}

// The light of a surface point p with normal n, reached along rd after t
// units; env is channel 0, an equirectangular environment image.
template <float (*map)(glm::vec3)>
glm::vec3 shade(glm::vec3 p, glm::vec3 n, glm::vec3 rd, float t, glm::vec3 emission,
                const ShaderSampler& env) {
    const glm::vec3 L = glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f));
    const float v = glm::dot(rd, n);
    const glm::vec3 dr = rd - 2.0f * v * n;
    const glm::vec3 reflected(env.sampleDir(dr));
    const float spec = std::pow(glm::max(glm::dot(dr, L), 0.0f), 64.0f);
    const float F = 0.42f * std::pow(glm::clamp(v + 1.0f, 0.0f, 1.0f), 5.0f) + 0.18f;
    const float D = glm::max(glm::dot(n, L), 0.0f);
    const float o = glm::clamp(map(p + kOcclusionReach * n) / kOcclusionReach, 0.0f, 1.0f);
    const float fog = std::exp(-kFog * t);
    return ((F * reflected + (1.0f - F) * kFallback) * (D + kAmbient) + spec * reflected +
            emission) *
           o * fog;
}

// A tunnel shader plugs itself into the frame with a type T holding four
// function pointers as static constexpr members: getPath(x) (the camera
// path, x = 0.05 time for the camera), map(p), getNormal(p), and emission(p)
// (the light the wall gives off at p).

// The linear colour seen along a ray.
template <class T>
glm::vec3 trace(glm::vec3 ro, glm::vec3 rd, const ShaderSampler& env) {
    float t;
    if (!march<T::map>(ro, rd, t)) return kMissDim * glm::vec3(env.sampleDir(rd));
    const glm::vec3 p = ro + t * rd;
    return shade<T::map>(p, T::getNormal(p), rd, t, T::emission(p), env);
}

// Vignette, tone mapping (blue lifted a little away from the centre) and gamma.
inline glm::vec4 finish(glm::vec3 c, glm::vec2 fragCoord, glm::vec3 R, glm::vec2 uv) {
    const float x = fragCoord.x / R.x, y = fragCoord.y / R.y;
    const float V = std::pow(16.0f * x * y * (1.0f - x) * (1.0f - y), 0.12f);
    const float r = aces(1.2f * V * c.r);
    const float g = aces(1.2f * V * c.g);
    const float b = aces(1.2f * V * c.b * (1.0f + 0.25f * 0.005f * glm::length(uv)));
    return glm::vec4(std::pow(r, kGamma), std::pow(g, kGamma), std::pow(b, kGamma), 1.0f);
}

template <class T>
glm::vec4 image(glm::vec2 fragCoord, const ShaderCtx& ctx) {
    glm::vec3 ro, rd;
    glm::vec2 uv;
    cameraRay<T::getPath>(fragCoord, ctx.resolution, ctx.time, ro, rd, uv);
    return finish(trace<T>(ro, rd, ctx.channel[0]), fragCoord, ctx.resolution, uv);
}

}  // namespace shadertoy::tunnel_common
