// hexlat: the viewer floats inside an endless, slowly turning lattice of
// hexagonal beams drilled by a fine grid of hexagonal bores, while six jointed
// arms of rounded hexagonal prisms wave around the view axis. Dark physically
// shaded surfaces; a cyan-to-white band of light along the depth axis is
// gathered as glow along every ray. The camera target jumps once per bar and
// every bar starts with a brightness kick.
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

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

namespace hexlat_ns {

using namespace lanes;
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
const vec3 kLight = glm::normalize(vec3(-1.0f, 1.0f, -1.0f));

template <class F>
constexpr bool kPlain = std::is_same_v<F, Dot>;

// x / k for a constant k. The fast form multiplies by the rounded reciprocal
// and corrects the quotient with its exact remainder (two fused
// multiply-adds), which gives the correctly rounded quotient, bit for bit the
// division, for every x from 1e-30 to 1e30 in magnitude; a vector division
// costs as much as a dozen multiplications.
template <class F>
F divLanes(const F& x, float k) {
    if constexpr (kPlain<F>) {
        return x / k;
    } else {
        const float r = 1.0f / k;
        const F q = x * r;
        return stdx::fma(stdx::fma(-q, F(k), x), F(r), q);
    }
}

// mod(x, P) = x - P floor(x / P).
template <class F>
F modLanes(const F& x, float P) {
    return x - P * floor(divLanes(x, P));
}

// x^4 and x^5: the fast form by products.
template <class F>
F pow4(const F& x) {
    if constexpr (kPlain<F>) {
        return stdx::pow(x, F(4.0f));
    } else {
        const F x2 = x * x;
        return x2 * x2;
    }
}

template <class F>
F pow5(const F& x) {
    if constexpr (kPlain<F>) {
        return stdx::pow(x, F(5.0f));
    } else {
        const F x2 = x * x;
        return x2 * x2 * x;
    }
}

// ---- The shader ----

// The turn whose cosine is c and sine s: (x c - y s, x s + y c).
template <class F>
V2<F> rotcs(const V2<F>& v, const Same<F>& c, const Same<F>& s) {
    return V2<F>(c * v.x - s * v.y, s * v.x + c * v.y);
}

template <class F>
V2<F> rot(const V2<F>& v, const F& a) {
    F s, c;
    sinCos(a, s, c);
    return rotcs(v, c, s);
}

// Two values in [0, 1) from one; the constants are arbitrary.
vec2 hash2(float x) {
    const float a = glm::fract(0.1031f * x), b = glm::fract(0.11369f * x);
    const float s = a * (b + 33.33f) + b * (a + 33.33f);
    const float A = a + s, B = b + s;
    return vec2(glm::fract((A + B) * A), glm::fract(2.0f * A * B));
}

// The cosine and sine of the sector turns k pi / 3 for k = -3 .. 3 (the
// only ones an angle in [-pi, pi] can ask for), as the library gives them.
struct Turn {
    float c, s;
};
const std::array<Turn, 7> kTurns = [] {
    std::array<Turn, 7> t{};
    for (int k = -3; k <= 3; ++k) {
        const float a = kSector * float(k);
        t[size_t(k + 3)] = {std::cos(a), std::sin(a)};
    }
    return t;
}();

// Turns v into the sixth of the plane that straddles +y; the angle is
// measured from +y towards +x.
template <class F>
V2<F> pmod(const V2<F>& v) {
    const F phi = arcTan2(v.x, v.y);
    const F k = floor(divLanes(kHalfSector - phi, kSector));
    F c(std::numeric_limits<float>::quiet_NaN()), s = c;
    for (int j = -3; j <= 3; ++j) {
        const Mask<F> at = k == float(j);
        where(at, c) = kTurns[size_t(j + 3)].c;
        where(at, s) = kTurns[size_t(j + 3)].s;
    }
    return V2<F>(c * v.x + s * v.y, -s * v.x + c * v.y);
}

// A hexagonal prism along z.
template <class F>
F hexPrism(const V3<F>& q, float radius, float halfLength) {
    return max(abs(q.z) - halfLength, hexSup(V2<F>(q.x, q.y), radius));
}

// Polynomial smooth minimum.
template <class F>
F opSmooth(const F& a, const Same<F>& b, float k) {
    const F h = clamp(divLanes((b - a) * 0.5f, k) + 0.5f, 0.0f, 1.0f);
    return mix<F>(b, a, h) - k * h * (1.0f - h);
}

// Smoothly removes a from b.
template <class F>
F opSmoothSub(const F& a, const Same<F>& b, float k) {
    const F h = clamp(0.5f - divLanes(0.5f * (b + a), k), 0.0f, 1.0f);
    return mix<F>(b, -a, h) + k * h * (1.0f - h);
}

template <class F>
V3<F> schlick(const V3<F>& F0, const F& cosTheta) {
    return F0 + (1.0f - F0) * pow5(1.0f - cosTheta);
}

// Both scatter factors are f; n.L and n.V cancel out of it.
template <class F>
V3<F> diffuseDisney([[maybe_unused]] const V3<F>& n, const V3<F>& V, const V3<F>& L, vec3 albedo,
                    float r) {
    const V3<F> H = normalize(V + L);
    const F LH = clamp(dot(L, H), 0.0f, 1.0f);
    const F f = 0.5f + 2.0f * r * (LH * LH);
    return V3<F>(albedo) * f * f / kPi;
}

template <class F>
V3<F> specularCookTorrance(const V3<F>& n, const V3<F>& V, const V3<F>& L, vec3 F0, float r) {
    const V3<F> H = normalize(V + L);
    const F NL = clamp(dot(n, L), 0.0f, 1.0f);
    const F NV = clamp(dot(n, V), 0.0f, 1.0f);
    const F NH = clamp(dot(n, H), 0.0f, 1.0f);
    const F NH2 = NH * NH;
    const float a2 = std::pow(r, 4.0f);
    const F x = (a2 - 1.0f) * NH2 + 1.0f;
    const F D = a2 / (kPi * (x * x));
    const float k = 0.5f * a2 + 1e-4f;
    const F G = NL / (NL * (1.0f - k) + k) * (NV / (NV * (1.0f - k) + k));
    const V3<F> Fr = schlick(V3<F>(F0), clamp(dot(V, H), 0.0f, 1.0f));
    return Fr * D * G / (4.0f * NL * NV + 1e-4f);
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

// What map reads of a frame: the time, and the fold cache as it stands when
// a call begins.
struct Frame {
    float T;
    float bore;
    vec4 fold[4];
    vec3 off[4];
    // The most the four segment frames can move the arm away from its root:
    // each turns about y (keeping lengths) and then shifts by (0, lift, 0) +
    // its offset.
    float armSpan;
};

Frame frame() {
    Frame fr{_ctx->time, gBore, {}, {}, 0.0f};
    for (int i = 0; i < 4; ++i) {
        fr.fold[i] = gFold[i];
        fr.off[i] = gOff[i];
        fr.armSpan += glm::length(gOff[i] + vec3(0.0f, gFold[i].z, 0.0f));
    }
    return fr;
}

// The bores only carve where the beams come within 0.18 (the blend width)
// plus the bore radius: from further away every blend weight is exactly 0
// and L passes through unchanged. 0.01 covers rounding.
template <class F>
Mask<F> boresMayCarve(const F& L, const Frame& fr) {
    return !(L >= 0.18f + fr.bore + 0.01f);
}

// Likewise the arm only changes L where one of its segments comes within
// 0.45 (its blend width) of L. A segment is at least 0.612 rho - 0.72 from
// a point rho from its centre: its distance is the larger of |z| - 0.62 and
// the hexagon's support (at least cos 30 degrees of |xy|) - 0.26, less the
// rounding 0.1, and the larger of |z| and |xy| is at least rho / sqrt 2
// (0.612 < cos 30 degrees / sqrt 2). The centres lie within armSpan of the
// root frame's origin, which is at least sqrt((|XY| - 0.95)^2 + Z^2) from p.
template <class F>
Mask<F> armMayReach(const F& L, const V2<F>& XY, const F& Z, const Frame& fr) {
    const F radial = sqrt(dot(XY, XY)) - 0.95f;
    const F root = sqrt(radial * radial + Z * Z);
    const F nearest = 0.612f * (root - fr.armSpan) - 0.72f;
    return !(nearest >= L + 0.46f);
}

template <class F>
F map(const V3<F>& p, const Frame& fr) {
    const float T = fr.T;
    // Beams of radius 0.72 along all three axes, one cell per 6 units.
    const V2<F> XY = rot(p.xy(), 0.12f * p.z - 0.05f * T);
    const F Z = p.z - 6.0f * T;
    const F x = modLanes(XY.x, 6.0f) - 3.0f, y = modLanes(XY.y, 6.0f) - 3.0f,
            z = modLanes(Z, 6.0f) - 3.0f;
    F L(1e6f);
    L = opSmooth(L, hexSup(V2<F>(y, z), 0.72f), 0.22f);
    L = opSmooth(L, hexSup(V2<F>(z, x), 0.72f), 0.22f);
    L = opSmooth(L, hexSup(V2<F>(x, y), 0.72f), 0.22f);

    L += 0.05f * (sine(2.2f * T + p.x) + cosine(1.4f * T + p.y) + sine(p.z - 4.0f * T));

    // Bores along all three axes, one cell per 1.05 units.
    if (any_of(boresMayCarve(L, fr))) {
        const F Zb = p.z - 1.6f * T;
        const V2<F> XYb = rot(p.xy(), 0.08f * Zb - 0.16f * T);
        const F xb = modLanes(XYb.x, 1.05f) - 0.525f, yb = modLanes(XYb.y, 1.05f) - 0.525f,
                zb = modLanes(Zb, 1.05f) - 0.525f;
        L = opSmoothSub(hexSup(V2<F>(yb, zb), fr.bore), L, 0.18f);
        L = opSmoothSub(hexSup(V2<F>(zb, xb), fr.bore), L, 0.18f);
        L = opSmoothSub(hexSup(V2<F>(xb, yb), fr.bore), L, 0.18f);
    }

    // One arm, seen in every sixth of the turn: four segments, each in the
    // frame of the one before.
    if (any_of(armMayReach(L, XY, Z, fr))) {
        const V2<F> u = pmod(XY);
        V3<F> q(u.x, u.y - 0.95f, Z);
        for (int i = 0; i < 4; ++i) {
            const vec4 fold = fr.fold[i];
            const V2<F> xz = rotcs(V2<F>(q.x, q.z), fold.x, fold.y);
            q = V3<F>(xz.x, q.y - fold.z, xz.y) - V3<F>(fr.off[i]);
            L = opSmooth(L, hexPrism(q, 0.26f, 0.62f) - 0.1f, 0.45f);
        }
    }
    return L;
}

// Tetrahedral differences; the four samples are summed in this order.
template <class F>
V3<F> getNormal(const V3<F>& p, const Frame& fr) {
    constexpr float h = 1e-4f;
    const vec3 corners[4] = {{1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, 1}};
    V3<F> n = V3<F>(corners[0]) * map(p + V3<F>(h * corners[0]), fr);
    for (int i = 1; i < 4; ++i) n += V3<F>(corners[i]) * map(p + V3<F>(h * corners[i]), fr);
    return normalize(n);
}

template <class F>
V3<F> bandTint(const F& x) {
    return mix(V3<F>(common::kCyan), V3<F>(kBandWhite), smoothstep(0.35f, 0.72f, x));
}

// The band of light along z: 1 at its crests.
template <class F>
F band(const F& z, float T) {
    return 0.5f + 0.5f * sine(0.21f * z - 2.6f * T);
}

// The bar clock: bars since time 0 and how far into the current one.
float barPhase(float T, float& bar) {
    const float b = T * 43.75f / 60.0f;
    bar = std::floor(b);
    return b - bar;
}

// The camera of a frame: where it sits, its axes and the turn of the image.
struct Camera {
    vec3 ro, right, up, forward;
    float c, s;
};

Camera camera(float T) {
    // The target jumps once a bar, easing from the previous bar's offset.
    float n;
    const float phase = barPhase(T, n);
    const vec2 P = 1.15f * (hash2(n) - 0.5f);
    const vec2 Q = 1.15f * (hash2(n - 1.0f) - 0.5f);
    const float e = std::exp(-52.0f * phase);
    const vec2 g = (1.0f - e) * P + e * Q;

    Camera cam;
    cam.ro = vec3(g.x, g.y, -0.1f);
    cam.forward = glm::normalize(vec3(-g.x, -g.y, 0.1f));
    cam.right = glm::normalize(glm::cross(vec3(0.0f, 1.0f, 0.0f), cam.forward));
    cam.up = glm::cross(cam.forward, cam.right);
    cam.c = std::cos(0.28f * T);
    cam.s = std::sin(0.28f * T);
    return cam;
}

template <class F>
V3<F> cameraRay(const V2<F>& fragCoord, vec3 R, const Camera& cam) {
    V2<F> uv = (2.0f * fragCoord - V2<F>(vec2(R))) / glm::min(R.x, R.y);
    uv = rotcs(uv, F(cam.c), F(cam.s));
    return normalize(uv.x * V3<F>(cam.right) + uv.y * V3<F>(cam.up) + V3<F>(1.4f * cam.forward));
}

// One step of sphere tracing for the live lanes, with the glow gathered on
// the way: a lane stops on a hit or past the far limit, and keeps its t and
// glow from then on. Returns the lanes that stepped.
template <class F>
Mask<F> marchStep(const V3<F>& ro, const V3<F>& rd, const Frame& fr, F& t, V3<F>& glow,
                  Mask<F> live) {
    const V3<F> p = ro + t * rd;
    const F d = map(p, fr);
    live = live && !(0.0025f * t + 0.001f > abs(d)) && !(t > kFar);
    if (none_of(live)) return live;
    const F s = 0.85f * d;
    where(live, t) = t + s;
    const F w = band(p.z, fr.T);
    const F J = 0.0015f + 0.0165f * pow4(w);
    where(live, glow) = glow + J * bandTint(w) / power(max(F(0.008f), abs(s)), 0.8f);
    return live;
}

template <class F>
F march(const V3<F>& ro, const V3<F>& rd, const Frame& fr, V3<F>& glow) {
    F t(0.0f);
    glow = V3<F>(F(0.0f));
    Mask<F> live(true);
    for (int i = 0; i < kMaxSteps; ++i) {
        live = marchStep(ro, rd, fr, t, glow, live);
        if (none_of(live)) break;
    }
    return t;
}

template <class F>
V3<F> shade(const V3<F>& p, const V3<F>& ro, const Frame& fr) {
    const V3<F> n = getNormal(p, fr);
    const V3<F> V = normalize(ro - p);
    const V3<F> L(kLight);
    const F NL = clamp(dot(n, L), 0.0f, 1.0f);
    V3<F> colour = (diffuseDisney(n, V, L, kInk, kRoughness) +
                    specularCookTorrance(n, V, L, kGrey, kRoughness)) *
                   NL * kPi * 1.5f;
    const F rim = pow4(1.0f - clamp(dot(V, n), 0.0f, 1.0f));
    colour += rim * bandTint(band(p.z, fr.T)) * 0.3f;
    return colour;
}

// The colour of a ray that marched to t, gathering glow.
template <class F>
V4<F> rayColour(const V3<F>& ro, const V3<F>& rd, const F& t, const V3<F>& glow, const Frame& fr) {
    // A ray that runs out of steps short of the far limit counts as a hit.
    V3<F> colour(kMiss);
    const Mask<F> hit = t < kFar;
    if (any_of(hit)) where(hit, colour) = shade(ro + t * rd, ro, fr);

    float bar;
    const float kick = 1.0f + 0.2f * std::exp(-28.0f * barPhase(fr.T, bar));
    const V3<F> c = clamp((colour + glow) * exp(-0.15f * t) * kick, 0.0f, 1.0f);
    return V4<F>(Each(c, [](const F& v) { return power(v, 0.4545f); }), F(1.0f));
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    initFold();
    const Frame fr = frame();
    const Camera cam = camera(fr.T);
    const V3<F> ro(cam.ro);
    const V3<F> rd = cameraRay(fragCoord, _ctx->resolution, cam);
    V3<F> glow;
    const F t = march(ro, rd, fr, glow);
    fragColor = rayColour(ro, rd, t, glow, fr);
}

// ---- The fast form: a row at a time ----
// The rays of one packet need anything from a few steps to all 64, and a
// packet marches as long as its slowest ray. So the fast form marches a
// whole row as a stream instead: a lane whose ray has finished takes the
// row's next ray at once. Every ray still takes exactly its own steps.

// The rays of a row: directions first, then where they stopped and the
// glow they gathered; n = the dots of the row.
struct RowRays {
    std::vector<vec3> rd, glow;
    std::vector<float> t;
    void resize(int n) {
        rd.resize(size_t(n));
        glow.resize(size_t(n));
        t.resize(size_t(n));
    }
};

// Runs fn(count, dots) over the n dots of a row, a packet at a time:
// dots[l] is the dot in lane l, and the lanes past count repeat the last.
template <class Fn>
void forPackets(int n, Fn fn) {
    for (int i0 = 0; i0 < n; i0 += kLanes) {
        const int count = n - i0 < kLanes ? n - i0 : kLanes;
        int dots[kLanes];
        for (int l = 0; l < kLanes; ++l) dots[l] = i0 + (l < count ? l : count - 1);
        fn(count, dots);
    }
}

V3<Pack> load(const std::vector<vec3>& v, const int* dots) {
    return {Pack([&](int l) { return v[size_t(dots[l])].x; }),
            Pack([&](int l) { return v[size_t(dots[l])].y; }),
            Pack([&](int l) { return v[size_t(dots[l])].z; })};
}

vec3 lane(const V3<Pack>& v, int l) {
    return vec3(v.x[l], v.y[l], v.z[l]);
}

void marchRow(vec3 origin, const Frame& fr, RowRays& rays, int n) {
    const V3<Pack> ro(origin);
    V3<Pack> rd(Pack(0.0f)), glow(Pack(0.0f));
    Pack t(0.0f), steps(0.0f);
    Mask<Pack> busy(false);
    int ray[kLanes];  // the dot each busy lane marches
    int next = 0;
    auto take = [&](int l) {
        busy[l] = next < n;
        if (next == n) return;
        ray[l] = next;
        const vec3 d = rays.rd[size_t(next++)];
        rd.x[l] = d.x;
        rd.y[l] = d.y;
        rd.z[l] = d.z;
        t[l] = 0.0f;
        glow.x[l] = glow.y[l] = glow.z[l] = 0.0f;
        steps[l] = 0.0f;
    };
    for (int l = 0; l < kLanes; ++l) take(l);
    while (any_of(busy)) {
        const Mask<Pack> stepped = marchStep(ro, rd, fr, t, glow, busy);
        where(stepped, steps) = steps + 1.0f;
        const Mask<Pack> done = busy && (!stepped || steps == float(kMaxSteps));
        if (none_of(done)) continue;
        for (int l = 0; l < kLanes; ++l) {
            if (!done[l]) continue;
            rays.t[size_t(ray[l])] = t[l];
            rays.glow[size_t(ray[l])] = lane(glow, l);
            take(l);
        }
    }
}

TXM_LANES_FLATTEN void shadeRow(vec4* fragColor, const float* x, int n, float y) {
    initFold();
    const Frame fr = frame();
    const Camera cam = camera(fr.T);
    thread_local RowRays rays;
    rays.resize(n);
    forPackets(n, [&](int count, const int* dots) {
        const Pack px([&](int l) { return x[dots[l]]; });
        const V3<Pack> rd = cameraRay(V2<Pack>(px, Pack(y)), _ctx->resolution, cam);
        for (int l = 0; l < count; ++l) rays.rd[size_t(dots[l])] = lane(rd, l);
    });
    marchRow(cam.ro, fr, rays, n);
    forPackets(n, [&](int count, const int* dots) {
        const Pack t([&](int l) { return rays.t[size_t(dots[l])]; });
        const V4<Pack> c =
            rayColour(V3<Pack>(cam.ro), load(rays.rd, dots), t, load(rays.glow, dots), fr);
        for (int l = 0; l < count; ++l) fragColor[dots[l]] = vec4(c.x[l], c.y[l], c.z[l], c.w[l]);
    });
}

// ---- One dot at a time, for the tests ----

float map(vec3 p) {
    return map(V3<Dot>(p), frame())[0];
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    const Camera cam = camera(_ctx->time);
    const V3<Dot> d = cameraRay(V2<Dot>(fragCoord), _ctx->resolution, cam);
    ro = cam.ro;
    rd = vec3(d.x[0], d.y[0], d.z[0]);
}

float march(vec3 ro, vec3 rd, vec3& glow) {
    V3<Dot> g;
    const Dot t = march(V3<Dot>(ro), V3<Dot>(rd), frame(), g);
    glow = vec3(g.x[0], g.y[0], g.z[0]);
    return t[0];
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

float fastSin(float x) {
    return sine(Pack(x))[0];
}

float fastCos(float x) {
    return cosine(Pack(x))[0];
}

float fastAtan2(float y, float x) {
    return arcTan2(Pack(y), Pack(x))[0];
}

float fastPow(float x, float e) {
    return power(Pack(x), e)[0];
}

float fastDiv(float x, float k) {
    return divLanes(Pack(x), k)[0];
}

}  // namespace hexlat_ns

void hexlat(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    hexlat_ns::_ctx = &ctx;
    hexlat_ns::mainImage(fragColor, fragCoord);
}

namespace packed {

void hexlat(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    hexlat_ns::_ctx = &ctx;
    hexlat_ns::shadeRow(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
