// hive: a flight along a winding tunnel through solid material riddled with
// three families of hexagonal bores on a cubic grid of 4 units. A point light
// travels just ahead of the camera, the bore walls are ribbed along their
// axes, and the rims where two bores meet glow cyan in a wave that runs from
// cell to cell at half the bar rate.
#include <cmath>

#include "scenes/hex_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "shader/lane_math.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

namespace hive_ns {

using namespace lanes;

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
template <class F>
V3<F> repeat(const V3<F>& p, float c) {
    return p - c * floor(p / c) - c / 2.0f;
}

// The tunnel's centre line: it winds about the bore axis x = y = 2.
vec3 path(float z) {
    return vec3(2.0f + 0.85f * std::sin(0.3f * z), 2.0f + 0.85f * std::cos(0.23f * z), z);
}

template <class F>
V3<F> bores(const V3<F>& p) {
    const V3<F> q = repeat(p, kCell);
    const F a = hex2(V2<F>(q.x, q.z), 0.8f) - 0.18f;
    const F b = hex2(V2<F>(q.y, q.z), 1.0f) - 0.2f;
    const F c = hex2(V2<F>(q.x, q.y), 1.35f) - 0.25f;
    return {a, b, c};
}

template <class F>
F scene(const V3<F>& p) {
    const V3<F> d = bores(p);
    return -min(min(d.x, d.y), d.z);
}

template <class F>
V3<F> getNormal(const V3<F>& p) {
    constexpr float e = 1e-4f;
    const V3<F> dx(vec3(e, 0.0f, 0.0f)), dy(vec3(0.0f, e, 0.0f)), dz(vec3(0.0f, 0.0f, e));
    return normalize(V3<F>(scene(p + dx) - scene(p - dx), scene(p + dy) - scene(p - dy),
                           scene(p + dz) - scene(p - dz)));
}

// Each lane marches from ro along its unit direction rd. A lane hits at t +
// d when it comes within kHit of a wall before 80 units; one that passes 80
// units or runs out of steps misses.
template <class F>
Mask<F> rayMarching(const V3<F>& ro, const V3<F>& rd, F& t) {
    t = 0.0f;
    Mask<F> live(true), hit(false);
    for (int i = 0; i < kMaxSteps; ++i) {
        if (none_of(live)) break;
        const F d = scene(ro + t * rd);
        const Mask<F> close = live && d < kHit;
        hit = hit || (close && !(t + d >= kFar));
        where(close, t) = t + d;
        live = live && !close && !(t >= kFar);
        where(live, t) = t + d;
    }
    return hit;
}

template <class F>
V3<F> rimGlow(const V3<F>& p, const F& a, const F& b, const F& c) {
    const F edge = 1.0f - smoothstep(0.02f, 0.55f, median(a, b, c));
    const F w = edge * edge;
    // Each cell takes its turn in a wave at half the bar rate.
    const V3<F> cell = floor(p / kCell);
    const float phase = kPi * 43.75f * _ctx->time / 60.0f;
    const F u = 0.55f + 0.45f * sin(phase - 1.6f * cell.z - 0.7f * (cell.x + cell.y));
    return 1.6f * u * w * V3<F>(kCyan);
}

template <class F>
V3<F> shade(const V3<F>& p, const V3<F>& rd, vec3 lp) {
    const V3<F> n = getNormal(p);
    const V3<F> d = bores(p);
    const F &a = d.x, &b = d.y, &c = d.z;

    // Ribs across the axis of the nearest bore.
    const V3<F> q = repeat(p, kCell);
    const F s = select(c <= a && c <= b, q.z, select(a >= b, q.x, q.y));
    const V3<F> A = (0.9f + 0.1f * sin(24.0f * s)) * V3<F>(kStone);

    const F o = scene(p + 0.3f * n) / 0.3f;
    const F g = 0.25f + 0.75f * clamp(o, 0.0f, 1.0f);

    const V3<F> D = V3<F>(lp) - p;
    const F R = length(D);
    const V3<F> L = D / max(F(1e-4f), R);
    const F att = 1.0f / (0.2f + 0.12f * R + 0.02f * (R * R));
    const F diffuse = 0.9f * att * max(dot(n, L), 0.0f) + 0.06f;
    const F sky = 0.04f * max(n.y, 0.0f);

    const V3<F> r = reflect(rd, n);
    const F spec = power(max(dot(r, L), 0.0f), 48.0f);

    const V3<F> env = mix(V3<F>(kEnvLow), V3<F>(kEnvHigh), 0.5f + 0.5f * r.y);
    const F fr = 0.4f + 0.6f * power(1.0f - max(dot(-rd, n), 0.0f), 5.0f);

    V3<F> colour =
        (diffuse + sky) * A * g + fr * env * g + spec * min(att, 1.2f) * V3<F>(kSpecular);
    colour += rimGlow(p, a, b, c);
    return colour;
}

// The camera flies two units a second along the path, looking three units
// ahead and rolling gently.
template <class F>
void cameraRay(const V2<F>& fragCoord, V3<F>& ro, V3<F>& rd) {
    const vec3 R = _ctx->resolution;
    const V2<F> uv((2.0f * fragCoord.x / R.x - 1.0f) * R.x / R.y, 2.0f * fragCoord.y / R.y - 1.0f);
    const float z0 = 2.0f * _ctx->time;
    const vec3 o = path(z0);
    const vec3 f = glm::normalize(path(z0 + 3.0f) - o);
    const float roll = 0.35f * std::sin(0.21f * z0);
    const vec3 r = glm::normalize(glm::cross(f, vec3(std::sin(roll), std::cos(roll), 0.0f)));
    const vec3 u = glm::normalize(glm::cross(r, f));
    ro = V3<F>(o);
    rd = normalize(V3<F>(f) + 1.05f * uv.x * V3<F>(r) + 1.05f * uv.y * V3<F>(u));
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    V3<F> ro, rd;
    cameraRay(fragCoord, ro, rd);
    F t;
    const Mask<F> hit = rayMarching(ro, rd, t);
    fragColor = V4<F>(vec4(0.0f, 0.0f, 0.0f, 1.0f));
    if (none_of(hit)) return;
    // The light sits one unit ahead of the point the camera looks at.
    const vec3 lp = path(2.0f * _ctx->time + 4.0f);
    // Towards black with distance.
    const V3<F> colour = shade(ro + t * rd, rd, lp) * exponential(-0.06f * t);
    where(hit, fragColor) = V4<F>(colour, F(1.0f));
}

// ---- One dot at a time, for the tests ----

vec3 ToVec(const V3<Dot>& v) {
    return vec3(v.x[0], v.y[0], v.z[0]);
}

vec3 bores(vec3 p) {
    return ToVec(bores(V3<Dot>(p)));
}

float scene(vec3 p) {
    return scene(V3<Dot>(p))[0];
}

bool rayMarching(vec3 ro, vec3 rd, float& t) {
    Dot td;
    const bool hit = rayMarching(V3<Dot>(ro), V3<Dot>(rd), td)[0];
    t = td[0];
    return hit;
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    V3<Dot> o, d;
    cameraRay(V2<Dot>(fragCoord), o, d);
    ro = ToVec(o);
    rd = ToVec(d);
}

vec3 rimGlow(vec3 p, float a, float b, float c) {
    return ToVec(rimGlow(V3<Dot>(p), Dot(a), Dot(b), Dot(c)));
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace hive_ns

void hive(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    hive_ns::_ctx = &ctx;
    lanes::ShadeDot<hive_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void hive(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    hive_ns::_ctx = &ctx;
    lanes::ShadeRow<hive_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
