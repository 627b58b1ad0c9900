#include "shader/volume.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
// GCC 12's AVX-512 square root starts from an undefined register, which its
// own uninitialised-value warnings flag inside the intrinsics header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <experimental/simd>
#pragma GCC diagnostic pop
#include <functional>
#include <mutex>
#include <thread>

#include "shader/volume_detail.h"

using glm::ivec3;
using glm::vec3;

namespace {

constexpr int kCellN = kVolumeCellSide;
constexpr int kCells = 5;  // Voronoi cells a side, repeating
constexpr int kHexN = kVolumeHexSide;
constexpr float kDenseRadius = 0.38f;  // inside it the finer seeds tile the directions

std::vector<float> g_vol;  // kCellN^3, index z * kCellN^2 + y * kCellN + x
std::vector<float> g_hex;  // kHexN^3, the same layout
std::once_flag g_once;
// Set once both tables are full; lookups read it before touching them.
std::atomic<bool> g_ready{false};

// ---- Lanes ----
//
// Each kernel below is written once over a lane type F: float evaluates one
// voxel (the plain form), Pack a row of voxels side by side in the
// machine's vector registers (the fill). Every lane does the same IEEE
// operations in the same order as the plain form, so both give the same
// bits.

namespace stdx = std::experimental;
using Pack = stdx::native_simd<float>;
constexpr int kLanes = int(Pack::size());

template <class F>
struct V3 {
    F x, y, z;
};

template <class F>
V3<F> Splat(vec3 v) {
    return {F(v.x), F(v.y), F(v.z)};
}
template <class F>
V3<F> operator+(const V3<F>& a, const V3<F>& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class F>
V3<F> operator-(const V3<F>& a, const V3<F>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class F>
V3<F> operator/(const V3<F>& a, const F& b) {
    return {a.x / b, a.y / b, a.z / b};
}
template <class F>
F dot(const V3<F>& a, const V3<F>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// dst = v where the condition holds.
inline void AssignIf(bool m, float& dst, float v) {
    if (m) dst = v;
}
inline void AssignIf(Pack::mask_type m, Pack& dst, const Pack& v) {
    stdx::where(m, dst) = v;
}
// The smaller and the larger of two values, as glm takes them.
template <class F>
F MinOf(const F& a, const F& b) {
    F r = a;
    AssignIf(b < a, r, b);
    return r;
}
template <class F>
F MaxOf(const F& a, const F& b) {
    F r = a;
    AssignIf(a < b, r, b);
    return r;
}
inline float Sqrt(float v) {
    return std::sqrt(v);
}
inline Pack Sqrt(const Pack& v) {
    return stdx::sqrt(v);
}
inline float Abs(float v) {
    return std::abs(v);
}
inline Pack Abs(const Pack& v) {
    return stdx::abs(v);
}

// ---- Cellular volume ----

// The jitter of the feature point of cell c within its cell, -1..1 per axis;
// the pattern repeats every kCells cells.
vec3 cellJitter(ivec3 c) {
    const ivec3 w = ((c % kCells) + kCells) % kCells;
    const float s = std::sin(float(57 * w.x + 113 * w.y + 27 * w.z));
    return vec3(glm::fract(s * 2097152.0f), glm::fract(s * 262144.0f), glm::fract(s * 32768.0f)) *
               2.0f -
           1.0f;
}

vec3 cellPosition(int x, int y, int z) {
    const float n = float(kCellN), cells = float(kCells);
    return vec3((float(x) + 0.5f) / n * cells, (float(y) + 0.5f) / n * cells,
                (float(z) + 0.5f) / n * cells);
}

// The feature points of the 7 x 7 x 7 cells around a base cell (offsets
// -3..3, index offset + 3), where the nearest point and the borders near
// any point of the base cell are found.
struct Neighbourhood {
    ivec3 base{INT32_MIN};
    vec3 point[7][7][7];
};

// Fills the neighbourhood of base; jitter(c) gives the jitter of cell c.
template <class Jitter>
void gather(ivec3 base, const Jitter& jitter, Neighbourhood& around) {
    around.base = base;
    for (int dz = -3; dz <= 3; ++dz) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const ivec3 c = base + ivec3(dx, dy, dz);
                around.point[dz + 3][dy + 3][dx + 3] = vec3(c) + 0.5f + jitter(c);
            }
        }
    }
}

// The distance from q, a point of the neighbourhood's base cell, to the
// border of its Voronoi cell, smoothed where several borders are near.
template <class F>
F cellBorder(const V3<F>& q, const Neighbourhood& around) {
    V3<F> n{F(0.0f), F(0.0f), F(0.0f)};
    F best(1e30f);
    for (int z = 1; z <= 5; ++z) {
        for (int y = 1; y <= 5; ++y) {
            for (int x = 1; x <= 5; ++x) {
                const V3<F> r = Splat<F>(around.point[z][y][x]) - q;
                const F d2 = dot(r, r);
                const auto nearer = d2 < best;
                AssignIf(nearer, best, d2);
                AssignIf(nearer, n.x, r.x);
                AssignIf(nearer, n.y, r.y);
                AssignIf(nearer, n.z, r.z);
            }
        }
    }

    F A(2.0f);
    for (int z = 0; z < 7; ++z) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                const V3<F> r = Splat<F>(around.point[z][y][x]) - q;
                const V3<F> e = r - n;
                const F ee = dot(e, e);
                // The distance to the plane halfway between the two points.
                const F g = dot((r + n) / F(2.0f), e / Sqrt(ee));
                // A smooth minimum that softens with the distance; two
                // points equally near (g = 0) leave nothing to soften.
                const F k = 0.75f * g;
                F h(0.0f);
                AssignIf(k > 0.0f, h, MaxOf(1.0f - Abs(g - A) / k, F(0.0f)));
                AssignIf(ee > 1e-5f, A, MinOf(A, g) - k * 0.25f * (h * h));
            }
        }
    }
    return MaxOf(A, F(0.0f));
}

// ---- Spherical volume ----

const std::vector<vec3>& Seeds(bool dense) {
    static const std::vector<vec3> kDense = BuildGeodesic(6);
    static const std::vector<vec3> kCoarse = BuildGeodesic(2);
    return dense ? kDense : kCoarse;
}

vec3 hexPosition(int x, int y, int z) {
    auto coord = [](int i) {
        const float c = (float(i) + 0.5f) / float(kHexN);
        return c >= 0.5f ? c - 1.0f : c;
    };
    return vec3(coord(x), coord(y), coord(z));
}

// How far inside its cell of the tiling by seeds the unit direction d lies:
// the distance to the nearest plane that bisects its seed and another one.
template <class F>
F sphereBorder(const V3<F>& d, const std::vector<vec3>& seeds) {
    const int count = int(seeds.size());
    F m = dot(d, Splat<F>(seeds[0]));
    F nearest(0.0f);  // an index, exact as a float
    for (int k = 1; k < count; ++k) {
        const F c = dot(d, Splat<F>(seeds[size_t(k)]));
        const auto nearer = c > m;
        AssignIf(nearer, m, c);
        AssignIf(nearer, nearest, F(float(k)));
    }
    V3<F> own;
    if constexpr (std::is_same_v<F, float>) {
        own = Splat<F>(seeds[size_t(nearest)]);
    } else {
        for (int lane = 0; lane < kLanes; ++lane) {
            const vec3 s = seeds[size_t(nearest[lane])];
            own.x[lane] = s.x, own.y[lane] = s.y, own.z[lane] = s.z;
        }
    }
    // Each ratio is at most 1, so 8 stands for "no other seed".
    F border(8.0f);
    for (int k = 0; k < count; ++k) {
        const V3<F> other = Splat<F>(seeds[size_t(k)]);
        const V3<F> apart = own - other;
        const F ratio = (m - dot(d, other)) / Sqrt(dot(apart, apart));
        AssignIf(nearest != F(float(k)), border, MinOf(border, ratio));
    }
    return MaxOf(border, F(0.0f));
}

// The spherical volume at the voxel centres p: the dense seeds inside
// kDenseRadius, the coarse ones outside.
template <class F>
F sphereVoxels(const V3<F>& p) {
    const F r = Sqrt(dot(p, p));
    V3<F> d = p / r;
    const auto centre = !(r > 1e-6f);
    AssignIf(centre, d.x, F(0.0f));
    AssignIf(centre, d.y, F(0.0f));
    AssignIf(centre, d.z, F(1.0f));
    const auto dense = r < kDenseRadius;
    if constexpr (std::is_same_v<F, float>) {
        return sphereBorder(d, Seeds(dense));
    } else {
        if (stdx::all_of(dense)) return sphereBorder(d, Seeds(true));
        if (stdx::none_of(dense)) return sphereBorder(d, Seeds(false));
        F both = sphereBorder(d, Seeds(false));
        AssignIf(dense, both, sphereBorder(d, Seeds(true)));
        return both;
    }
}

// ---- Filling and lookups ----

// Runs fill(z) for every slice z in [0, n) on the given number of threads,
// the calling one among them.
void FillSlices(int n, int threads, const std::function<void(int)>& fill) {
    std::atomic<int> next{0};
    auto work = [&] {
        for (int z = next.fetch_add(1); z < n; z = next.fetch_add(1)) fill(z);
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < std::clamp(threads, 1, n); ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

int FillThreads() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 4 : int(hw);
}

void FillAll() {
    FillCellular(g_vol, std::min(FillThreads(), kCellN));
    FillSpherical(g_hex, std::min(FillThreads(), kHexN));
    g_ready.store(true, std::memory_order_release);
}

// Trilinear lookup in a table of n^3 voxels repeating every unit.
float Sample(const std::vector<float>& table, int n, vec3 p) {
    const vec3 u = float(n) * p;
    if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return 0.0f;
    const vec3 f = glm::floor(u);
    const vec3 t = u - f;
    // The cell index modulo n, taken in floats so that huge coordinates
    // cannot overflow an integer.
    auto wrap = [n](float i) {
        const float w = i - float(n) * std::floor(i / float(n));
        return std::clamp(int(w), 0, n - 1);
    };
    const int x0 = wrap(f.x), y0 = wrap(f.y), z0 = wrap(f.z);
    const int x1 = (x0 + 1) % n, y1 = (y0 + 1) % n, z1 = (z0 + 1) % n;
    auto at = [&](int x, int y, int z) { return table[(size_t(z) * n + size_t(y)) * n + x]; };
    const float c00 = glm::mix(at(x0, y0, z0), at(x1, y0, z0), t.x);
    const float c10 = glm::mix(at(x0, y1, z0), at(x1, y1, z0), t.x);
    const float c01 = glm::mix(at(x0, y0, z1), at(x1, y0, z1), t.x);
    const float c11 = glm::mix(at(x0, y1, z1), at(x1, y1, z1), t.x);
    return glm::mix(glm::mix(c00, c10, t.y), glm::mix(c01, c11, t.y), t.z);
}

}  // namespace

std::vector<vec3> BuildGeodesic(int n) {
    n = std::max(n, 1);
    constexpr float a = 0.5257311f, b = 0.8506508f;
    const vec3 v[12] = {{0, -a, -b}, {-a, -b, 0}, {-b, 0, -a}, {0, -a, b}, {-a, b, 0}, {b, 0, -a},
                        {0, a, -b},  {a, -b, 0},  {-b, 0, a},  {0, a, b},  {a, b, 0},  {b, 0, a}};
    float closest = 1e30f;
    for (int i = 0; i < 12; ++i) {
        for (int j = i + 1; j < 12; ++j) {
            const vec3 e = v[i] - v[j];
            closest = std::min(closest, glm::dot(e, e));
        }
    }
    const float edge = 1.1f * closest;
    auto adjacent = [&](int i, int j) {
        const vec3 e = v[i] - v[j];
        return glm::dot(e, e) < edge;
    };

    std::vector<vec3> points;
    auto add = [&](vec3 p) {
        for (const vec3& q : points) {
            const vec3 e = q - p;
            if (glm::dot(e, e) < 1e-8f) return;
        }
        points.push_back(p);
    };
    for (int i = 0; i < 12; ++i) {
        for (int j = i + 1; j < 12; ++j) {
            for (int k = j + 1; k < 12; ++k) {
                if (!adjacent(i, j) || !adjacent(j, k) || !adjacent(i, k)) continue;
                for (int ii = n; ii >= 0; --ii) {
                    for (int jj = 0; jj <= ii; ++jj) {
                        add(glm::normalize(float(n - ii) * v[i] + float(jj) * v[j] +
                                           float(ii - jj) * v[k]));
                    }
                }
            }
        }
    }
    return points;
}

const std::vector<vec3>& VolumeSeeds(bool dense) {
    return Seeds(dense);
}

float CellularVoxel(int x, int y, int z) {
    const vec3 q = cellPosition(x, y, z);
    Neighbourhood around;
    gather(ivec3(glm::floor(q)), cellJitter, around);
    return cellBorder(Splat<float>(q), around);
}

float SphericalVoxel(int x, int y, int z) {
    return sphereVoxels(Splat<float>(hexPosition(x, y, z)));
}

void FillCellular(std::vector<float>& out, int threads) {
    // The pattern repeats every kCells cells: compute each jitter once.
    vec3 jitters[kCells][kCells][kCells];
    for (int z = 0; z < kCells; ++z) {
        for (int y = 0; y < kCells; ++y) {
            for (int x = 0; x < kCells; ++x) jitters[z][y][x] = cellJitter(ivec3(x, y, z));
        }
    }
    auto jitter = [&](ivec3 c) {
        const ivec3 w = ((c % kCells) + kCells) % kCells;
        return jitters[w.z][w.y][w.x];
    };
    out.assign(size_t(kCellN) * kCellN * kCellN, 0.0f);
    FillSlices(kCellN, threads, [&](int z) {
        Neighbourhood around;
        for (int y = 0; y < kCellN; ++y) {
            float* row = &out[(size_t(z) * kCellN + size_t(y)) * kCellN];
            // The voxels of a row in runs that share a base cell (about
            // nineteen), each run in packets of lanes; a short last packet
            // repeats its last voxel in the spare lanes.
            for (int x0 = 0; x0 < kCellN;) {
                const ivec3 base(glm::floor(cellPosition(x0, y, z)));
                int end = x0 + 1;
                while (end < kCellN && ivec3(glm::floor(cellPosition(end, y, z))) == base) ++end;
                if (base != around.base) gather(base, jitter, around);
                for (int x = x0; x < end; x += kLanes) {
                    V3<Pack> q;
                    for (int lane = 0; lane < kLanes; ++lane) {
                        const vec3 p = cellPosition(std::min(x + lane, end - 1), y, z);
                        q.x[lane] = p.x, q.y[lane] = p.y, q.z[lane] = p.z;
                    }
                    const Pack border = cellBorder(q, around);
                    for (int lane = 0; lane < kLanes && x + lane < end; ++lane) {
                        row[x + lane] = border[lane];
                    }
                }
                x0 = end;
            }
        }
    });
}

void FillSpherical(std::vector<float>& out, int threads) {
    out.assign(size_t(kHexN) * kHexN * kHexN, 0.0f);
    FillSlices(kHexN, threads, [&](int z) {
        for (int y = 0; y < kHexN; ++y) {
            float* row = &out[(size_t(z) * kHexN + size_t(y)) * kHexN];
            for (int x = 0; x < kHexN; x += kLanes) {
                V3<Pack> p;
                for (int lane = 0; lane < kLanes; ++lane) {
                    const vec3 v = hexPosition(std::min(x + lane, kHexN - 1), y, z);
                    p.x[lane] = v.x, p.y[lane] = v.y, p.z[lane] = v.z;
                }
                const Pack border = sphereVoxels(p);
                for (int lane = 0; lane < kLanes && x + lane < kHexN; ++lane) {
                    row[x + lane] = border[lane];
                }
            }
        }
    });
}

void VolumeInit() {
    std::call_once(g_once, FillAll);
}

float vol3(vec3 p) {
    if (!g_ready.load(std::memory_order_acquire)) VolumeInit();
    return Sample(g_vol, kCellN, p);
}

float hex3(vec3 p) {
    if (!g_ready.load(std::memory_order_acquire)) VolumeInit();
    return Sample(g_hex, kHexN, p);
}

volume_lanes::Tables volume_lanes::FilledTables() {
    VolumeInit();
    return {g_vol.data(), g_hex.data()};
}
