// comb: a small Monte Carlo path tracer looking straight down an endless
// vertical shaft into a field of twelve-sided prisms on a quadtree of cells,
// a fifth of them glowing cyan or white. Each pixel spends a fixed budget of
// 200 cell steps per frame on as many short random paths as fit, then
// averages half-and-half with its own previous frame (channel 1) to calm the
// noise. The camera sinks one storey every two beats; columns of cells rise
// and fall, and the prisms pulse.
//
// cave, the image pass, shows the traced buffer.
#include <cmath>
#include <limits>

#include "scenes/comb_detail.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::mat3;
using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace comb_a_ns {

thread_local const ShaderCtx* _ctx;
thread_local float seed;
thread_local float time;

constexpr float kTwoPi = 6.2831853f;
constexpr int kSteps = 200;             // cell steps per pixel and frame
constexpr int kLevels = 4;              // subdivisions of the unit cell
constexpr float kPeek = 0.01f;          // how far past p a lookup looks, in cell sizes
constexpr float kSkin = 0.01f;          // distance a path starts off its origin
constexpr float kStorey = 0.70857143f;  // camera drop per pulse, units
constexpr float kTurn = 0.14171429f;    // screen turn per pulse, radians
constexpr float kFocus = 2.0f;          // focus distance, units
constexpr float kLens = 0.04f;          // lens offset per unit of random
constexpr float kFog = 0.2f;            // throughput lost per unit travelled
constexpr float kFar = 100.0f;          // no hits beyond this distance
constexpr float kMiss = 1e9f;
constexpr float kParallel = 1e-7f;  // |dot(rd, a)| below this: parallel to a slab
constexpr float kSin60 = 0.8660254f;
constexpr float kDarkPath = 0.01f;  // red throughput below which a path ends
const vec3 kCyanGlow(1.0f, 11.0f, 12.0f);
const vec3 kWhiteGlow(7.0f, 8.0f, 9.0f);
const vec3 kAlbedo(0.3f, 0.34f, 0.4f);

// The one hash behind every random choice: cells, materials and samples.
float hash(float x) {
    return glm::fract(std::sin(x * 114.514f) * 1919.81f);
}

float random() {
    seed += 1.0f;
    return hash(seed);
}

// v turned anticlockwise by a radians.
vec2 r2d(vec2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

mat3 orthBas(vec3 n) {
    n = glm::normalize(n);
    const vec3 up = std::abs(n.y) > 0.999f ? vec3(0.0f, 0.0f, 1.0f) : vec3(0.0f, 1.0f, 0.0f);
    const vec3 t1 = glm::normalize(glm::cross(up, n));
    const vec3 t2 = glm::cross(n, t1);
    return mat3(t1, t2, n);
}

// A direction around basis column 2, denser towards it (cosine-weighted).
vec3 uniformLambert(const mat3& basis) {
    const float r = random();
    const float cosT = std::sqrt(r), sinT = std::sqrt(1.0f - r);
    const float phi = kTwoPi * random();
    return sinT * std::cos(phi) * basis[0] + sinT * std::sin(phi) * basis[1] + cosT * basis[2];
}

void slab(float& tnear, float& tfar, vec3& normal, vec3 ro, vec3 rd, vec3 a, float h) {
    const float o = glm::dot(rd, a), l = glm::dot(ro, a);
    if (std::abs(o) < kParallel) {
        if (h < std::abs(l)) tnear = kMiss;
        return;
    }
    const float t0 = -l / o, g = std::abs(h / o);
    if (t0 - g > tnear) {
        tnear = t0 - g;
        normal = -glm::sign(o) * a;
    }
    tfar = glm::min(tfar, t0 + g);
}

// The prism's radius C as it pulses; its hexagon sides sit at 0.95 C, the
// corner cuts a little further out.
bool thex(vec3 o, vec3 rd, const Cell& cell, float& tnear, vec3& normal) {
    const float G = cell.size;
    const float C =
        0.5f * G - 0.01f - 0.02f * (0.5f + 0.5f * std::sin(5.0f * time + 15.0f * cell.c.z));
    const float F = 0.95f * C;
    const float cut = F * (0.45f / kSin60 + 0.55f);
    const vec3 ro = o - vec3(cell.c.x, cell.c.y, cell.height);
    tnear = -kMiss;
    float tfar = kMiss;
    normal = vec3(0.0f);
    slab(tnear, tfar, normal, ro, rd, vec3(1.0f, 0.0f, 0.0f), F);
    slab(tnear, tfar, normal, ro, rd, vec3(0.5f, kSin60, 0.0f), F);
    slab(tnear, tfar, normal, ro, rd, vec3(-0.5f, kSin60, 0.0f), F);
    slab(tnear, tfar, normal, ro, rd, vec3(kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(0.0f, 1.0f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(-kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(0.0f, 0.0f, 1.0f), C);
    return tnear <= tfar && tnear >= 0.0f && tnear < kFar;
}

// The camera's shaft, or a cell the hash leaves empty.
bool isHole(vec3 c) {
    if (std::abs(c.x) < 0.5f && std::abs(c.y) < 0.5f) return true;
    return hash(-5.0f * c.y - 2.0f * c.x + 7.0f * c.z) < 0.3f;
}

Cell qt(vec3 p, vec3 rd) {
    // The column of coarsest cells slides by m: all of it, or not at all,
    // most of the time.
    const float k = hash(2.0f * std::floor(2.0f * (p.y + 0.01f * rd.y)) * 0.5f +
                         6.0f * std::floor(2.0f * (p.x + 0.01f * rd.x)) * 0.5f);
    const float m =
        glm::smoothstep(0.0f, 1.0f, (std::sin(kTwoPi * (k - 0.5f) + 0.5f * time) + 0.2f) / 0.4f);

    Cell cell{};
    float G = 1.0f;
    vec3 c(0.0f);
    for (int level = 0; level < kLevels; ++level) {
        G *= 0.5f;
        c.x = std::floor((p.x + kPeek * rd.x * G) / G) * G + G / 2.0f;
        c.y = std::floor((p.y + kPeek * rd.y * G) / G) * G + G / 2.0f;
        c.z = G * std::floor((p.z + m + kPeek * rd.z * G) / G) + G / 2.0f;
        if (isHole(c)) {
            cell.empty = true;
            break;
        }
        if (G < hash(6.0f * c.y + 5.0f * c.x + 7.0f * c.z)) break;
    }
    cell.size = G;
    cell.c = c;
    cell.height = c.z - m;

    // A ray with no speed along an axis never reaches that axis's faces.
    const vec3 centre(c.x, c.y, cell.height);
    cell.exit = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        if (rd[i] == 0.0f) continue;
        cell.exit = glm::min(cell.exit, std::abs(G / 2.0f / rd[i]) - (p[i] - centre[i]) / rd[i]);
    }
    return cell;
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    time = _ctx->time;
    const vec2 R(_ctx->resolution);
    const vec2 n = fragCoord / R;
    const vec2 s((n.x * 2.0f - 1.0f) * R.x / R.y, n.y * 2.0f - 1.0f);
    seed = glm::fract(time) + _ctx->channel[0].sample(s).r;

    // One pulse every two beats at 175 beats per minute.
    const float B = time * 87.5f / 60.0f;
    const float pulse = std::floor(B);
    const vec2 q = r2d(s, 0.2f * time + kTurn * pulse);
    // Each pulse drops the camera most of a storey at once; it eases down
    // the last fifth.
    const vec3 ro(0.02f * std::sin(1.36f * time), 0.02f * std::sin(1.78f * time),
                  1.0f - (pulse - 0.2f * std::exp(-glm::fract(B))) * kStorey);
    const vec3 d = glm::normalize(vec3(0.55f * q.x, 0.55f * q.y, -1.0f));
    const vec3 f = ro + kFocus * d;

    vec3 o, rd, throughput, point;
    float t;
    // Every path starts from its own point of the lens, aimed at f.
    auto startPath = [&] {
        const float r1 = random();
        const float r2 = random();
        o = vec3(ro.x + kLens * (r2 + r1), ro.y + kLens * (r2 - r1), ro.z);
        rd = glm::normalize(f - o);
        throughput = vec3(1.0f);
        t = kSkin;
        point = o + kSkin * rd;
    };

    vec3 a(0.0f);
    int paths = 1;
    startPath();
    for (int step = 0; step < kSteps; ++step) {
        const Cell cell = qt(point, rd);
        float tnear;
        vec3 normal;
        if (cell.empty || !thex(o, rd, cell, tnear, normal)) {
            t += cell.exit;
            point = o + t * rd;
            continue;
        }
        throughput *= std::exp(-kFog * t);
        const float u = hash(cell.c.y - 8.0f * cell.c.z);
        if (u < 0.1f) {
            a += throughput * kCyanGlow;
            throughput = vec3(0.0f);
        } else if (u < 0.2f) {
            a += throughput * kWhiteGlow;
            throughput = vec3(0.0f);
        } else {
            throughput *= kAlbedo;
        }
        // A hit always draws its three bounce numbers, even when its path
        // ends here.
        const float g = std::pow(random(), 0.2f);  // mostly glossy
        const mat3 basis = orthBas(normal);
        const vec3 diffuse = uniformLambert(basis);
        if (throughput.r < kDarkPath) {
            ++paths;
            startPath();
            continue;
        }
        const vec3 hit = o + tnear * rd;
        rd = (1.0f - g) * diffuse + g * glm::reflect(rd, basis[2]);
        o = hit;
        t = kSkin;
        point = o + t * rd;
    }

    const vec3 c = glm::pow(a / float(paths), vec3(0.4545f));
    const float v = 1.0f - 0.4f * glm::length(q);
    const vec3 colour = glm::smoothstep(vec3(0.0f), vec3(1.0f), v * c);
    // A fresh buffer has alpha 0: its first frame takes the new sample whole.
    const vec4 P = _ctx->channel[1].sample(n);
    const float w = 0.5f * P.a;
    fragColor = (1.0f - w) * vec4(colour, 1.0f) + w * P;
}

}  // namespace comb_a_ns

namespace cave_ns {

thread_local const ShaderCtx* _ctx;

void mainImage(vec4& fragColor, vec2 fragCoord) {
    fragColor = _ctx->channel[0].sample(fragCoord / vec2(_ctx->resolution));
}

}  // namespace cave_ns

void comb_a(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    comb_a_ns::_ctx = &ctx;
    comb_a_ns::mainImage(fragColor, fragCoord);
}

void cave(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cave_ns::_ctx = &ctx;
    cave_ns::mainImage(fragColor, fragCoord);
}

}  // namespace shadertoy
