// The two orb shaders: a shell sphere-traced from a spinning camera, with a
// cyan glow gathered along the march, a grey surface shade and a flash every
// two beats. They differ in their distance field and in how they look at it
// (orb_common::Look); the march itself is shared.
#include <cmath>

#include "scenes/orb_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"

namespace shadertoy {

using glm::mat3;
using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

namespace orb_common {

using namespace lanes;
using common::hexSup;
using common::smin;
// The shell: a cube clipped by an octahedron.
using common::truncatedCube;

constexpr float kTau = 6.2831853f;
constexpr int kMaxSteps = 256;
constexpr float kFar = 20.0f;
constexpr float kHit = 0.005f;
constexpr float kShell = 2.6f;  // the polyhedron's half-size

template <class F>
F sdTOct(const V3<F>& p, float s) {
    return truncatedCube(p, s);
}

float pulseCount(float time) {
    return time * 87.5f / 60.0f;
}

float spinAngle(float time) {
    const float B = pulseCount(time);
    // 9.162979 = 2 pi * 87.5 / 60: the wobble integrates to a pulse-locked sway.
    return 0.62f * (time + 0.5f * (time - std::sin(kTau * B) / 9.162979f));
}

float pulseFlash(float B) {
    return 1.0f + 0.2f * std::exp(-14.0f * glm::fract(B));
}

void rotations(float time, mat3& rot, mat3& invRot) {
    const float a = spinAngle(time);
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(a / 2.0f), sb = std::sin(a / 2.0f);
    rot = mat3(vec3(ca, sa * sb, sa * cb), vec3(0.0f, cb, -sb), vec3(-sa, sb * ca, ca * cb));
    invRot = glm::transpose(rot);
}

// How a shader looks at its shell.
struct Look {
    float focal;      // distance of the image plane: the narrower, the larger
    float cameraZ;    // the camera on the z axis before rotation
    float stepScale;  // fraction of the distance bound taken per step
    float glow;       // glow gathered per step near the centre
    bool zoomKick;    // zoom in briefly on every pulse
};

template <class F>
void cameraRay(const V2<F>& fragCoord, vec3 R, float B, const Look& look, const mat3& rot,
               V3<F>& ro, V3<F>& rd) {
    V2<F> uv = (2.0f * fragCoord - V2<F>(vec2(R))) / glm::min(R.x, R.y);
    if (look.zoomKick) uv *= F(1.0f - 0.055f * std::exp(-7.0f * glm::fract(B)));
    rd = rot * normalize(V3<F>(uv, F(look.focal)));
    ro = V3<F>(rot * vec3(0.0f, 0.0f, look.cameraZ));
}

template <class F, class Sdf>
F surfaceShade(const V3<F>& p, const mat3& invRot, Sdf SDF) {
    constexpr float e = 5e-4f;
    const V3<F> n = normalize(SDF(p + V3<F>(vec3(e, e, e))) * V3<F>(vec3(1, 1, 1)) +
                              SDF(p + V3<F>(vec3(-e, e, -e))) * V3<F>(vec3(-1, 1, -1)) +
                              SDF(p + V3<F>(vec3(-e, -e, e))) * V3<F>(vec3(-1, -1, 1)) +
                              SDF(p + V3<F>(vec3(e, -e, -e))) * V3<F>(vec3(1, -1, -1)));
    const V3<F> v = invRot * n;
    const V3<F> away = 1.0f - (v * 0.5f + 0.5f);
    const F u = (away.x + away.y + away.z) / 3.0f;
    return 1.025f - u * u;
}

template <class F>
V4<F> glowColour(const F& g, const F& shade) {
    return {0.12f * g + shade, 0.97f * g + shade, 1.07f * g + shade, F(1.0f)};
}

// Sphere tracing with the glow gathered on the way. A lane stops when it
// comes within kHit of the surface or passes kFar; one that runs out of
// steps is shaded where it stands.
template <class F, class Sdf>
V4<F> march(const V3<F>& ro, const V3<F>& rd, const Look& look, const mat3& invRot, Sdf SDF) {
    const V4<F> background(vec4(0.05f, 0.05f, 0.05f, 0.0f));
    F D(0.0f), s(1.0f), g(0.0f);
    V3<F> p(F(0.0f));
    Mask<F> live(true);
    for (int i = 0; i < kMaxSteps; ++i) {
        live = live && !(s <= kHit) && !(D >= kFar);
        if (none_of(live)) break;
        const V3<F> q = ro + D * rd;
        where(live, p) = q;
        const F step = SDF(q) * look.stepScale;
        // Outside the shell, no glow where the radial projection is solid.
        F w(1.0f);
        const F r = length(q);
        const Mask<F> outside = live && r > kShell;
        if (any_of(outside)) where(outside, w) = smoothstep(0.0f, 1.0f, 2.0f * SDF(kShell * q / r));
        where(live, s) = step;
        where(live, D) = D + step;
        where(live, g) = g + look.glow / (10.0f * r * r + 1.0f) * w;
    }
    const Mask<F> hit = D < kFar;
    V4<F> colour = glowColour(g, F(0.0f)) + background;
    if (any_of(hit)) where(hit, colour) = glowColour(g, 0.1f * surfaceShade(p, invRot, SDF));
    return colour;
}

}  // namespace orb_common

namespace orb_ns {

using namespace orb_common;

thread_local const ShaderCtx* _ctx;
thread_local mat3 globalRot, globalInvRot;

constexpr Look kLook{3.0f, -12.0f, 0.9f, 2.0f, false};

// Offset from the nearest centre of a hexagonal lattice of period (sqrt 3 s, s).
template <class F>
V2<F> hexFold(const V2<F>& q, float s) {
    const vec2 r(1.7320508f * s, s);
    const V2<F> a = mod(q, V2<F>(r)) - V2<F>(r * 0.5f);
    const V2<F> b = mod(q - V2<F>(r * 0.5f), V2<F>(r)) - V2<F>(r * 0.5f);
    return select(dot(b, b) > dot(a, a), a, b);
}

template <class F>
F SDF(const V3<F>& p) {
    const F shell = abs(sdTOct(p, kShell)) - 0.24f;
    // The shell seen along the four tetrahedral axes: a hole wherever any of
    // the four views falls inside a hexagon of the lattice.
    const F &x = p.x, &y = p.y, &z = p.z;
    const V2<F> q1(0.7071068f * (x - y), -0.4082483f * (x + y) - 0.8164966f * z);
    const V2<F> q2(0.7071068f * (x + y), -0.4082483f * x + 0.4082483f * y + 0.8164966f * z);
    const V2<F> q3(0.7071068f * (x + y), 0.4082483f * x - 0.4082483f * y + 0.8164966f * z);
    const V2<F> q4(0.7071068f * (x - y), 0.4082483f * (x + y) - 0.8164966f * z);
    const F h1 = hexSup(hexFold(q1, 2.3f), 0.78f), h2 = hexSup(hexFold(q2, 2.3f), 0.78f);
    const F h3 = hexSup(hexFold(q3, 2.3f), 0.78f), h4 = hexSup(hexFold(q4, 2.3f), 0.78f);
    const F holes = -min(min(h1, h2), min(h3, h4));
    return max(holes, shell);
}

void setRotations(float time) {
    rotations(time, globalRot, globalInvRot);
}

template <class F>
void cameraRay(const V2<F>& fragCoord, V3<F>& ro, V3<F>& rd) {
    orb_common::cameraRay(fragCoord, _ctx->resolution, pulseCount(_ctx->time), kLook, globalRot, ro,
                          rd);
}

template <class F>
V4<F> render(const V2<F>& fragCoord) {
    V3<F> ro, rd;
    cameraRay(fragCoord, ro, rd);
    return march(ro, rd, kLook, globalInvRot, [](const V3<F>& p) { return SDF(p); });
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    setRotations(_ctx->time);
    fragColor = render(fragCoord) * pulseFlash(pulseCount(_ctx->time));
}

float SDF(vec3 p) {
    return SDF(V3<Dot>(p))[0];
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    V3<Dot> o, d;
    cameraRay(V2<Dot>(fragCoord), o, d);
    ro = vec3(o.x[0], o.y[0], o.z[0]);
    rd = vec3(d.x[0], d.y[0], d.z[0]);
}

}  // namespace orb_ns

namespace orb_cells_ns {

using namespace orb_common;

thread_local const ShaderCtx* _ctx;
thread_local mat3 globalRot, globalInvRot;

constexpr Look kLook{1.15f, -0.85f, 0.2f, 0.4f, true};

// Four plane waves along the tetrahedral axes, negative inside the cells:
// cos k(x+y+z) + cos k(x-y-z) + cos k(y-x-z) + cos k(z-x-y), which the sum
// formulas fold into one product of three cosines.
template <class F>
F hexField(const V3<F>& p) {
    const float k = 3.0f * 0.5773503f;
    return 4.0f * cos(k * p.x) * cos(k * p.y) * cos(k * p.z);
}

template <class F>
F SDF(const V3<F>& p) {
    const F o = sdTOct(p, kShell);
    // A smooth maximum of o and 0.3 H - o: a thin shell about the polyhedron
    // that exists only where the cosine field is negative.
    return -smin(o - 0.3f * hexField(p), -o, 0.4f);
}

void setRotations(float time) {
    rotations(time, globalRot, globalInvRot);
}

template <class F>
void cameraRay(const V2<F>& fragCoord, V3<F>& ro, V3<F>& rd) {
    orb_common::cameraRay(fragCoord, _ctx->resolution, pulseCount(_ctx->time), kLook, globalRot, ro,
                          rd);
}

template <class F>
V4<F> render(const V2<F>& fragCoord) {
    V3<F> ro, rd;
    cameraRay(fragCoord, ro, rd);
    return march(ro, rd, kLook, globalInvRot, [](const V3<F>& p) { return SDF(p); });
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    setRotations(_ctx->time);
    fragColor = render(fragCoord) * pulseFlash(pulseCount(_ctx->time));
}

float SDF(vec3 p) {
    return SDF(V3<Dot>(p))[0];
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    V3<Dot> o, d;
    cameraRay(V2<Dot>(fragCoord), o, d);
    ro = vec3(o.x[0], o.y[0], o.z[0]);
    rd = vec3(d.x[0], d.y[0], d.z[0]);
}

}  // namespace orb_cells_ns

void orb(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    orb_ns::_ctx = &ctx;
    lanes::ShadeDot<orb_ns::mainImage<Dot>>(fragColor, fragCoord);
}

void orb_cells(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    orb_cells_ns::_ctx = &ctx;
    lanes::ShadeDot<orb_cells_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void orb(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    orb_ns::_ctx = &ctx;
    lanes::ShadeRow<orb_ns::mainImage<Pack>>(fragColor, x, n, y);
}

void orb_cells(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    orb_cells_ns::_ctx = &ctx;
    lanes::ShadeRow<orb_cells_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
