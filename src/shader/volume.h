// Precomputed Voronoi fields for the cellsurf shader: two 3D float tables
// sampled with trilinear filtering instead of searching cells per sample.
//
// - The cellular volume: border distances of a tileable Voronoi pattern of
//   5 x 5 x 5 jittered cells, 96 voxels a side, period 1 (vol3).
// - The spherical volume: border measures of a Voronoi tiling of directions
//   seeded by the vertices of geodesic spheres (362 seeds inside radius 0.38,
//   42 outside), 128 voxels a side over the cube [-0.5, 0.5) centred on the
//   origin, period 1 (hex3).
//
// Both are filled once per process by a pool of threads (VolumeInit, which
// the cellsurf scene calls while the loading screen shows); a lookup before
// that fills them first. Afterwards they are read-only and shared by every
// render thread without locks.
//
// Each lookup also comes over lanes (shader/lanes.h): vol3 and hex3 of a
// V3<F> look up every lane's point and give, lane for lane, the same bits
// as the plain lookup of that point.
#pragma once

#ifdef __AVX512F__
#include <immintrin.h>
#endif

#include <vector>

#include <glm/glm.hpp>

#include "shader/lanes.h"

// Fills both volumes the first time it is called; concurrent callers wait
// until the fill is done, later ones return at once.
void VolumeInit();

// The cellular volume at p (96 voxels per unit, repeating every unit).
float vol3(glm::vec3 p);
// The spherical volume at p (128 voxels per unit, repeating every unit).
float hex3(glm::vec3 p);

// The seeds of the spherical tiling: the dense set (362 unit vectors) or
// the coarse one (42), in a fixed order.
const std::vector<glm::vec3>& VolumeSeeds(bool dense);

// The vertices of an icosahedron whose edges are split into n parts,
// pushed onto the unit sphere: 10 n^2 + 2 points (n below 1 counts as 1).
std::vector<glm::vec3> BuildGeodesic(int n);

// ---- The lookups over lanes ----

inline constexpr int kVolumeCellSide = 96;  // voxels a side of the cellular volume
inline constexpr int kVolumeHexSide = 128;  // and of the spherical one

namespace volume_lanes {

// The filled tables (filling them first if need be), row-major as above.
struct Tables {
    const float* cellular;
    const float* spherical;
};
Tables FilledTables();

// Fetched once per thread-safe static: after the fill the tables never move.
inline const Tables& Filled() {
    static const Tables tables = FilledTables();
    return tables;
}

template <class F>
using Index = lanes::stdx::rebind_simd_t<int, F>;

// table[index] in every lane.
template <class F>
F Gather(const float* table, const Index<F>& index) {
    return F([&](int l) { return table[index[l]]; });
}

// The two voxels of a row that a lookup blends along x: a = table[row +
// x0], b = table[row + x1], where x1 follows x0 (or is 0 after the last
// voxel, n - 1). A packet of sixteen lanes reads them as neighbouring pairs,
// eight lanes a gather: half the loads of one gather per voxel, and a few
// per cent off the cellsurf frame. The few lanes whose pair wraps around
// the row take their second voxel from a gather of their own.
template <class F>
void GatherPair(const float* table, [[maybe_unused]] int n, const Index<F>& row, const Index<F>& x0,
                const Index<F>& x1, F& a, F& b) {
#if defined(__AVX512F__)
    if constexpr (F::size() == 16) {
        // The pair starting at min(x0, n - 2) stays inside the row.
        const Index<F> first = row + lanes::stdx::min(x0, Index<F>(n - 2));
        const __m512i index = static_cast<__m512i>(first);
        const __m512 low = _mm512_castsi512_ps(_mm512_mask_i32gather_epi64(
            _mm512_setzero_si512(), __mmask8(0xFF),
            _mm512_maskz_extracti64x4_epi64(__mmask8(0xF), index, 0), table, 4));
        const __m512 high = _mm512_castsi512_ps(_mm512_mask_i32gather_epi64(
            _mm512_setzero_si512(), __mmask8(0xFF),
            _mm512_maskz_extracti64x4_epi64(__mmask8(0xF), index, 1), table, 4));
        // Lane l's pair sits at floats 2l and 2l + 1 of low:high.
        const __m512i even =
            _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
        __m512 va = _mm512_permutex2var_ps(low, even, high);
        __m512 vb = _mm512_permutex2var_ps(low, odd, high);
        const __mmask16 wraps =
            _mm512_cmpeq_epi32_mask(static_cast<__m512i>(x0), _mm512_set1_epi32(n - 1));
        if (wraps) {
            // Those lanes read (n - 2, n - 1): their x0 is the second one.
            va = _mm512_mask_mov_ps(va, wraps, vb);
            vb = _mm512_mask_i32gather_ps(vb, wraps, static_cast<__m512i>(row + x1), table, 4);
        }
        a = F(va);
        b = F(vb);
        return;
    }
#endif
    a = Gather<F>(table, row + x0);
    b = Gather<F>(table, row + x1);
}

// Trilinear lookup in a table of n^3 voxels repeating every unit; points
// that are not finite read as 0.
template <class F>
F Sample(const float* table, int n, const lanes::V3<F>& p) {
    namespace stdx = lanes::stdx;
    using I = Index<F>;
    lanes::V3<F> u = float(n) * p;
    const lanes::Mask<F> finite = stdx::isfinite(u.x) && stdx::isfinite(u.y) && stdx::isfinite(u.z);
    lanes::where(!finite, u) = lanes::V3<F>(F(0.0f));
    const lanes::V3<F> f = lanes::floor(u);
    const lanes::V3<F> t = u - f;
    // The cell index modulo n, taken in floats so that huge coordinates
    // cannot overflow an integer.
    auto wrap = [n](const F& i) {
        const F w = i - float(n) * stdx::floor(i / float(n));
        return stdx::clamp(stdx::static_simd_cast<I>(w), I(0), I(n - 1));
    };
    auto next = [n](const I& i) {
        I j = i + 1;
        stdx::where(j == n, j) = 0;
        return j;
    };
    const I x0 = wrap(f.x), y0 = wrap(f.y), z0 = wrap(f.z);
    const I x1 = next(x0), y1 = next(y0), z1 = next(z0);
    // Offsets of the four rows of voxels the eight corners lie on.
    const I r00 = (z0 * n + y0) * n, r10 = (z0 * n + y1) * n;
    const I r01 = (z1 * n + y0) * n, r11 = (z1 * n + y1) * n;
    auto along = [&](const I& row) {
        F a, b;
        GatherPair(table, n, row, x0, x1, a, b);
        return lanes::mix(a, b, t.x);
    };
    const F c00 = along(r00), c10 = along(r10), c01 = along(r01), c11 = along(r11);
    const F v = lanes::mix(lanes::mix(c00, c10, t.y), lanes::mix(c01, c11, t.y), t.z);
    return lanes::select(finite, v, F(0.0f));
}

}  // namespace volume_lanes

// The cellular volume at every lane's point.
template <lanes::Lane F>
F vol3(const lanes::V3<F>& p) {
    return volume_lanes::Sample(volume_lanes::Filled().cellular, kVolumeCellSide, p);
}
// The spherical volume at every lane's point.
template <lanes::Lane F>
F hex3(const lanes::V3<F>& p) {
    return volume_lanes::Sample(volume_lanes::Filled().spherical, kVolumeHexSide, p);
}
