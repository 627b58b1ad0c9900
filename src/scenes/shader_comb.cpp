// comb: a small Monte Carlo path tracer looking straight down an endless
// vertical shaft into a field of twelve-sided prisms on a quadtree of cells,
// a fifth of them glowing cyan or white. Each pixel spends a fixed budget of
// 200 cell steps per frame on as many short random paths as fit, then
// averages half-and-half with its own previous frame (channel 1) to calm the
// noise. The camera sinks one storey every two beats; columns of cells rise
// and fall, and the prisms pulse.
//
// cave, the image pass, shows the traced buffer.
//
// Both are written once over a lane type (shader/lanes.h): a packet of dots
// walks its paths in lock-step, every lane spending its 200 steps. Every
// random number, cell and material is a hash of a sine, so the fast form
// takes those sines rounded from double precision (lanes::roundedSine): the
// C library's float but for one in a hundred a last bit off, which the
// paths barely notice.
#include <cmath>
#include <limits>

#include "scenes/comb_detail.h"
#include "scenes/shaders.h"
#include "shader/lane_math.h"
#include "shader/lanes.h"

namespace shadertoy {

using glm::mat3;
using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace comb_a_ns {

using namespace lanes;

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

// The one hash behind every random choice (cells, materials and samples),
// fract(sin(114.514 x) * 1919.81), in two halves: the sine's argument, and
// the hash made of the sine.
template <class F>
F hashArg(const F& x) {
    return x * 114.514f;
}
template <class F>
F hashOf(const F& sine) {
    return fract(sine * 1919.81f);
}
template <class F>
F hash(const F& x) {
    return hashOf(roundedSine(hashArg(x)));
}

float random() {
    seed += 1.0f;
    return hash(Dot(seed))[0];
}

// Steps the seeds of the lanes of m by one and asks for the next random
// number of each.
template <class F, int N>
int drawNext(SineBatch<F, N>& sines, F& seeds, const Mask<F>& m) {
    where(m, seeds) = seeds + 1.0f;
    return sines.add(m, hashArg(seeds));
}

// a / b; the fast form multiplies by the reciprocal of b, which it has
// already, and which moves a last bit now and then.
template <class F>
F divide(const F& a, const F& b, const F& inverseB) {
    if constexpr (std::is_same_v<F, Pack>) return a * inverseB;
    return a / b;
}
// The reciprocal divide() takes (the plain form needs none).
template <class F>
F reciprocal(const F& b) {
    if constexpr (std::is_same_v<F, Pack>) return 1.0f / b;
    return b;
}
template <class F>
V3<F> reciprocal(const V3<F>& b) {
    return {reciprocal(b.x), reciprocal(b.y), reciprocal(b.z)};
}

// v turned anticlockwise by a radians.
template <class F>
V2<F> r2d(const V2<F>& v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

template <class F>
struct Basis {
    V3<F> t1, t2, n;
};

template <class F>
Basis<F> orthBas(V3<F> n) {
    n = normalize(n);
    const Mask<F> alongY = abs(n.y) > 0.999f;
    const V3<F> up(F(0.0f), select(alongY, F(0.0f), 1.0f), select(alongY, F(1.0f), 0.0f));
    const V3<F> t1 = normalize(cross(up, n));
    return {t1, cross(n, t1), n};
}

// A direction around the basis normal, denser towards it (cosine-weighted),
// from a random r and the angle phi.
template <class F>
V3<F> uniformLambert(const Basis<F>& basis, const F& r, const F& phi) {
    const F cosT = sqrt(r), sinT = sqrt(1.0f - r);
    F sinPhi, cosPhi;
    sinCos(phi, sinPhi, cosPhi);
    return sinT * cosPhi * basis.t1 + sinT * sinPhi * basis.t2 + cosT * basis.n;
}

// dot(v, a) for a fixed axis a, without the terms of a's zero components:
// they add only zeros, which can change no more than the sign of a zero
// result, and a slab treats a zero o as parallel and a zero l by its size.
template <class F>
F along(const V3<F>& v, vec3 a) {
    F sum(0.0f);
    bool first = true;
    auto add = [&](const F& c, float k) {
        if (k == 0.0f) return;
        const F term = k == 1.0f ? c : c * k;
        sum = first ? term : sum + term;
        first = false;
    };
    add(v.x, a.x);
    add(v.y, a.y);
    add(v.z, a.z);
    return sum;
}

// The slab along a of half-width h, for a ray whose speed along a is o
// (with its reciprocal).
template <class F>
void slab(F& tnear, F& tfar, V3<F>& normal, const V3<F>& ro, const F& o, const F& inverse, vec3 a,
          const F& h) {
    const F l = along(ro, a);
    const Mask<F> parallel = abs(o) < kParallel;
    where(parallel && h < abs(l), tnear) = kMiss;
    const F t0 = divide(-l, o, inverse), g = abs(divide(h, o, inverse));
    const Mask<F> enters = !parallel && t0 - g > tnear;
    where(enters, tnear) = t0 - g;
    // -sign(o) a, o being neither 0 nor NaN where the ray enters.
    where(enters, normal) = select(o > 0.0f, V3<F>(-a), V3<F>(a));
    where(!parallel, tfar) = min(tfar, t0 + g);
}
template <class F>
void slab(F& tnear, F& tfar, V3<F>& normal, const V3<F>& ro, const V3<F>& rd, vec3 a, const F& h) {
    const F o = along(rd, a);
    slab(tnear, tfar, normal, ro, o, reciprocal(o), a, h);
}

// One quadtree cell per lane.
template <class F>
struct CellOf {
    F size;
    V3<F> c;
    F height;
    Mask<F> empty;
    F exit;
};

// The distance along rd from p to the far face of the cell of size G
// centred on centre; an axis rd does not move along never counts.
template <class F>
F exitDistance(const V3<F>& p, const V3<F>& rd, const V3<F>& inverse, const F& G,
               const V3<F>& centre) {
    F exit(std::numeric_limits<float>::infinity());
    auto face = [&](const F& pi, const F& di, const F& inv, const F& ci) {
        where(di != 0.0f, exit) =
            min(exit, abs(divide(G / 2.0f, di, inv)) - divide(pi - ci, di, inv));
    };
    face(p.x, rd.x, inverse.x, centre.x);
    face(p.y, rd.y, inverse.y, centre.y);
    face(p.z, rd.z, inverse.z, centre.z);
    return exit;
}

// The slide of the column with hash k at this time.
template <class F>
F slideOf(const F& k) {
    return smoothstep(0.0f, 1.0f, (sin(kTwoPi * (k - 0.5f) + 0.5f * time) + 0.2f) / 0.4f);
}

// The pulse of the prisms at centre height z.
template <class F>
F pulseOf(const F& z) {
    return sin(5.0f * time + 15.0f * z);
}

// The camera's height: it drops most of a storey at each pulse (one every
// two beats at 175 beats per minute) and eases down the last fifth.
float cameraHeight(float time) {
    const float B = time * 87.5f / 60.0f;
    return 1.0f - (std::floor(B) - 0.2f * std::exp(-glm::fract(B))) * kStorey;
}

// The column slides and the prism pulses the fast form looks up, made once
// per frame and thread through the plain form. A column key (floor(2 y) +
// 3 floor(2 x)) is a whole number, and every cell centre height a multiple
// of 1/32; keys and heights out of reach of the tables (paths far off) are
// worked out as they come.
constexpr int kKeys = 2048;         // keys -kKeys to kKeys
constexpr int kHeights = 32 * 192;  // 128 units below the camera to 64 above

struct FrameTables {
    float time = std::numeric_limits<float>::quiet_NaN();
    float slide[2 * kKeys + 1];
    float firstHeight;  // 32 z of pulse[0]
    float pulse[kHeights];
};

const FrameTables& frameTables() {
    thread_local FrameTables tables;
    if (!(tables.time == time)) {
        for (int j = -kKeys; j <= kKeys; ++j)
            tables.slide[j + kKeys] = slideOf(hash(Dot(float(j))))[0];
        tables.firstHeight = std::floor((cameraHeight(time) - 128.0f) * 32.0f);
        for (int i = 0; i < kHeights; ++i)
            tables.pulse[i] = pulseOf(Dot((tables.firstHeight + float(i)) / 32.0f))[0];
        tables.time = time;
    }
    return tables;
}

// The table's entry i (a whole number) where 0 <= i < n; elsewhere the
// plain formula of x.
template <class Formula>
Pack lookup(const float* table, int n, const Pack& i, const Pack& x, Formula formula) {
    const Mask<Pack> inside = i >= 0.0f && i < float(n), outside = !inside;
    Pack v = tableAt(table, n, select(inside, i, 0.0f));
    if (any_of(outside))
        where(outside, v) = Pack([&](int l) {
            const Dot plain = formula(Dot(float(x[l])));
            return float(plain[0]);
        });
    return v;
}

// How far p's column has slid.
template <class F>
F slide(const V3<F>& p, const V3<F>& rd) {
    const F key = 2.0f * floor(2.0f * (p.y + 0.01f * rd.y)) * 0.5f +
                  6.0f * floor(2.0f * (p.x + 0.01f * rd.x)) * 0.5f;
    if constexpr (std::is_same_v<F, Pack>) {
        return lookup(frameTables().slide, 2 * kKeys + 1, key + float(kKeys), key,
                      [](const Dot& k) { return slideOf(hash(k)); });
    }
    return slideOf(hash(key));
}

template <class F>
F pulse(const F& z) {
    if constexpr (std::is_same_v<F, Pack>) {
        const FrameTables& tables = frameTables();
        return lookup(tables.pulse, kHeights, z * 32.0f - tables.firstHeight, z,
                      [](const Dot& h) { return pulseOf(h); });
    }
    return pulseOf(z);
}

// The centre of the cell of the given size that holds p just past p along
// rd, in its column's sliding frame (the column slid by m). Dividing by a
// power of two is multiplying by its inverse, exactly.
template <class F>
V3<F> centreAt(const V3<F>& p, const V3<F>& rd, const F& m, float size) {
    const float inv = 1.0f / size;
    return {floor((p.x + kPeek * rd.x * size) * inv) * size + size / 2.0f,
            floor((p.y + kPeek * rd.y * size) * inv) * size + size / 2.0f,
            size * floor((p.z + m + kPeek * rd.z * size) * inv) + size / 2.0f};
}

// The cell holding p just past p along rd (with its reciprocal).
template <class F>
CellOf<F> qt(const V3<F>& p, const V3<F>& rd, const V3<F>& inverse) {
    // The column of coarsest cells slides by m: all of it, or not at all,
    // most of the time.
    const F m = slide(p, rd);

    CellOf<F> cell;
    cell.empty = Mask<F>(false);
    F G(1.0f);
    V3<F> c(F(0.0f));
    Mask<F> live(true);  // lanes still looking further down the tree
    float size = 1.0f;
    for (int level = 0; level < kLevels; ++level) {
        size *= 0.5f;
        const V3<F> here = centreAt(p, rd, m, size);
        where(live, G) = size;
        where(live, c) = here;
        // The camera's shaft, or a cell the hash leaves empty; a cell at
        // least as large as its split hash goes on into its quarters.
        const Mask<F> shaft = abs(here.x) < 0.5f && abs(here.y) < 0.5f;
        const bool last = level + 1 == kLevels;
        // Every lane's hashes, wanted or not: they hang on p alone, so the
        // processor can work on the levels side by side.
        const F holeHash = hash(-5.0f * here.y - 2.0f * here.x + 7.0f * here.z);
        const F splitHash = last ? F(0.0f) : hash(6.0f * here.y + 5.0f * here.x + 7.0f * here.z);
        const Mask<F> hole = live && (shaft || holeHash < 0.3f);
        cell.empty = cell.empty || hole;
        live = live && !hole;
        if (last || none_of(live)) break;
        live = live && !(size < splitHash);
        if (none_of(live)) break;
    }
    cell.size = G;
    cell.c = c;
    cell.height = c.z - m;
    cell.exit = exitDistance(p, rd, inverse, G, V3<F>(c.x, c.y, cell.height));
    return cell;
}

// The prism's radius C as it pulses; its hexagon sides sit at 0.95 C, the
// corner cuts a little further out. Only the lanes of m are asked.
template <class F>
Mask<F> thex(const V3<F>& o, const V3<F>& rd, const V3<F>& inverse, const CellOf<F>& cell, F& tnear,
             V3<F>& normal, const Mask<F>& m) {
    const F& G = cell.size;
    const F C = 0.5f * G - 0.01f - 0.02f * (0.5f + 0.5f * pulse(cell.c.z));
    const F side = 0.95f * C;
    const F cut = side * (0.45f / kSin60 + 0.55f);
    const V3<F> ro = o - V3<F>(cell.c.x, cell.c.y, cell.height);
    tnear = -kMiss;
    F tfar(kMiss);
    normal = V3<F>(F(0.0f));
    // The slabs across the axes take the ray's reciprocals.
    slab(tnear, tfar, normal, ro, rd.x, inverse.x, vec3(1.0f, 0.0f, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(0.5f, kSin60, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(-0.5f, kSin60, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd.y, inverse.y, vec3(0.0f, 1.0f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(-kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd.z, inverse.z, vec3(0.0f, 0.0f, 1.0f), C);
    return m && tnear <= tfar && tnear >= 0.0f && tnear < kFar;
}

template <class F>
V4<F> sample(const ShaderSampler& channel, const V2<F>& uv) {
    V4<F> out;
    for (int l = 0; l < int(F::size()); ++l) {
        const vec4 c = channel.sample(vec2(uv.x[l], uv.y[l]));
        out.x[l] = c.x;
        out.y[l] = c.y;
        out.z[l] = c.z;
        out.w[l] = c.w;
    }
    return out;
}

// One path per lane: where it started, where it is going, what it still
// carries.
template <class F>
struct Path {
    V3<F> o, rd, throughput, point;
    F t;
};

// The paths of one packet of pixels (in the plain form, one pixel) through
// a frame, and the light they have gathered.
template <class F>
struct Pixels {
    V2<F> n, q;  // the place in the buffer, and on the turned screen
    vec3 ro;     // the camera
    V3<F> f;     // the point in focus
    F seeds;
    Path<F> path;
    V3<F> a = V3<F>(F(0.0f));
    F paths = F(1.0f);  // paths started
};

// Starts a new path in the lanes of m: from its own point of the lens,
// drawn by two random numbers, aimed at f.
template <class F>
void startPath(Pixels<F>& px, const Mask<F>& m) {
    SineBatch<F, 2> lens;
    const int first = drawNext(lens, px.seeds, m), second = drawNext(lens, px.seeds, m);
    lens.run();
    const F r1 = hashOf(lens[first]), r2 = hashOf(lens[second]);
    const V3<F> o(px.ro.x + kLens * (r2 + r1), px.ro.y + kLens * (r2 - r1), F(px.ro.z));
    const V3<F> rd = normalize(px.f - o);
    Path<F>& path = px.path;
    where(m, path.o) = o;
    where(m, path.rd) = rd;
    where(m, path.throughput) = V3<F>(F(1.0f));
    where(m, path.t) = kSkin;
    where(m, path.point) = o + kSkin * rd;
}

template <class F>
Pixels<F> aim(const V2<F>& fragCoord) {
    time = _ctx->time;
    const vec2 R(_ctx->resolution);
    Pixels<F> px;
    px.n = V2<F>(fragCoord.x / R.x, fragCoord.y / R.y);
    const V2<F> s((px.n.x * 2.0f - 1.0f) * R.x / R.y, px.n.y * 2.0f - 1.0f);
    px.seeds = glm::fract(time) + sample(_ctx->channel[0], s).x;

    // One pulse every two beats at 175 beats per minute.
    const float B = time * 87.5f / 60.0f;
    px.q = r2d(s, 0.2f * time + kTurn * std::floor(B));
    px.ro =
        vec3(0.02f * std::sin(1.36f * time), 0.02f * std::sin(1.78f * time), cameraHeight(time));
    const V3<F> d = normalize(V3<F>(0.55f * px.q.x, 0.55f * px.q.y, F(-1.0f)));
    px.f = V3<F>(px.ro) + kFocus * d;
    startPath(px, Mask<F>(true));
    return px;
}

// The paths of the lanes of hit have met a prism at tnear, through the face
// with the given normal: its light, or its colour and a bounce.
template <class F>
void bounce(Pixels<F>& px, const Mask<F>& hit, const CellOf<F>& cell, const F& tnear,
            const V3<F>& normal) {
    Path<F>& path = px.path;
    // The prism's material, and the hit's three bounce numbers: drawn
    // always, even when the path ends here.
    SineBatch<F, 4> sines;
    const int material = sines.add(hit, hashArg(cell.c.y - 8.0f * cell.c.z));
    const int gloss = drawNext(sines, px.seeds, hit);
    const int lambert = drawNext(sines, px.seeds, hit);
    const int angle = drawNext(sines, px.seeds, hit);
    sines.run();

    where(hit, path.throughput) = path.throughput * floatExponential(-kFog * path.t);
    const F u = hashOf(sines[material]);
    const Mask<F> cyan = hit && u < 0.1f, white = hit && !(u < 0.1f) && u < 0.2f;
    where(cyan, px.a) = px.a + path.throughput * V3<F>(kCyanGlow);
    where(white, px.a) = px.a + path.throughput * V3<F>(kWhiteGlow);
    where(cyan || white, path.throughput) = V3<F>(F(0.0f));
    where(hit && !(u < 0.2f), path.throughput) = path.throughput * V3<F>(kAlbedo);
    const F g = floatPower(hashOf(sines[gloss]), 0.2f);  // mostly glossy
    const Basis<F> basis = orthBas(normal);
    const V3<F> diffuse =
        uniformLambert(basis, hashOf(sines[lambert]), kTwoPi * hashOf(sines[angle]));
    const Mask<F> ends = hit && path.throughput.x < kDarkPath;
    const Mask<F> bounces = hit && !ends;
    const V3<F> at = path.o + tnear * path.rd;
    where(bounces, path.rd) = (1.0f - g) * diffuse + g * reflect(path.rd, basis.n);
    where(bounces, path.o) = at;
    where(bounces, path.t) = kSkin;
    where(bounces, path.point) = path.o + path.t * path.rd;
    if (any_of(ends)) {
        where(ends, px.paths) = px.paths + 1.0f;
        startPath(px, ends);
    }
}

// One cell step of every lane's path.
template <class F>
void step(Pixels<F>& px) {
    Path<F>& path = px.path;
    const V3<F> inverse = reciprocal(path.rd);
    const CellOf<F> cell = qt(path.point, path.rd, inverse);
    F tnear(0.0f);
    V3<F> normal;
    Mask<F> hit = !cell.empty;
    if (any_of(hit)) hit = thex(path.o, path.rd, inverse, cell, tnear, normal, hit);
    where(!hit, path.t) = path.t + cell.exit;
    where(!hit, path.point) = path.o + path.t * path.rd;
    if (any_of(hit)) bounce(px, hit, cell, tnear, normal);
}

// The light gathered, averaged over the paths, toned and vignetted; blended
// half and half with the previous frame.
template <class F>
V4<F> colourOf(const Pixels<F>& px) {
    const V3<F> c = Each(px.a / px.paths, [](const F& x) { return power(x, 0.4545f); });
    const F v = 1.0f - 0.4f * length(px.q);
    const V3<F> colour = Each(v * c, [](const F& x) { return smoothstep(0.0f, 1.0f, x); });
    // A fresh buffer has alpha 0: its first frame takes the new sample whole.
    const V4<F> P = sample(_ctx->channel[1], px.n);
    const F w = 0.5f * P.w;
    return (1.0f - w) * V4<F>(colour, F(1.0f)) + w * P;
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    Pixels<F> px = aim(fragCoord);
    for (int i = 0; i < kSteps; ++i) step(px);
    fragColor = colourOf(px);
}

// ---- The plain functions the tests look at ----

vec3 Plain(const V3<Dot>& v) {
    return vec3(v.x[0], v.y[0], v.z[0]);
}

mat3 orthBas(vec3 n) {
    const Basis<Dot> b = orthBas(V3<Dot>(n));
    return mat3(Plain(b.t1), Plain(b.t2), Plain(b.n));
}

void slab(float& tnear, float& tfar, vec3& normal, vec3 ro, vec3 rd, vec3 a, float h) {
    Dot near(tnear), far(tfar);
    V3<Dot> nrm(normal);
    slab(near, far, nrm, V3<Dot>(ro), V3<Dot>(rd), a, Dot(h));
    tnear = near[0];
    tfar = far[0];
    normal = Plain(nrm);
}

Cell qt(vec3 p, vec3 rd) {
    const CellOf<Dot> c = qt(V3<Dot>(p), V3<Dot>(rd), V3<Dot>(rd));
    return {c.size[0], Plain(c.c), c.height[0], bool(c.empty[0]), c.exit[0]};
}

bool thex(vec3 o, vec3 rd, const Cell& cell, float& tnear, vec3& normal) {
    CellOf<Dot> c;
    c.size = cell.size;
    c.c = V3<Dot>(cell.c);
    c.height = cell.height;
    Dot near(tnear);
    V3<Dot> nrm(normal);
    const bool hit = thex(V3<Dot>(o), V3<Dot>(rd), V3<Dot>(rd), c, near, nrm, Mask<Dot>(true))[0];
    tnear = near[0];
    normal = Plain(nrm);
    return hit;
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace comb_a_ns

namespace cave_ns {

thread_local const ShaderCtx* _ctx;

template <class F>
void mainImage(lanes::V4<F>& fragColor, lanes::V2<F> fragCoord) {
    const vec2 R(_ctx->resolution);
    fragColor =
        comb_a_ns::sample(_ctx->channel[0], lanes::V2<F>(fragCoord.x / R.x, fragCoord.y / R.y));
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<lanes::Dot>>(fragColor, fragCoord);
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

namespace packed {

void comb_a(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    comb_a_ns::_ctx = &ctx;
    lanes::ShadeRow<comb_a_ns::mainImage<lanes::Pack>>(fragColor, x, n, y);
}

void cave(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    cave_ns::_ctx = &ctx;
    lanes::ShadeRow<cave_ns::mainImage<lanes::Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
