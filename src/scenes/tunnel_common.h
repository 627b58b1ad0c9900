// The frame the two tunnel shaders (cryo, honey) share: a camera flying along
// a path with a zoom kick on every pulse, a sphere-trace of at most 100 steps
// and 55 units, one directional light with the environment image of channel 0
// for reflections, occlusion, fog, ACES tone mapping, vignette and gamma.
// Each shader plugs its own path, distance field, normal and wall emission
// into this frame through a Tunnel record; distances are in scene units, time
// in seconds, and the pulses follow 175 beats per minute (one every two beats).
//
// Everything per dot is written once over a lane type F (shader/lanes.h):
// Dot for the plain one-dot form, Pack for a row of dots at a time. Per-frame
// values (the camera frame, the zoom) stay floats and broadcast.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

#include "scenes/shader_common.h"
#include "shader/lane_math.h"
#include "shader/lanes.h"
#include "shader/shader.h"

namespace shadertoy::tunnel_common {

using namespace lanes;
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

// q * rot(a) with an angle per lane.
// Offset from the nearest centre of the hexagonal lattice with centres at the
// corners and the middle of every r.x by r.y rectangle.
template <class F>
V2<F> latticeOffset(const V2<F>& q, glm::vec2 r) {
    const V2<F> R(r), half(r / 2.0f);
    const V2<F> a = mod(q, R) - half;
    const V2<F> b = mod(q - half, R) - half;
    return select(dot(b, b) > dot(a, a), a, b);
}

template <class F>
F aces(const F& c) {
    return clamp(c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
}

template <class F, class Map>
V3<F> centralNormal(const V3<F>& p, Map map) {
    const V3<F> dx(glm::vec3(kNormalOffset, 0.0f, 0.0f)), dy(glm::vec3(0.0f, kNormalOffset, 0.0f)),
        dz(glm::vec3(0.0f, 0.0f, kNormalOffset));
    return normalize(
        V3<F>(map(p + dx) - map(p - dx), map(p + dy) - map(p - dy), map(p + dz) - map(p - dz)));
}

// Icy glow colour of a glow strength v in [0, 1]: blue first, white at the core.
template <class F>
V3<F> cryoGlow(const F& v) {
    const std::array<F, 3> p = powers(v, std::array<float, 3>{16.0f, 2.2f, 1.8f});
    return {1.4f * p[0], p[1], 1.15f * p[2]};
}

// ---- The camera ----

// The camera's frame at a time: where it is, where it looks, and the zoom.
struct Camera {
    glm::vec3 ro, right, up, forward;
    float zoom;
};

template <glm::vec3 (*getPath)(float)>
Camera cameraAt(float time) {
    Camera cam;
    cam.zoom = zoom(pulseCount(time));
    cam.ro = getPath(0.05f * time);
    const glm::vec3 target = getPath(0.05f * time + 0.5f);
    cam.forward = glm::normalize(target - cam.ro);
    const glm::vec3 upHint(0.2f * std::sin(0.3f * time), 1.0f, 0.0f);
    cam.right = glm::normalize(glm::cross(upHint, cam.forward));
    cam.up = glm::cross(cam.forward, cam.right);
    return cam;
}

// The camera ray's unit direction through a dot, and the dot's zoomed screen
// position uv (units of the picture height, 0 at the centre).
template <class F>
V3<F> cameraDir(const Camera& cam, const V2<F>& fragCoord, glm::vec3 R, V2<F>& uv) {
    uv = V2<F>((fragCoord.x - 0.5f * R.x) / R.y, (fragCoord.y - 0.5f * R.y) / R.y) * F(cam.zoom);
    return normalize(uv.x * V3<F>(cam.right) + uv.y * V3<F>(cam.up) + V3<F>(cam.forward));
}

template <glm::vec3 (*getPath)(float)>
void cameraRay(glm::vec2 fragCoord, glm::vec3 R, float time, glm::vec3& ro, glm::vec3& rd,
               glm::vec2& uv) {
    const Camera cam = cameraAt<getPath>(time);
    V2<Dot> at;
    const V3<Dot> d = cameraDir(cam, V2<Dot>(fragCoord), R, at);
    ro = cam.ro;
    rd = glm::vec3(d.x[0], d.y[0], d.z[0]);
    uv = glm::vec2(at.x[0], at.y[0]);
}

// ---- The march ----

// Where a marched ray stopped, and whether to shade it as a surface there.
struct RayEnd {
    float t;
    // A hit short of kFar, or a ray whose steps ran out short of kFar (shaded
    // where it stopped); false for a ray that passed kFar, found before or
    // after its hit test.
    bool surface;
};

// A packet of lanes marching rays of a row, each lane with its ray, t,
// direction and steps taken. A lane left without a ray keeps marching its
// last one, unused.
template <class F>
struct RayLanes {
    static constexpr int L = int(F::size());
    alignas(64) float T[L] = {}, X[L] = {}, Y[L] = {}, Z[L] = {}, S[L] = {};
    int ray[L] = {};
    bool active[L] = {};
    F t, steps;
    V3<F> d;
    Mask<F> on;

    // Gives lane l the next of the n rays along dirs, if any is left.
    void take(int l, const glm::vec3* dirs, int n, int& next) {
        active[l] = next < n;
        if (!active[l]) return;
        ray[l] = next;
        X[l] = dirs[next].x;
        Y[l] = dirs[next].y;
        Z[l] = dirs[next].z;
        T[l] = S[l] = 0.0f;
        ++next;
    }
    void load() {
        const stdx::vector_aligned_tag aligned;
        t = F(T, aligned);
        steps = F(S, aligned);
        d = V3<F>(F(X, aligned), F(Y, aligned), F(Z, aligned));
        on = Mask<F>(active, stdx::element_aligned);
    }
    // Takes over the rays of other's lanes into its own idle lanes, as many as
    // fit.
    void gather(RayLanes& other) {
        const stdx::vector_aligned_tag aligned;
        for (RayLanes* g : {this, &other}) {
            g->t.copy_to(g->T, aligned);
            g->steps.copy_to(g->S, aligned);
        }
        for (int l = 0, m = 0; l < L; ++l) {
            if (active[l]) continue;
            while (m < L && !other.active[m]) ++m;
            if (m == L) break;
            ray[l] = other.ray[m];
            T[l] = other.T[m], S[l] = other.S[m];
            X[l] = other.X[m], Y[l] = other.Y[m], Z[l] = other.Z[m];
            active[l] = true;
            other.active[m] = false;
        }
        load();
        other.load();
    }
    // One step with the distance bound dist at every lane's point; finished
    // rays are written to ends and their lanes take the next rays.
    void step(const F& dist, RayEnd* ends, const glm::vec3* dirs, int n, int& next) {
        const Mask<F> hit = on && dist < kHit;
        const Mask<F> far = on && !(dist < kHit) && t > kFar;
        const Mask<F> going = on && !hit && !far;
        where(going, t) = t + kStepScale * dist;
        where(going, steps) = steps + 1.0f;
        const Mask<F> done = hit || far || (going && steps >= float(kMaxSteps));
        if (none_of(done)) return;
        const stdx::vector_aligned_tag aligned;
        t.copy_to(T, aligned);
        steps.copy_to(S, aligned);
        for (Mask<F> left = done; any_of(left);) {
            const int l = stdx::find_first_set(left);
            left[l] = false;
            ends[ray[l]] = {T[l], !far[l] && !(T[l] >= kFar)};
            take(l, dirs, n, next);
        }
        load();
    }
};

// Marches the rays ro + t dirs[i], i < n (unit directions), through the lanes
// of F into ends[i]. A lane takes the next ray as soon as its own is done, so
// that no lane idles while rays are left; each ray takes the steps it would
// take alone. A pack marches two packets side by side: their steps do not
// wait on each other, so the processor overlaps them.
template <class F, class Map>
void marchRays(glm::vec3 ro, const glm::vec3* dirs, int n, RayEnd* ends, Map map) {
    constexpr int G = std::is_same_v<F, Dot> ? 1 : 2;
    RayLanes<F> group[G];
    int next = 0;
    for (RayLanes<F>& g : group) {
        for (int l = 0; l < g.L; ++l) g.take(l, dirs, n, next);
        g.load();
    }
    const V3<F> o(ro);
    for (;;) {
        int live[G], all = 0;
        for (int i = 0; i < G; ++i) all += live[i] = stdx::popcount(group[i].on);
        if (all == 0) break;
        // Once every ray has started, the last ones close up into one packet.
        if (G > 1 && next == n && live[G - 1] > 0 && all <= group[0].L) {
            group[0].gather(group[G - 1]);
            live[0] = all;
            live[G - 1] = 0;
        }
        F dist[G];
        for (int i = 0; i < G; ++i) {
            if (live[i] > 0) dist[i] = map(o + group[i].t * group[i].d);
        }
        for (int i = 0; i < G; ++i) {
            if (live[i] > 0) group[i].step(dist[i], ends, dirs, n, next);
        }
    }
}

// One ray through a plain distance field: true when it is to be shaded as a
// surface at ro + t rd.
template <float (*map)(glm::vec3)>
bool march(glm::vec3 ro, glm::vec3 rd, float& t) {
    RayEnd end;
    marchRays<Dot>(ro, &rd, 1, &end,
                   [](const V3<Dot>& p) { return Dot(map(glm::vec3(p.x[0], p.y[0], p.z[0]))); });
    t = end.t;
    return end.surface;
}

// ---- Shading ----

// The mirror direction of rd off a surface of normal n.
template <class F>
V3<F> mirror(const V3<F>& rd, const V3<F>& n) {
    return rd - 2.0f * dot(rd, n) * n;
}

// The light of a surface point p with normal n, reached along rd after t
// units; reflected is the environment seen along mirror(rd, n).
template <class F, class Map>
V3<F> shadeLanes(const V3<F>& p, const V3<F>& n, const V3<F>& rd, const F& t, const V3<F>& emission,
                 const V3<F>& reflected, Map map) {
    const V3<F> L(glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f)));
    const F v = dot(rd, n);
    const V3<F> dr = mirror(rd, n);
    const F spec = power(max(dot(dr, L), 0.0f), 64.0f);
    const F Fr = 0.42f * power(clamp(v + 1.0f, 0.0f, 1.0f), 5.0f) + 0.18f;
    const F D = max(dot(n, L), 0.0f);
    const F o = clamp(map(p + kOcclusionReach * n) / kOcclusionReach, 0.0f, 1.0f);
    const F fog = exponential(-kFog * t);
    return ((Fr * reflected + (1.0f - Fr) * V3<F>(kFallback)) * (D + kAmbient) + spec * reflected +
            emission) *
           o * fog;
}

// ---- The environment image, a pack at a time ----
// ShaderSampler::sampleDir for every lane: the same texels and weights, the
// angles from the lane math.

// A texel index along one axis of size texels, from whole-numbered lanes.
inline Pack texelIndex(const Pack& index, int size, bool wrap) {
    const float n = float(size);
    if (!wrap) return clamp(index, 0.0f, n - 1.0f);
    const Pack m = index - n * floor(index / n);
    return select(m < n, m, 0.0f);  // m can round up to size itself
}

// The rgb of texel (tx, ty) in every lane, both whole and in range.
inline V3<Pack> texels(const ShaderSampler& img, const Pack& tx, const Pack& ty) {
    using Ints = stdx::rebind_simd_t<int, Pack>;
    const Ints at = stdx::static_simd_cast<Ints>(ty) * img.width + stdx::static_simd_cast<Ints>(tx);
    static_assert(std::endian::native == std::endian::little);
    alignas(64) int32_t rgba[kLanes];  // R, G, B, A from the low byte up
    for (int l = 0; l < kLanes; ++l) std::memcpy(&rgba[l], img.data + 4 * size_t(at[l]), 4);
    const Ints c(rgba, stdx::vector_aligned);
    auto channel = [&c](int shift) {
        return stdx::static_simd_cast<Pack>((c >> shift) & 0xff) / 255.0f;
    };
    return {channel(0), channel(8), channel(16)};
}

inline V3<Pack> texelsAt(const ShaderSampler& img, const Pack& x, const Pack& y) {
    return texels(img, texelIndex(x, img.width, img.wrap), texelIndex(y, img.height, img.wrap));
}

inline V3<Pack> sampleDir(const ShaderSampler& img, const V3<Pack>& d) {
    const V3<Pack> none(Pack(0.0f));
    if (!img.data || img.width <= 0 || img.height <= 0) return none;
    constexpr float kTwoPi = 6.28318530718f, kPi = 3.14159265359f;
    const Pack len = length(d);
    const Mask<Pack> valid = len > 0.0f && len <= std::numeric_limits<float>::max();
    if (none_of(valid)) return none;
    const Pack u = arcTan2(d.z / len, d.x / len) / kTwoPi + 0.5f;
    const Pack v = 1.0f - arcCos(clamp(d.y / len, -1.0f, 1.0f)) / kPi;
    // Invalid lanes read texel (0, 0), so that every index stays in the image.
    const Pack x = select(valid, u * float(img.width), 0.0f);
    const Pack y = select(valid, (1.0f - v) * float(img.height), 0.0f);
    V3<Pack> c;
    if (!img.linear) {
        c = texelsAt(img, floor(x), floor(y));
    } else {
        const Pack fx = x - 0.5f, fy = y - 0.5f;
        const Pack x0 = floor(fx), y0 = floor(fy);
        const Pack tx = fx - x0, ty = fy - y0;
        c = mix(mix(texelsAt(img, x0, y0), texelsAt(img, x0 + 1.0f, y0), tx),
                mix(texelsAt(img, x0, y0 + 1.0f), texelsAt(img, x0 + 1.0f, y0 + 1.0f), tx), ty);
    }
    return select(valid, c, none);
}

// The environment image (channel 0, equirectangular) seen along d.
template <class F>
V3<F> environment(const ShaderSampler& env, const V3<F>& d) {
    if constexpr (std::is_same_v<F, Dot>) {
        const glm::vec4 c = env.sampleDir(glm::vec3(d.x[0], d.y[0], d.z[0]));
        return V3<F>(glm::vec3(c));
    } else {
        return sampleDir(env, d);
    }
}

// shadeLanes for one point, env being channel 0.
template <float (*map)(glm::vec3)>
glm::vec3 shade(glm::vec3 p, glm::vec3 n, glm::vec3 rd, float t, glm::vec3 emission,
                const ShaderSampler& env) {
    const V3<Dot> N(n), Rd(rd);
    const V3<Dot> c =
        shadeLanes(V3<Dot>(p), N, Rd, Dot(t), V3<Dot>(emission), environment(env, mirror(Rd, N)),
                   [](const V3<Dot>& q) { return Dot(map(glm::vec3(q.x[0], q.y[0], q.z[0]))); });
    return {c.x[0], c.y[0], c.z[0]};
}

// A tunnel shader plugs itself into the frame with a type T holding its
// static members: getPath(x) (the camera path, x = 0.05 time for the camera;
// plain floats), prepare() (per-frame work, run before a row), and, over
// lanes, map(p), getNormal(p) and emission(p) (the light the wall gives off
// at p).

// The linear colour seen along rays marched to t (marchRays).
template <class T, class F>
V3<F> rayColour(glm::vec3 ro, const V3<F>& rd, const F& t, const Mask<F>& surface,
                const ShaderSampler& env) {
    if (none_of(surface)) return kMissDim * environment(env, rd);
    const V3<F> p = V3<F>(ro) + t * rd;
    const V3<F> n = T::getNormal(p);
    const V3<F> seen = environment(env, select(surface, mirror(rd, n), rd));
    const V3<F> lit =
        shadeLanes(p, n, rd, t, T::emission(p), seen, [](const V3<F>& q) { return T::map(q); });
    return select(surface, lit, kMissDim * seen);
}

// The linear colour seen along one ray.
template <class T>
glm::vec3 trace(glm::vec3 ro, glm::vec3 rd, const ShaderSampler& env) {
    RayEnd end;
    marchRays<Dot>(ro, &rd, 1, &end, [](const V3<Dot>& p) { return T::map(p); });
    const V3<Dot> c = rayColour<T>(ro, V3<Dot>(rd), Dot(end.t), Mask<Dot>(end.surface), env);
    return {c.x[0], c.y[0], c.z[0]};
}

// Vignette, tone mapping (blue lifted a little away from the centre) and gamma.
template <class F>
V4<F> finish(const V3<F>& c, const V2<F>& fragCoord, glm::vec3 R, const V2<F>& uv) {
    const F x = fragCoord.x / R.x, y = fragCoord.y / R.y;
    const F V = power(16.0f * x * y * (1.0f - x) * (1.0f - y), 0.12f);
    const F r = aces(1.2f * V * c.x);
    const F g = aces(1.2f * V * c.y);
    const F b = aces(1.2f * V * c.z * (1.0f + 0.25f * 0.005f * length(uv)));
    return {power(r, kGamma), power(g, kGamma), power(b, kGamma), F(1.0f)};
}

// Lane l of a packet starting at dot i0 of n: a padding lane repeats the
// last dot.
inline int dotOfLane(int i0, int l, int n) {
    return i0 + l < n ? i0 + l : n - 1;
}

// The n dots (x[i], y) of a row, kLanes of F at a time: first every ray is
// marched (marchRays keeps the lanes full), then shaded a packet at a time.
template <class T, class F>
TXM_LANES_FLATTEN void shadeRow(glm::vec4* fragColor, const float* x, int n, float y,
                                const ShaderCtx& ctx) {
    constexpr int L = int(F::size());
    T::prepare();
    const Camera cam = cameraAt<T::getPath>(ctx.time);
    const glm::vec3 R = ctx.resolution;
    thread_local std::vector<glm::vec3> dirs;
    thread_local std::vector<RayEnd> ends;
    dirs.resize(size_t(n));
    ends.resize(size_t(n));
    auto coords = [&](int i0) {
        return V2<F>(F([&](int l) { return x[dotOfLane(i0, l, n)]; }), F(y));
    };
    for (int i0 = 0; i0 < n; i0 += L) {
        V2<F> uv;
        const V3<F> rd = cameraDir(cam, coords(i0), R, uv);
        for (int l = 0; l < L && i0 + l < n; ++l)
            dirs[size_t(i0 + l)] = {rd.x[l], rd.y[l], rd.z[l]};
    }
    marchRays<F>(cam.ro, dirs.data(), n, ends.data(), [](const V3<F>& p) { return T::map(p); });
    for (int i0 = 0; i0 < n; i0 += L) {
        const V2<F> fragCoord = coords(i0);
        V2<F> uv;
        const V3<F> rd = cameraDir(cam, fragCoord, R, uv);
        const F t([&](int l) { return ends[size_t(dotOfLane(i0, l, n))].t; });
        const Mask<F> hit = F([&](int l) {
                                return ends[size_t(dotOfLane(i0, l, n))].surface ? 1.0f : 0.0f;
                            }) > 0.0f;
        const V4<F> c = finish(rayColour<T>(cam.ro, rd, t, hit, ctx.channel[0]), fragCoord, R, uv);
        for (int l = 0; l < L && i0 + l < n; ++l)
            fragColor[i0 + l] = {c.x[l], c.y[l], c.z[l], c.w[l]};
    }
}

}  // namespace shadertoy::tunnel_common
