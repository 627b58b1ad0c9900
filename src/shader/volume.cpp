#include "shader/volume.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "shader/volume_detail.h"

using glm::ivec3;
using glm::vec3;

namespace {

constexpr int kCellN = 96;             // voxels a side of the cellular volume
constexpr int kCells = 5;              // Voronoi cells a side, repeating
constexpr int kHexN = 128;             // voxels a side of the spherical volume
constexpr float kDenseRadius = 0.38f;  // inside it the finer seeds tile the directions

std::vector<float> g_vol;  // kCellN^3, index z * kCellN^2 + y * kCellN + x
std::vector<float> g_hex;  // kHexN^3, the same layout
std::once_flag g_once;
// Set once both tables are full; lookups read it before touching them.
std::atomic<bool> g_ready{false};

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

// The distance from q to the border of its Voronoi cell, smoothed where
// several borders are near; jitter(c) gives the jitter of cell c.
template <class Jitter>
float cellBorder(vec3 q, const Jitter& jitter) {
    const ivec3 base(glm::floor(q));
    auto toFeature = [&](ivec3 c) { return vec3(c) + 0.5f + jitter(c) - q; };

    vec3 n(0.0f);
    float best = 1e30f;
    for (int dz = -2; dz <= 2; ++dz) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const vec3 r = toFeature(base + ivec3(dx, dy, dz));
                const float d2 = glm::dot(r, r);
                if (d2 < best) best = d2, n = r;
            }
        }
    }

    float A = 2.0f;
    for (int dz = -3; dz <= 3; ++dz) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const vec3 r = toFeature(base + ivec3(dx, dy, dz));
                const vec3 e = r - n;
                if (!(glm::dot(e, e) > 1e-5f)) continue;
                // The distance to the plane halfway between the two points.
                const float g = glm::dot((r + n) / 2.0f, e / glm::length(e));
                // A smooth minimum that softens with the distance; two
                // points equally near (g = 0) leave nothing to soften.
                const float k = 0.75f * g;
                const float h = k > 0.0f ? glm::max(1.0f - std::abs(g - A) / k, 0.0f) : 0.0f;
                A = glm::min(A, g) - k * 0.25f * (h * h);
            }
        }
    }
    return glm::max(A, 0.0f);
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

// How far direction-wise the point p lies inside its cell of the tiling;
// span(dense, m, k) is the distance between seeds m and k of a set.
template <class Span>
float sphereBorder(vec3 p, const Span& span) {
    const float r = glm::length(p);
    const vec3 d = r > 1e-6f ? p / r : vec3(0.0f, 0.0f, 1.0f);
    const bool dense = r < kDenseRadius;
    const std::vector<vec3>& seeds = Seeds(dense);
    const int count = int(seeds.size());

    int nearest = 0;
    float m = glm::dot(d, seeds[0]);
    for (int k = 1; k < count; ++k) {
        const float c = glm::dot(d, seeds[size_t(k)]);
        if (c > m) m = c, nearest = k;
    }
    // Each ratio is at most 1, so 8 stands for "no other seed".
    float border = 8.0f;
    for (int k = 0; k < count; ++k) {
        if (k == nearest) continue;
        border = glm::min(border, (m - glm::dot(d, seeds[size_t(k)])) / span(dense, nearest, k));
    }
    return glm::max(border, 0.0f);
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
    return cellBorder(cellPosition(x, y, z), cellJitter);
}

float SphericalVoxel(int x, int y, int z) {
    return sphereBorder(hexPosition(x, y, z), [](bool dense, int m, int k) {
        const std::vector<vec3>& seeds = Seeds(dense);
        return glm::length(seeds[size_t(m)] - seeds[size_t(k)]);
    });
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
        for (int y = 0; y < kCellN; ++y) {
            for (int x = 0; x < kCellN; ++x) {
                out[(size_t(z) * kCellN + size_t(y)) * kCellN + x] =
                    cellBorder(cellPosition(x, y, z), jitter);
            }
        }
    });
}

void FillSpherical(std::vector<float>& out, int threads) {
    // The distances between the seeds of each set, computed once.
    std::vector<float> spans[2];
    size_t count[2];
    for (int dense = 0; dense < 2; ++dense) {
        const std::vector<vec3>& seeds = Seeds(dense != 0);
        const size_t n = count[dense] = seeds.size();
        spans[dense].resize(n * n);
        for (size_t m = 0; m < n; ++m) {
            for (size_t k = 0; k < n; ++k)
                spans[dense][m * n + k] = glm::length(seeds[m] - seeds[k]);
        }
    }
    auto span = [&](bool dense, int m, int k) {
        return spans[dense][size_t(m) * count[dense] + size_t(k)];
    };
    out.assign(size_t(kHexN) * kHexN * kHexN, 0.0f);
    FillSlices(kHexN, threads, [&](int z) {
        for (int y = 0; y < kHexN; ++y) {
            for (int x = 0; x < kHexN; ++x) {
                out[(size_t(z) * kHexN + size_t(y)) * kHexN + x] =
                    sphereBorder(hexPosition(x, y, z), span);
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
