// cellsurf: a slowly turning sphere tiled with Voronoi cells, raised rounded
// cell bodies between grooves with thin ridges along the borders, lit by a
// light that travels with the camera, in front of a sky of finer cells. The
// surface swells every two beats, and with music the cells facing the
// camera as a note plays light up (the knurls, worked out by the scene).
//
// params[0..41]: one knurl per coarse seed (integer part the colour class,
// fraction the intensity); params[44] >= 0.5 when the music is loaded,
// params[45] the pulse of the newest lead note.
#include <cmath>

#include "scenes/cellsurf_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "shader/volume.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace cellsurf_ns {

using common::kCyan;
using common::smoothstep01;

thread_local const ShaderCtx* _ctx;
thread_local float gPulse;
thread_local vec2 gObj;  // (ridge, cell) distances of the last map call

constexpr float kTau = 6.2831853f;
constexpr int kMaxSteps = 80;
constexpr float kFar = 12.0f;
constexpr float kShellRadius = 0.45f;  // where hex3 holds the coarse cells
constexpr float kSkyRadius = 0.34f;    // where it holds the dense ones
constexpr int kKnurls = 42;
constexpr int kMusicFlag = 44;
constexpr int kNotePulse = 45;
const vec3 kRidgeBase(0.35f, 0.32f, 0.54f);
const vec3 kCellBase(0.1925f, 0.176f, 0.297f);
const vec3 kKnurlBlue(0.08f, 0.38f, 1.0f);
const vec3 kKnurlCyan(0.02f, 0.92f, 1.0f);

// Time run on a wobble locked to the pulses (one every two beats).
float spinAngle(float t) {
    constexpr float f = 87.5f / 60.0f, w = 9.162979f;
    return (t - std::sin(kTau * f * t) / w) * 0.5f + t;
}

// (x, y) turned by a: (c x + s y, c y - s x) with c = cos a, s = sin a.
vec2 rot2(vec2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return vec2(c * v.x + s * v.y, c * v.y - s * v.x);
}

float smax(float a, float b, float k) {
    const float h = glm::max(1.0f - std::abs(b - a) / k, 0.0f);
    return glm::max(a, b) + 0.25f * k * (h * h);
}

float smin(float a, float b, float k) {
    const float h = glm::max(1.0f - std::abs(b - a) / k, 0.0f);
    return glm::min(a, b) - 0.25f * k * (h * h);
}

vec3 objectRotation(vec3 p, float alpha, float beta) {
    const float ca = std::cos(alpha), sa = std::sin(alpha);
    const float y = ca * p.y + sa * p.z, z = ca * p.z - sa * p.y;
    const float cb = std::cos(beta), sb = std::sin(beta);
    return vec3(cb * p.x - sb * z, y, sb * p.x + cb * z);
}

vec3 rotObj(vec3 p) {
    const float T = _ctx->time;
    return objectRotation(p, 0.17f * T, 0.11f * spinAngle(T));
}

float cellField(vec3 q) {
    return hex3(kShellRadius * q / glm::length(q));
}

float map(vec3 p) {
    vec3 q = rotObj(p);
    q += 0.012f * vec3(std::sin(3.1f * q.x - std::cos(4.7f * q.y)),
                       std::sin(3.1f * q.y - std::cos(4.7f * q.z)),
                       std::sin(3.1f * q.z - std::cos(4.7f * q.x)));
    const float r = glm::length(q);
    const float h = hex3(kShellRadius * q / r);
    const float s = r - 1.0f;
    // Cell bodies, capped by an outer sphere that swells with the pulse and
    // joined to an inner core of radius 0.915.
    float A = -(h - 0.03f - (0.022f * gPulse + 0.055f));
    A = smax(A, s - (0.11f * gPulse + 0.175f), 0.02f);
    A = smin(A, s + 0.085f, 0.09f);
    // Ridges: a thin shell at radius 1 along the cell borders.
    const float w = smax(h - 0.03f, std::abs(s) - 0.03f, 0.012f);
    gObj = vec2(w, A);
    return glm::min(A, w);
}

vec3 calcNormal(vec3 p) {
    constexpr float e = 0.0025f;
    return glm::normalize(
        map(p + vec3(e, e, e)) * vec3(1, 1, 1) + map(p + vec3(-e, e, -e)) * vec3(-1, 1, -1) +
        map(p + vec3(-e, -e, e)) * vec3(-1, -1, 1) + map(p + vec3(e, -e, -e)) * vec3(1, -1, -1));
}

// Ambient occlusion from five samples along the normal; leaves gObj at the
// last one, 0.25 out, which tells a ridge from a cell below.
float calcAO(vec3 p, vec3 n) {
    float sum = 0.0f, k = 2.0f;
    for (int i = 1; i <= 5; ++i) {
        const float h = 0.05f * float(i);
        sum += (h - map(p + h * n)) * k;
        k *= 0.7f;
    }
    return glm::clamp(1.0f - sum, 0.0f, 1.0f);
}

// Cyan lines on the borders of fine cells over a dark blue, turning slowly.
vec3 sky(vec3 rd, float T) {
    const float ay = 0.02f * T, ax = 0.013f * T;
    vec3 d = rd;
    const vec2 xz =
        vec2(std::cos(ay) * d.x - std::sin(ay) * d.z, std::sin(ay) * d.x + std::cos(ay) * d.z);
    d = vec3(xz.x, d.y, xz.y);
    const vec2 yz = rot2(vec2(d.y, d.z), ax);
    d = vec3(d.x, yz.x, yz.y);
    const float h = hex3(kSkyRadius * d);
    const float m = smoothstep01((h - 0.004f) / 0.018f);
    const float l = smoothstep01((h - 0.012f) / 0.033f);
    return (1.0f - m) * 0.085f * kCyan + (0.45f + 0.85f * l) * vec3(0.024f, 0.022f, 0.04f);
}

// The coarse seed whose cell holds the direction d: the first of the
// nearest.
int nearestSeed(vec3 d) {
    const std::vector<vec3>& seeds = VolumeSeeds(false);
    int best = 0;
    float most = glm::dot(d, seeds[0]);
    for (int k = 1; k < int(seeds.size()); ++k) {
        const float c = glm::dot(d, seeds[size_t(k)]);
        if (c > most) most = c, best = k;
    }
    return best;
}

vec3 shade(vec3 ro, vec3 rd, float t) {
    const float* params = _ctx->params;
    const vec3 p = ro + t * rd;
    const vec3 n = calcNormal(p);

    const vec3 light = ro + vec3(0.9f, 1.1f, 0.7f);
    const vec3 L = glm::normalize(light - p);
    const float G = glm::max(glm::length(light - p), 0.001f);
    const float k = 2.2f / (1.0f + 0.15f * G + 0.06f * (G * G));

    const float occ = calcAO(p, n);
    const bool ridge = gObj.y > gObj.x;
    const float diff = glm::max(glm::dot(n, L), 0.0f);
    const float spec = std::pow(glm::max(glm::dot(glm::reflect(-L, n), -rd), 0.0f), 36.0f);
    const float fres = std::pow(1.0f - glm::max(glm::dot(n, -rd), 0.0f), 4.0f);

    const vec3 o = rotObj(p);
    const float c = cellField(o);
    const float v = vol3(2.0f * glm::normalize(o));
    vec3 base = (ridge ? kRidgeBase : kCellBase) * (0.82f + 0.18f * smoothstep01(c / 0.22f)) *
                (0.93f + 0.11f * smoothstep01(v / 0.1f));
    const float S = 1.0f - smoothstep01(c / 0.055f);

    vec3 tint = kCyan;
    float V = 1.0f;
    const bool music = params[kMusicFlag] > 0.5f;
    if (music) {
        const float P = params[kNotePulse];
        tint = glm::mix(kCyan, vec3(1.0f), P);
        V = 1.0f + 0.9f * P;
    }
    vec3 glow = S * tint * V * (ridge ? 0.45f : 1.3f);

    if (music) {
        const float kv = params[nearestSeed(glm::normalize(o))];
        if (glm::fract(kv) > 0.01f) {
            const float z = (1.0f - S) * glm::fract(kv);
            base *= ridge ? 1.0f - 0.1f * z : 1.0f - 0.45f * z;
            glow += z * (ridge ? 0.2f : 1.1f) * (std::floor(kv) <= 0.5f ? kKnurlBlue : kKnurlCyan);
        }
    }

    const vec3 colour = (0.85f * diff + 0.1f) * base * occ * k + 0.85f * spec * occ +
                        0.3f * fres * occ * vec3(0.55f, 0.78f, 1.0f) + glow;
    return colour * std::exp(-0.3f * glm::max(t - 2.2f, 0.0f));
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    const vec3 R = _ctx->resolution;
    const float T = _ctx->time;
    const vec2 uv = (fragCoord - 0.5f * vec2(R)) / R.y;
    const float B = T * 87.5f / 60.0f;
    gPulse = std::exp(-6.0f * glm::fract(B));

    const float a = 0.22f * spinAngle(T);
    const vec3 ro(3.35f * std::sin(a), 0.35f * std::sin(0.045f * T) + 0.3f, -3.35f * std::cos(a));
    const vec3 f = glm::normalize(-ro);
    const vec3 right = glm::normalize(glm::cross(vec3(0.0f, 1.0f, 0.0f), f));
    const vec3 up = glm::cross(f, right);
    const vec3 rd = glm::normalize(uv.x * right + uv.y * up + 1.35f * f);

    float t = 0.0f;
    for (int i = 0; i < kMaxSteps; ++i) {
        const float d = map(ro + t * rd);
        if (std::abs(d) < 0.0015f * (1.0f + 0.05f * t)) break;
        if (t > kFar) break;
        t += 0.8f * d;
    }
    // A ray that runs out of steps short of the far limit is shaded where
    // it stopped.
    const vec3 colour = t > kFar ? sky(rd, T) : shade(ro, rd, t);
    const vec3 c = colour * (1.0f + 0.16f * std::exp(-13.0f * glm::fract(B)));
    fragColor = vec4(glm::pow(glm::clamp(c, 0.0f, 1.0f), vec3(0.4545f)), 1.0f);
}

}  // namespace cellsurf_ns

void cellsurf(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cellsurf_ns::_ctx = &ctx;
    cellsurf_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
