// cellsurf: a slowly turning sphere tiled with Voronoi cells, raised rounded
// cell bodies between grooves with thin ridges along the borders, lit by a
// light that travels with the camera, in front of a sky of finer cells. The
// surface swells every two beats, and with music the cells facing the
// camera as a note plays light up (the knurls, worked out by the scene).
//
// params[0..41]: one knurl per coarse seed (integer part the colour class,
// fraction the intensity); params[44] >= 0.5 when the music is loaded,
// params[45] the pulse of the newest lead note.
//
// Written once over lanes (shader/lanes.h): the plain entry shades one dot,
// the packed one a row of dots side by side.
#include <algorithm>
#include <cmath>
#include <vector>

#include "scenes/cellsurf_detail.h"
#include "scenes/shader_common.h"
#include "scenes/shaders.h"
#include "shader/volume.h"

namespace shadertoy {

using glm::vec2;
using glm::vec3;
using glm::vec4;
using lanes::Dot;
using lanes::Pack;
using lanes::V2;
using lanes::V3;
using lanes::V4;

namespace cellsurf_ns {

using namespace lanes;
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

template <class F>
F smax(const F& a, const Same<F>& b, float k) {
    const F h = max(1.0f - abs(b - a) / k, 0.0f);
    return max(a, b) + 0.25f * k * (h * h);
}

template <class F>
F smin(const F& a, const Same<F>& b, float k) {
    const F h = max(1.0f - abs(b - a) / k, 0.0f);
    return min(a, b) - 0.25f * k * (h * h);
}

// The object's turn, as the cosines and sines of its two angles: alpha
// about x, then beta about y.
struct Turn {
    float ca, sa, cb, sb;
};

Turn turnOf(float alpha, float beta) {
    return {std::cos(alpha), std::sin(alpha), std::cos(beta), std::sin(beta)};
}

template <class F>
V3<F> turned(const V3<F>& p, const Turn& r) {
    const F y = r.ca * p.y + r.sa * p.z, z = r.ca * p.z - r.sa * p.y;
    return {r.cb * p.x - r.sb * z, y, r.sb * p.x + r.cb * z};
}

vec3 objectRotation(vec3 p, float alpha, float beta) {
    const V3<Dot> q = turned(V3<Dot>(p), turnOf(alpha, beta));
    return vec3(q.x[0], q.y[0], q.z[0]);
}

// The turn at the current time; mainImage sets it once per call.
thread_local Turn gTurn;

void setTurn() {
    const float T = _ctx->time;
    gTurn = turnOf(0.17f * T, 0.11f * spinAngle(T));
}

template <class F>
V3<F> rotObj(const V3<F>& p) {
    return turned(p, gTurn);
}

template <class F>
F cellField(const V3<F>& q) {
    return hex3(kShellRadius * q / length(q));
}

// The distance to the surface, and the two parts it is the minimum of: the
// ridges along the cell borders and the cell bodies.
template <class F>
F map(const V3<F>& p, F& ridge, F& cell) {
    V3<F> q = rotObj(p);
    q += 0.012f * V3<F>(sin(3.1f * q.x - cos(4.7f * q.y)), sin(3.1f * q.y - cos(4.7f * q.z)),
                        sin(3.1f * q.z - cos(4.7f * q.x)));
    const F r = length(q);
    const F h = hex3(kShellRadius * q / r);
    const F s = r - 1.0f;
    // Cell bodies, capped by an outer sphere that swells with the pulse and
    // joined to an inner core of radius 0.915.
    F A = -(h - 0.03f - (0.022f * gPulse + 0.055f));
    A = smax(A, s - (0.11f * gPulse + 0.175f), 0.02f);
    A = smin(A, s + 0.085f, 0.09f);
    // Ridges: a thin shell at radius 1 along the cell borders.
    const F w = smax(h - 0.03f, abs(s) - 0.03f, 0.012f);
    ridge = w;
    cell = A;
    return min(A, w);
}

template <class F>
F map(const V3<F>& p) {
    F ridge, cell;
    return map(p, ridge, cell);
}

template <class F>
V3<F> calcNormal(const V3<F>& p) {
    constexpr float e = 0.0025f;
    return normalize(map(p + V3<F>(vec3(e, e, e))) * V3<F>(vec3(1, 1, 1)) +
                     map(p + V3<F>(vec3(-e, e, -e))) * V3<F>(vec3(-1, 1, -1)) +
                     map(p + V3<F>(vec3(-e, -e, e))) * V3<F>(vec3(-1, -1, 1)) +
                     map(p + V3<F>(vec3(e, -e, -e))) * V3<F>(vec3(1, -1, -1)));
}

// Ambient occlusion from five samples along the normal; leaves ridge and
// cell at the last one, 0.25 out, which tells a ridge from a cell below.
template <class F>
F calcAO(const V3<F>& p, const V3<F>& n, F& ridge, F& cell) {
    F sum(0.0f);
    float k = 2.0f;
    for (int i = 1; i <= 5; ++i) {
        const float h = 0.05f * float(i);
        sum += (h - map(p + h * n, ridge, cell)) * k;
        k *= 0.7f;
    }
    return clamp(1.0f - sum, 0.0f, 1.0f);
}

// Cyan lines on the borders of fine cells over a dark blue, turning slowly.
template <class F>
V3<F> sky(const V3<F>& rd, float T) {
    const float ay = 0.02f * T, ax = 0.013f * T;
    const float cy = std::cos(ay), sy = std::sin(ay), cx = std::cos(ax), sx = std::sin(ax);
    const F x = cy * rd.x - sy * rd.z, z = sy * rd.x + cy * rd.z;
    // (y, z) turned by ax: (c y + s z, c z - s y).
    const V3<F> d(x, cx * rd.y + sx * z, cx * z - sx * rd.y);
    const F h = hex3(kSkyRadius * d);
    const F m = smoothstep01((h - 0.004f) / 0.018f);
    const F l = smoothstep01((h - 0.012f) / 0.033f);
    return (1.0f - m) * 0.085f * V3<F>(kCyan) +
           (0.45f + 0.85f * l) * V3<F>(vec3(0.024f, 0.022f, 0.04f));
}

// The coarse seed whose cell holds the direction d: the first of the
// nearest. The index is exact as a float.
template <class F>
F nearestSeed(const V3<F>& d) {
    const std::vector<vec3>& seeds = VolumeSeeds(false);
    F best(0.0f);
    F most = dot(d, V3<F>(seeds[0]));
    for (int k = 1; k < int(seeds.size()); ++k) {
        const F c = dot(d, V3<F>(seeds[size_t(k)]));
        const Mask<F> nearer = c > most;
        where(nearer, most) = c;
        where(nearer, best) = float(k);
    }
    return best;
}

// x^e lane by lane through the plain power.
template <class F>
F powLanes(const F& x, float e) {
    return eachLane(x, [e](float v) { return std::pow(v, e); });
}

template <class F>
F expLanes(const F& x) {
    return eachLane(x, [](float v) { return std::exp(v); });
}

template <class F>
V3<F> shade(const vec3& ro, const V3<F>& rd, const F& t) {
    const float* params = _ctx->params;
    const V3<F> p = V3<F>(ro) + t * rd;
    const V3<F> n = calcNormal(p);

    const V3<F> light(ro + vec3(0.9f, 1.1f, 0.7f));
    const V3<F> L = normalize(light - p);
    const F G = max(length(light - p), 0.001f);
    const F k = 2.2f / (1.0f + 0.15f * G + 0.06f * (G * G));

    F ridgeDist, cellDist;
    const F occ = calcAO(p, n, ridgeDist, cellDist);
    const Mask<F> ridge = cellDist > ridgeDist;
    const F diff = max(dot(n, L), 0.0f);
    const F spec = powLanes(max(dot(reflect(-L, n), -rd), 0.0f), 36.0f);
    const F fres = powLanes(1.0f - max(dot(n, -rd), 0.0f), 4.0f);

    const V3<F> o = rotObj(p);
    const F c = cellField(o);
    const F v = vol3(2.0f * normalize(o));
    V3<F> base = select(ridge, V3<F>(kRidgeBase), V3<F>(kCellBase)) *
                 (0.82f + 0.18f * smoothstep01(c / 0.22f)) *
                 (0.93f + 0.11f * smoothstep01(v / 0.1f));
    const F S = 1.0f - smoothstep01(c / 0.055f);

    vec3 tint = kCyan;
    float V = 1.0f;
    const bool music = params[kMusicFlag] > 0.5f;
    if (music) {
        const float P = params[kNotePulse];
        tint = glm::mix(kCyan, vec3(1.0f), P);
        V = 1.0f + 0.9f * P;
    }
    V3<F> glow = S * V3<F>(tint) * V * select(ridge, F(0.45f), 1.3f);

    if (music) {
        const F seed = nearestSeed(normalize(o));
        const F kv([&](int l) { return params[int(seed[l])]; });
        const Mask<F> lit = fract(kv) > 0.01f;
        if (any_of(lit)) {
            const F z = (1.0f - S) * fract(kv);
            where(lit, base) = base * select(ridge, 1.0f - 0.1f * z, 1.0f - 0.45f * z);
            const V3<F> knurl =
                select(stdx::floor(kv) <= 0.5f, V3<F>(kKnurlBlue), V3<F>(kKnurlCyan));
            where(lit, glow) = glow + z * select(ridge, F(0.2f), 1.1f) * knurl;
        }
    }

    const V3<F> colour = (0.85f * diff + 0.1f) * base * occ * k + 0.85f * spec * occ +
                         0.3f * fres * occ * V3<F>(vec3(0.55f, 0.78f, 1.0f)) + glow;
    return colour * expLanes(-0.3f * max(t - 2.2f, 0.0f));
}

// What every dot of a frame shares: the camera and the pulse.
struct View {
    vec2 R;
    float T, B;
    vec3 ro, right, up, ahead;  // ahead: the image plane's centre from ro
};

// Sets up a frame: the view, and the pulse and the object's turn that map
// reads.
View beginFrame() {
    View v;
    v.R = vec2(_ctx->resolution);
    v.T = _ctx->time;
    v.B = v.T * 87.5f / 60.0f;
    gPulse = std::exp(-6.0f * glm::fract(v.B));
    setTurn();
    const float a = 0.22f * spinAngle(v.T);
    v.ro = vec3(3.35f * std::sin(a), 0.35f * std::sin(0.045f * v.T) + 0.3f, -3.35f * std::cos(a));
    const vec3 f = glm::normalize(-v.ro);
    v.right = glm::normalize(glm::cross(vec3(0.0f, 1.0f, 0.0f), f));
    v.up = glm::cross(f, v.right);
    v.ahead = 1.35f * f;
    return v;
}

template <class F>
V3<F> rayDir(const View& v, const V2<F>& fragCoord) {
    const V2<F> uv = (fragCoord - V2<F>(0.5f * v.R)) / v.R.y;
    return normalize(uv.x * V3<F>(v.right) + uv.y * V3<F>(v.up) + V3<F>(v.ahead));
}

// Rays that pass the centre farther than this miss the sphere for sure.
// Beyond radius 1.33 map is at least |p| - 1.33 (the warp moves a point by
// 0.021 at most, the swollen cap and the blends reach 0.31 past the unit
// sphere), so such a ray never comes near a hit, and even taking just that
// much per step it passes the far limit within about 20 steps, well inside
// the 80: its march always ends in the sky, whatever the steps.
constexpr float kClear = 1.45f;

template <class F>
Mask<F> clearOfSphere(const vec3& ro, const V3<F>& rd) {
    const F along = dot(V3<F>(ro), rd);
    return along >= 0.0f || glm::dot(ro, ro) - along * along > kClear * kClear;
}

// One march step for the lanes in live: t moves on by 0.8 d unless the ray
// is close enough to the surface or past the far limit. Returns the lanes
// whose march ends here, those two and the ones that just used their last
// step.
template <class F>
Mask<F> marchStep(const vec3& ro, const V3<F>& rd, const Mask<F>& live, F& t, F& steps) {
    const F d = map(V3<F>(ro) + t * rd);
    const Mask<F> stop = abs(d) < 0.0015f * (1.0f + 0.05f * t) || t > kFar;
    const Mask<F> go = live && !stop;
    where(go, t) = t + 0.8f * d;
    where(go, steps) = steps + 1.0f;
    return live && (stop || steps == float(kMaxSteps));
}

// The sky where the march went past the far limit (or never started), the
// lit surface elsewhere: a ray that runs out of steps short of the far
// limit is shaded where it stopped.
template <class F>
V3<F> colourOf(const View& v, const V3<F>& rd, const F& t, const Mask<F>& miss) {
    V3<F> colour(F(0.0f));
    if (any_of(miss)) colour = sky(rd, v.T);
    if (!all_of(miss)) where(!miss, colour) = shade(v.ro, rd, t);
    return colour;
}

// The pulse's flash, then the clamp and the gamma.
template <class F>
V4<F> finish(const View& v, const V3<F>& colour) {
    const V3<F> c = colour * (1.0f + 0.16f * std::exp(-13.0f * glm::fract(v.B)));
    const V3<F> g = Each(clamp(c, 0.0f, 1.0f), [](const F& u) { return powLanes(u, 0.4545f); });
    return V4<F>(g, F(1.0f));
}

// Where the march along rd ends for the lanes in live (0 for the others).
template <class F>
F march(const vec3& ro, const V3<F>& rd, Mask<F> live) {
    F t(0.0f), steps(0.0f);
    while (any_of(live)) live = live && !marchStep(ro, rd, live, t, steps);
    return t;
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const View v = beginFrame();
    const V3<F> rd = rayDir(v, fragCoord);
    const Mask<F> clear = clearOfSphere(v.ro, rd);
    const F t = march(v.ro, rd, !clear);
    fragColor = finish(v, colourOf(v, rd, t, clear || t > kFar));
}

// ---- A row of dots ----
// Rays need from a few steps to all 80, so a packet of neighbours would
// wait for its slowest lane. Instead a lane whose march ends takes the next
// ray of the row at once, and the rays are then lit in packets of hits and
// packets of misses. Every ray still takes exactly its own steps.

// The per-dot values of a row, kept between calls.
struct RowRays {
    std::vector<float> x, y, z, t;
    std::vector<int> marching, hits, misses;
};

template <class F>
void gatherRay(const RowRays& rays, const int* index, int count, V3<F>& rd, F& t) {
    auto at = [&](int l) { return index[l < count ? l : count - 1]; };
    rd = V3<F>(F([&](int l) { return rays.x[at(l)]; }), F([&](int l) { return rays.y[at(l)]; }),
               F([&](int l) { return rays.z[at(l)]; }));
    t = F([&](int l) { return rays.t[at(l)]; });
}

// Marches every ray listed in rays.marching, leaving where it ended in rays.t.
template <class F>
void marchAll(const View& v, RowRays& rays) {
    constexpr int kWidth = int(F::size());
    const int n = int(rays.marching.size());
    int next = 0, ray[kWidth];
    V3<F> rd(F(0.0f));
    F t(0.0f), steps(0.0f);
    Mask<F> live(false);
    // Lanes in free take the next rays waiting, or fall idle.
    auto refill = [&](const Mask<F>& free) {
        for (int l = 0; l < kWidth; ++l) {
            if (!free[l]) continue;
            live[l] = next < n;
            if (next == n) continue;
            const int i = rays.marching[size_t(next++)];
            ray[l] = i;
            rd.x[l] = rays.x[size_t(i)], rd.y[l] = rays.y[size_t(i)], rd.z[l] = rays.z[size_t(i)];
            t[l] = 0.0f, steps[l] = 0.0f;
        }
    };
    refill(Mask<F>(true));
    while (any_of(live)) {
        const Mask<F> ended = marchStep(v.ro, rd, live, t, steps);
        if (none_of(ended)) continue;
        for (int l = 0; l < kWidth; ++l) {
            if (ended[l]) rays.t[size_t(ray[l])] = t[l];
        }
        refill(ended);
    }
}

// Lights the rays listed in index, kWidth at a time.
template <class F>
void lightAll(const View& v, RowRays& rays, const std::vector<int>& index, bool miss,
              glm::vec4* fragColor) {
    constexpr int kWidth = int(F::size());
    const int n = int(index.size());
    for (int i0 = 0; i0 < n; i0 += kWidth) {
        const int count = std::min(n - i0, kWidth);
        V3<F> rd;
        F t;
        gatherRay(rays, &index[size_t(i0)], count, rd, t);
        const V4<F> c = finish(v, colourOf(v, rd, t, Mask<F>(miss)));
        for (int l = 0; l < count; ++l) {
            fragColor[index[size_t(i0 + l)]] = glm::vec4(c.x[l], c.y[l], c.z[l], c.w[l]);
        }
    }
}

// n dots of one row: fragColor[i] for fragCoord (x[i], y).
template <class F>
TXM_LANES_FLATTEN void shadeRow(glm::vec4* fragColor, const float* x, int n, float y) {
    constexpr int kWidth = int(F::size());
    const View v = beginFrame();
    thread_local RowRays rays;
    for (std::vector<float>* a : {&rays.x, &rays.y, &rays.z, &rays.t}) a->assign(size_t(n), 0.0f);
    rays.marching.clear();
    rays.hits.clear();
    rays.misses.clear();
    for (int i0 = 0; i0 < n; i0 += kWidth) {
        const int count = std::min(n - i0, kWidth);
        const F px([&](int l) { return x[i0 + (l < count ? l : count - 1)]; });
        const V3<F> rd = rayDir(v, V2<F>(px, F(y)));
        const Mask<F> clear = clearOfSphere(v.ro, rd);
        for (int l = 0; l < count; ++l) {
            const size_t i = size_t(i0 + l);
            rays.x[i] = rd.x[l], rays.y[i] = rd.y[l], rays.z[i] = rd.z[l];
            (clear[l] ? rays.misses : rays.marching).push_back(int(i));
        }
    }
    marchAll<F>(v, rays);
    for (int i : rays.marching) (rays.t[size_t(i)] > kFar ? rays.misses : rays.hits).push_back(i);
    lightAll<F>(v, rays, rays.hits, false, fragColor);
    lightAll<F>(v, rays, rays.misses, true, fragColor);
}

// ---- The plain forms, for the tests ----

vec3 toVec3(const V3<Dot>& v) {
    return vec3(v.x[0], v.y[0], v.z[0]);
}

float map(vec3 p) {
    setTurn();
    Dot ridge, cell;
    const float d = map(V3<Dot>(p), ridge, cell)[0];
    gObj = vec2(ridge[0], cell[0]);
    return d;
}

vec3 sky(vec3 rd, float T) {
    return toVec3(sky(V3<Dot>(rd), T));
}

int nearestSeed(vec3 d) {
    return int(nearestSeed(V3<Dot>(d))[0]);
}

vec3 shade(vec3 ro, vec3 rd, float t) {
    setTurn();
    return toVec3(shade(ro, V3<Dot>(rd), Dot(t)));
}

void cameraRay(vec2 fragCoord, vec3& ro, vec3& rd) {
    const View v = beginFrame();
    ro = v.ro;
    rd = toVec3(rayDir(v, V2<Dot>(fragCoord)));
}

bool clearOfSphere(vec3 ro, vec3 rd) {
    return clearOfSphere(ro, V3<Dot>(rd))[0];
}

float march(vec3 ro, vec3 rd) {
    setTurn();
    return march(ro, V3<Dot>(rd), Mask<Dot>(true))[0];
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace cellsurf_ns

void cellsurf(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cellsurf_ns::_ctx = &ctx;
    lanes::ShadeDot<cellsurf_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void cellsurf(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    cellsurf_ns::_ctx = &ctx;
    cellsurf_ns::shadeRow<Pack>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
