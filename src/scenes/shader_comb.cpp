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
// Both passes are written once over a lane type (shader/lanes.h). Every
// random number, cell key and material is a hash of a sine, and the paths
// branch on them, so the fast form takes its sines (and the exponentials
// and powers that shape the paths) from vector copies of the C library's
// single-precision functions (libm_lanes below): each lane gets the very
// float the library gives, and the two forms trace the same paths.
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
// GCC 12's AVX-512 intrinsics start from undefined registers, which its own
// uninitialised-value warnings flag inside the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define TXM_COMB_VECTOR_SINE 1
#endif

#include "scenes/comb_detail.h"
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

namespace libm_lanes {

// The C library computes sinf and cosf in double precision: a reduction to
// r in [-pi/4, pi/4] with quadrant n (a product with 2/pi below 120, a
// 96-bit fixed-point product with the bits of 4/pi above), then an odd
// polynomial for the sine or an even one for the cosine of r, rounded once
// to float. These are its constants and its operations, fused where it
// fuses them, eight lanes of doubles at a time.
#ifdef TXM_COMB_VECTOR_SINE

alignas(64) constexpr uint32_t kInvPio4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};
constexpr double kHalfPiInv = 0x1.45f306dc9c883p+23;  // 2 / pi, scaled by 2^24
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kPi63 = 0x1.921fb54442d18p-62;  // pi / 4 over 2^61
constexpr double kC0 = 1.0, kC1 = -0x1.ffffffd0c621cp-2, kC2 = 0x1.55553e1068f19p-5,
                 kC3 = -0x1.6c087e89a359dp-10, kC4 = 0x1.99343027bf8c3p-16;
constexpr double kS1 = -0x1.555545995a603p-3, kS2 = 0x1.1107605230bc4p-7,
                 kS3 = -0x1.994eb3774cf24p-13;
// Exponent classes, from the top 12 bits below the sign.
constexpr int kTinyTop = 0x397;   // |x| < 2^-12: sin x = x, cos x = 1
constexpr int kSmallTop = 0x3f3;  // |x| < pi/4: no reduction
constexpr int kFastTop = 0x42e;   // |x| < 120: reduction by a double product
constexpr int kFiniteTop = 0x7f7;

struct Reduced {
    __m512d r;  // the argument reduced to [-pi/4, pi/4]
    __m256i n;  // its quadrant
    __m256i k;  // the quadrant that sets the signs
};

__m512d Set(double v) {
    return _mm512_set1_pd(v);
}
__m256i Set32(int32_t v) {
    return _mm256_set1_epi32(v);
}

void ReduceFast(Reduced& q, __m512d x, __mmask8 lanes) {
    const __m256i t = _mm512_cvttpd_epi32(_mm512_mul_pd(x, Set(kHalfPiInv)));
    const __m256i n = _mm256_srai_epi32(_mm256_add_epi32(t, Set32(0x800000)), 24);
    const __m512d r = _mm512_fnmadd_pd(_mm512_cvtepi32_pd(n), Set(kHalfPi), x);
    q.r = _mm512_mask_mov_pd(q.r, lanes, r);
    q.n = _mm256_mask_mov_epi32(q.n, lanes, n);
    q.k = _mm256_mask_mov_epi32(q.k, lanes, n);
}

// The 32 bits of 4/pi starting at bit position 8 i (i = 0..15).
__m256i Words(const __m512i& table, __m256i i) {
    return _mm512_castsi512_si256(_mm512_permutexvar_epi32(_mm512_castsi256_si512(i), table));
}

void ReduceLarge(Reduced& q, __m256i bits, __mmask8 lanes) {
    const __m256i i = _mm256_and_si256(_mm256_srli_epi32(bits, 26), Set32(15));
    const __m256i a0 = Words(_mm512_load_si512(kInvPio4), i);
    const __m256i a4 = Words(_mm512_loadu_si512(kInvPio4 + 4), i);
    const __m256i a8 = Words(_mm512_loadu_si512(kInvPio4 + 8), i);
    const __m256i shift = _mm256_and_si256(_mm256_srli_epi32(bits, 23), Set32(7));
    const __m256i m32 = _mm256_sllv_epi32(
        _mm256_or_si256(_mm256_and_si256(bits, Set32(0x7fffff)), Set32(0x800000)), shift);
    const __m512i m = _mm512_cvtepu32_epi64(m32);
    const __m512i lo = _mm512_cvtepu32_epi64(_mm256_mullo_epi32(m32, a0));
    const __m512i mid = _mm512_mul_epu32(m, _mm512_cvtepu32_epi64(a4));
    const __m512i hi = _mm512_mul_epu32(m, _mm512_cvtepu32_epi64(a8));
    const __m512i sum = _mm512_add_epi64(
        _mm512_or_si512(_mm512_srli_epi64(hi, 32), _mm512_slli_epi64(lo, 32)), mid);
    const __m512i rounded = _mm512_add_epi64(sum, _mm512_set1_epi64(int64_t(1) << 61));
    const __m512i top2 = _mm512_set1_epi64(int64_t(0xc000000000000000ull));
    const __m512i frac = _mm512_sub_epi64(sum, _mm512_and_si512(rounded, top2));
    const __m256i n = _mm512_cvtepi64_epi32(_mm512_srli_epi64(rounded, 62));
    const __m512d r = _mm512_mul_pd(_mm512_cvtepi64_pd(frac), Set(kPi63));
    q.r = _mm512_mask_mov_pd(q.r, lanes, r);
    q.n = _mm256_mask_mov_epi32(q.n, lanes, n);
    q.k = _mm256_mask_mov_epi32(q.k, lanes, _mm256_add_epi32(n, _mm256_srli_epi32(bits, 31)));
}

// The polynomial of the reduced argument: the sine's where the quadrant
// (turned by a quarter for a cosine) is even, else the cosine's.
__m256 Polynomial(const Reduced& q, __mmask8 cosine) {
    const __m512d x2 = _mm512_mul_pd(q.r, q.r);
    const __m256i k3 = _mm256_and_si256(q.k, Set32(3));
    const __mmask8 flip =
        _mm256_cmpeq_epi32_mask(k3, Set32(1)) | _mm256_cmpeq_epi32_mask(k3, Set32(2));
    const __m512d zero = _mm512_setzero_pd();
    const __m512d xs = _mm512_mask_sub_pd(q.r, flip, zero, q.r);
    const __m512d x3 = _mm512_mul_pd(x2, xs);
    const __m512d x7 = _mm512_mul_pd(x2, x3);
    const __m512d s1 = _mm512_fmadd_pd(x2, Set(kS3), Set(kS2));
    const __m512d sine = _mm512_fmadd_pd(s1, x7, _mm512_fmadd_pd(x3, Set(kS1), xs));

    const __m512d x4 = _mm512_mul_pd(x2, x2);
    const __m512d x6 = _mm512_mul_pd(x2, x4);
    const __m512d c1 = _mm512_fmadd_pd(x2, Set(kC1), Set(kC0));
    const __m512d c2 = _mm512_fmadd_pd(x2, Set(kC4), Set(kC3));
    __m512d cos = _mm512_fmadd_pd(c2, x6, _mm512_fmadd_pd(x4, Set(kC2), c1));
    cos = _mm512_mask_sub_pd(cos, _mm256_test_epi32_mask(q.k, Set32(2)), zero, cos);

    const __mmask8 odd = _mm256_test_epi32_mask(q.n, Set32(1)) ^ cosine;
    return _mm512_cvtpd_ps(_mm512_mask_mov_pd(sine, odd, cos));
}

// Eight sines, or cosines in the lanes of cosine; only the valid lanes count.
__m256 SinCos8(__m256 y, __mmask8 cosine, __mmask8 valid) {
    const __m256i bits = _mm256_castps_si256(y);
    const __m256i top = _mm256_and_si256(_mm256_srli_epi32(bits, 20), Set32(0x7ff));
    auto above = [&](int t) { return __mmask8(_mm256_cmpgt_epu32_mask(top, Set32(t))); };
    const __mmask8 large = above(kFastTop), fast = above(kSmallTop) & ~large;
    Reduced q{_mm512_cvtps_pd(y), _mm256_setzero_si256(), _mm256_setzero_si256()};
    if (fast & valid) ReduceFast(q, q.r, fast);
    if (large & valid) ReduceLarge(q, bits, large);
    __m256 out = Polynomial(q, cosine);
    const __mmask8 tiny = ~above(kTinyTop);
    out = _mm256_mask_mov_ps(out, tiny & ~cosine, y);
    out = _mm256_mask_mov_ps(out, tiny & cosine, _mm256_set1_ps(1.0f));
    // Infinities and NaNs: the library's own answer.
    const __mmask8 bad = above(kFiniteTop) & valid;
    if (bad) {
        alignas(32) float v[8], r[8];
        _mm256_store_ps(v, y);
        _mm256_store_ps(r, out);
        for (int l = 0; l < 8; ++l) {
            if (bad >> l & 1) r[l] = (cosine >> l & 1) ? std::cos(v[l]) : std::sin(v[l]);
        }
        out = _mm256_load_ps(r);
    }
    return out;
}

// Arguments from several masks, packed side by side in up to four vectors
// so that every vector the sine runs on is full. (All in registers: a
// compressing store is microcoded, and slow, on some processors, and
// reading back what was just stored in pieces stalls.)
class Batch {
  public:
    static constexpr int kMax = 64;

    int add(__mmask16 m, __m512 x, bool cosine) {
        const int n = _mm_popcnt_u32(m);
        slots[used] = {m, count, n};
        __m512 packed = _mm512_maskz_compress_ps(m, x);
        const int v = count >> 4, at = count & 15;
        const int first = n < 16 - at ? n : 16 - at;
        place(v, at, first, packed, cosine);
        if (first < n) {
            packed = _mm512_maskz_compress_ps(__mmask16(0xffff << first), packed);
            place(v + 1, 0, n - first, packed, cosine);
        }
        count += n;
        return used++;
    }
    void run() {
        for (int v = 0; v * 16 < count; ++v) {
            const int left = count - v * 16;
            const __m256 lo =
                SinCos8(_mm512_castps512_ps256(args[v]), __mmask8(cosines[v]), Valid(left));
            __m256 hi = _mm256_setzero_ps();
            if (left > 8) {
                hi = SinCos8(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(args[v]), 1)),
                             __mmask8(cosines[v] >> 8), Valid(left - 8));
            }
            args[v] = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
        }
    }
    // The results of a slot, in the lanes of its mask.
    __m512 operator[](int slot) const {
        const Slot& s = slots[slot];
        const int v = s.offset >> 4, at = s.offset & 15;
        const int first = s.n < 16 - at ? s.n : 16 - at;
        __m512 packed = _mm512_maskz_compress_ps(Range(at, first), args[v]);
        if (first < s.n)
            packed = _mm512_mask_expand_ps(packed, Range(first, s.n - first), args[v + 1]);
        return _mm512_maskz_expand_ps(s.m, packed);
    }

  private:
    struct Slot {
        __mmask16 m;
        int offset, n;
    };
    static __mmask16 Range(int from, int n) { return __mmask16(((1u << n) - 1) << from); }
    static __mmask8 Valid(int n) { return n >= 8 ? 0xff : __mmask8((1u << n) - 1); }
    void place(int v, int at, int n, __m512 packed, bool cosine) {
        if (at == 0) {
            args[v] = packed;
            cosines[v] = 0;
        } else {
            args[v] = _mm512_mask_expand_ps(args[v], Range(at, n), packed);
        }
        if (cosine) cosines[v] |= Range(at, n);
    }

    __m512 args[kMax / 16];  // the arguments, then the results
    __mmask16 cosines[kMax / 16];
    Slot slots[kMax / 16];
    int count = 0, used = 0;
};

// expf and powf: the same scheme over a table of 2^(i/32) (and, for the
// logarithm of powf, of 16 reciprocals and their logarithms).
alignas(64) constexpr uint64_t kExp2[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
alignas(64) constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010b0p+0, 0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8ea0p+0, 0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1.0000000000000p+0, 0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aa0p-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
alignas(64) constexpr double kLogC[16] = {-0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2,
                                          -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
                                          -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7af0p-3,
                                          -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
                                          -0x1.a6f9db6475fcep-5, 0.0,
                                          0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
                                          0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,
                                          0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2};

// 2^(ki / 32) from the table entry of ki's low five bits, the rest of ki
// added to its exponent.
__m512d Exp2Scale(__m512i ki) {
    const __m512i i = _mm512_and_si512(ki, _mm512_set1_epi64(31));
    auto part = [&](int from) {
        return _mm512_permutex2var_epi64(_mm512_load_si512(kExp2 + from), i,
                                         _mm512_load_si512(kExp2 + from + 8));
    };
    const __m512i t =
        _mm512_mask_mov_epi64(part(0), _mm512_test_epi64_mask(i, _mm512_set1_epi64(16)), part(16));
    return _mm512_castsi512_pd(_mm512_add_epi64(t, _mm512_slli_epi64(ki, 47)));
}

// 2^(r + k / 32) for r in [-1/64, 1/64], k the scale's.
__m512d Exp2Poly(__m512d r, __m512d scale, double c0, double c1, double c2) {
    const __m512d z = _mm512_fmadd_pd(r, Set(c0), Set(c1));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d y = _mm512_fmadd_pd(r, Set(c2), Set(1.0));
    return _mm512_mul_pd(_mm512_fmadd_pd(z, r2, y), scale);
}

// The library's answer in the lanes of bad.
template <class Fn>
__m256 Patch(__m256 x, __m256 out, __mmask8 bad, Fn fn) {
    if (!bad) return out;
    alignas(32) float v[8], r[8];
    _mm256_store_ps(v, x);
    _mm256_store_ps(r, out);
    for (int l = 0; l < 8; ++l) {
        if (bad >> l & 1) r[l] = fn(v[l]);
    }
    return _mm256_load_ps(r);
}

__m256 Exp8(__m256 x) {
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x), 20), Set32(0x7ff));
    const __mmask8 bad = _mm256_cmpgt_epu32_mask(top, Set32(0x42a));  // |x| past 88 or so
    const __m512d xd = _mm512_cvtps_pd(x);
    const __m512d invLn2 = Set(0x1.71547652b82fep+5), shift = Set(0x1.8p+52);
    const __m512d z = _mm512_fmadd_pd(invLn2, xd, shift);
    const __m512d r = _mm512_fmsub_pd(invLn2, xd, _mm512_sub_pd(z, shift));
    const __m512d y = Exp2Poly(r, Exp2Scale(_mm512_castpd_si512(z)), 0x1.c6af84b912394p-20,
                               0x1.ebfce50fac4f3p-13, 0x1.62e42ff0c52d6p-6);
    return Patch(x, _mm512_cvtpd_ps(y), bad, [](float v) { return std::exp(v); });
}

// x^y for one finite non-zero y.
__m256 Pow8(__m256 x, float y) {
    const __m256i ix = _mm256_castps_si256(x);
    const __mmask8 normal = _mm256_cmple_epu32_mask(_mm256_sub_epi32(ix, Set32(0x800000)),
                                                    Set32(0x7effffff));  // positive, normal
    const __m256i tmp = _mm256_sub_epi32(ix, Set32(0x3f330000));
    const __m256i top = _mm256_and_si256(tmp, Set32(int(0xff800000u)));
    const __m512i i =
        _mm512_cvtepu32_epi64(_mm256_and_si256(_mm256_srli_epi32(tmp, 19), Set32(15)));
    const __m512d invc =
        _mm512_permutex2var_pd(_mm512_load_pd(kInvC), i, _mm512_load_pd(kInvC + 8));
    const __m512d logc =
        _mm512_permutex2var_pd(_mm512_load_pd(kLogC), i, _mm512_load_pd(kLogC + 8));
    const __m512d z = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_sub_epi32(ix, top)));
    const __m512d r = _mm512_fmadd_pd(z, invc, Set(-1.0));
    const __m512d y0 = _mm512_add_pd(_mm512_cvtepi32_pd(_mm256_srai_epi32(top, 23)), logc);
    const __m512d p1 = _mm512_fmadd_pd(r, Set(0x1.27616c9496e0bp-2), Set(-0x1.71969a075c67ap-2));
    const __m512d p2 = _mm512_fmadd_pd(r, Set(0x1.ec70a6ca7baddp-2), Set(-0x1.7154748bef6c8p-1));
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d q = _mm512_fmadd_pd(r, Set(0x1.71547652ab82bp+0), y0);
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    q = _mm512_fmadd_pd(r2, p2, q);
    const __m512d ylogx = _mm512_mul_pd(Set(double(y)), _mm512_fmadd_pd(p1, r4, q));
    const __m512i top16 = _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(ylogx), 47),
                                           _mm512_set1_epi64(0xffff));
    const __mmask8 inRange = _mm512_cmple_epu64_mask(top16, _mm512_set1_epi64(0x80be));
    const __m512d shift = Set(0x1.8p+47);
    const __m512d kd = _mm512_add_pd(ylogx, shift);
    const __m512d rr = _mm512_sub_pd(ylogx, _mm512_sub_pd(kd, shift));
    const __m512d out = Exp2Poly(rr, Exp2Scale(_mm512_castpd_si512(kd)), 0x1.c6af84b912394p-5,
                                 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1);
    return Patch(x, _mm512_cvtpd_ps(out), __mmask8(~(normal & inRange)),
                 [y](float v) { return std::pow(v, y); });
}

// fn over the lanes of m, packed into eight when they fit; the other lanes
// keep x. (Unused lanes run on 1, which every function takes in its stride.)
template <class Fn>
__m512 Packed8(__mmask16 m, __m512 x, Fn fn) {
    const __m512 one = _mm512_set1_ps(1.0f);
    if (_mm_popcnt_u32(m) <= 8) {
        const __m256 r = fn(_mm512_castps512_ps256(_mm512_mask_compress_ps(one, m, x)));
        return _mm512_mask_expand_ps(x, m, _mm512_castps256_ps512(r));
    }
    const __m512 v = _mm512_mask_mov_ps(one, m, x);
    const __m256 lo = fn(_mm512_castps512_ps256(v));
    const __m256 hi = fn(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
    return _mm512_mask_mov_ps(x, m, _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1));
}

// The copies are used only if they agree with the library this program
// runs with, bit for bit, over arguments from every class.
bool Agrees() {
    uint32_t s = 12345;
    for (int i = 0; i < 4096; i += 8) {
        alignas(32) float x[8], got[4][8];
        for (float& v : x) {
            s = s * 1664525u + 1013904223u;
            const float mantissa = 1.0f + float(s >> 9) / 8388608.0f;
            const int exponent = int((s >> 3) % 40) - 20;
            v = std::ldexp(s & 4 ? -mantissa : mantissa, exponent);
        }
        const __m256 y = _mm256_load_ps(x);
        const __m256 a = _mm256_and_ps(y, _mm256_castsi256_ps(Set32(0x7fffffff)));
        _mm256_store_ps(got[0], SinCos8(y, 0x00, 0xff));
        _mm256_store_ps(got[1], SinCos8(y, 0xff, 0xff));
        _mm256_store_ps(got[2], Exp8(y));
        _mm256_store_ps(got[3], Pow8(a, 0.2f));
        for (int l = 0; l < 8; ++l) {
            if (got[0][l] != std::sin(x[l]) || got[1][l] != std::cos(x[l]) ||
                got[2][l] != std::exp(x[l]) || got[3][l] != std::pow(std::abs(x[l]), 0.2f)) {
                return false;
            }
        }
    }
    return true;
}

const bool kUsable = lanes::kLanes == 16 && Agrees();

bool Usable() {
    return kUsable;
}

#else

bool Usable() {
    return false;
}

#endif

}  // namespace libm_lanes

namespace comb_a_ns {

using namespace lanes;

// Sines and cosines of scattered lanes, computed together: a packet queues
// the arguments of several masks (the lanes that need each), and the
// vector unit then works on those lanes only, packed side by side. The
// plain form and the fallback call the library lane by lane.
template <class F>
class Sines {
  public:
    // Queues sin x (cos x with cosine) for the lanes of m; returns the slot
    // to read it from after run(). Up to four slots.
    int add(const Mask<F>& m, const F& x, bool cosine = false) {
#ifdef TXM_COMB_VECTOR_SINE
        if constexpr (std::is_same_v<F, Pack>) {
            if (libm_lanes::Usable()) {
                return batch.add(__mmask16(m.__to_bitset().to_ulong()), static_cast<__m512>(x),
                                 cosine);
            }
        }
#endif
        F v(0.0f);
        for (int l = 0; l < int(F::size()); ++l) {
            if (m[l]) v[l] = cosine ? std::cos(float(x[l])) : std::sin(float(x[l]));
        }
        values[used] = v;
        return used++;
    }
    void run() {
#ifdef TXM_COMB_VECTOR_SINE
        if constexpr (std::is_same_v<F, Pack>) batch.run();
#endif
    }
    // The lanes of the slot's mask; the others hold 0.
    F operator[](int slot) const {
#ifdef TXM_COMB_VECTOR_SINE
        if constexpr (std::is_same_v<F, Pack>) {
            if (libm_lanes::Usable()) return Pack(batch[slot]);
        }
#endif
        return values[slot];
    }

  private:
#ifdef TXM_COMB_VECTOR_SINE
    libm_lanes::Batch batch;
#endif
    F values[4];
    int used = 0;
};

Pack sinOfLanes(const Pack& x) {
    Sines<Pack> s;
    const int slot = s.add(Mask<Pack>(true), x);
    s.run();
    return s[slot];
}

Pack cosOfLanes(const Pack& x) {
    Sines<Pack> s;
    const int slot = s.add(Mask<Pack>(true), x, true);
    s.run();
    return s[slot];
}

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

template <class F>
F Sin(const F& x) {
    Sines<F> s;
    const int slot = s.add(Mask<F>(true), x);
    s.run();
    return s[slot];
}

// fn(x) in the lanes of m only; the others keep x.
template <class F, class Fn>
F eachLaneWhere(const Mask<F>& m, const F& x, Fn fn) {
    F r = x;
    for (int l = 0; l < int(F::size()); ++l) {
        if (m[l]) r[l] = fn(float(x[l]));
    }
    return r;
}

// The one hash behind every random choice, fract(sin(114.514 x) * 1919.81),
// in two halves: the sine's argument, and the hash of the sine.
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
    return hashOf(Sin(hashArg(x)));
}

float random() {
    seed += 1.0f;
    return hash(Dot(seed))[0];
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
// from a random r and the sine and cosine of a random angle.
template <class F>
V3<F> uniformLambert(const Basis<F>& basis, const F& r, const F& sinPhi, const F& cosPhi) {
    const F cosT = sqrt(r), sinT = sqrt(1.0f - r);
    return sinT * cosPhi * basis.t1 + sinT * sinPhi * basis.t2 + cosT * basis.n;
}

// dot(v, a) for a fixed axis a, without the terms of a's zero components:
// they add only zeros, which can change no more than the sign of a zero
// result, and a slab treats a zero o as parallel (then l counts only by its
// size) and a zero l as the same -0 or +0 offset.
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

template <class F>
void slab(F& tnear, F& tfar, V3<F>& normal, const V3<F>& ro, const V3<F>& rd, vec3 axis,
          const F& h) {
    const F o = along(rd, axis), l = along(ro, axis);
    const Mask<F> parallel = abs(o) < kParallel;
    where(parallel && h < abs(l), tnear) = kMiss;
    const F t0 = -l / o, g = abs(h / o);
    const Mask<F> enters = !parallel && t0 - g > tnear;
    where(enters, tnear) = t0 - g;
    // -sign(o) a, o being neither 0 nor NaN where the ray enters.
    where(enters, normal) = select(o > 0.0f, V3<F>(-axis), V3<F>(axis));
    where(!parallel, tfar) = min(tfar, t0 + g);
}

template <class F>
struct CellOf {
    F size;
    V3<F> c;
    F height;
    Mask<F> empty;
    Mask<F> cyan, white;  // the prism's glow, where not empty
    F exit;
};

// The camera's shaft.
template <class F>
Mask<F> isShaft(const V3<F>& c) {
    return abs(c.x) < 0.5f && abs(c.y) < 0.5f;
}

// What the hashes say about a cell off the shaft: whether it is empty,
// whether the search goes on into its eighths (its size G is not below its
// split hash), and whether its prism glows cyan or white.
template <class F>
struct Facts {
    Mask<F> hole, goesOn, cyan, white;
};

// The facts of the cells centred on c, of size G, in the lanes of m, from
// their hashes: the split only if asked, the material only if asked.
template <class F>
Facts<F> hashFacts(const V3<F>& c, float G, const Mask<F>& m, bool split, bool material) {
    Sines<F> sines;
    const int hole = sines.add(m, hashArg(-5.0f * c.y - 2.0f * c.x + 7.0f * c.z));
    const int size = split ? sines.add(m, hashArg(6.0f * c.y + 5.0f * c.x + 7.0f * c.z)) : -1;
    const int key = material ? sines.add(m, hashArg(c.y - 8.0f * c.z)) : -1;
    sines.run();
    Facts<F> facts{hashOf(sines[hole]) < 0.3f, Mask<F>(false), Mask<F>(false), Mask<F>(false)};
    if (split) facts.goesOn = !(G < hashOf(sines[size]));
    if (material) {
        const F u = hashOf(sines[key]);
        facts.cyan = u < 0.1f;
        facts.white = !(u < 0.1f) && u < 0.2f;
    }
    return facts;
}

#ifdef TXM_COMB_VECTOR_SINE

// The facts of the cells met lately, by centre. They never change (the
// hashes see the centre in its column's sliding frame, whatever the time),
// and the rays of neighbouring dots keep meeting the same cells, frame after
// frame, so most lookups find them here instead of working out three
// hashes. A centre names its cell and its level at once: the centres of
// cells of size G are odd multiples of G / 2.
struct CellEntry {
    float x, y, z;
    uint32_t facts;  // kHole | kGoesOn | kCyan | kWhite
};
enum : uint32_t { kHole = 1, kGoesOn = 2, kCyan = 4, kWhite = 8 };
constexpr int kCacheBits = 14;

// Working memory that outlives the render threads (they end with every
// frame): each thread borrows one on first use and gives it back when it
// ends, so the next frame's threads find the cells already known.
struct Scratch {
    std::vector<CellEntry> cells = std::vector<CellEntry>(
        size_t(1) << kCacheBits, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0});
};

class ScratchPool {
  public:
    Scratch* take() {
        const std::lock_guard<std::mutex> lock(mutex);
        if (free.empty()) {
            all.push_back(std::make_unique<Scratch>());
            return all.back().get();
        }
        Scratch* s = free.back();
        free.pop_back();
        return s;
    }
    void give(Scratch* s) {
        const std::lock_guard<std::mutex> lock(mutex);
        free.push_back(s);
    }

  private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Scratch>> all;
    std::vector<Scratch*> free;
};

ScratchPool& scratchPool() {
    static ScratchPool pool;
    return pool;
}

struct Lease {
    Scratch* scratch = scratchPool().take();
    ~Lease() { scratchPool().give(scratch); }
};

Scratch& scratch() {
    thread_local Lease lease;
    return *lease.scratch;
}

__mmask16 Bits(const Mask<Pack>& m) {
    return __mmask16(m.__to_bitset().to_ulong());
}
Mask<Pack> FromBits(__mmask16 b) {
    return Mask<Pack>::__from_bitset(std::bitset<16>(b));
}

// The slot of a centre: a multiplicative hash of its three floats' bits.
__m512i CacheSlot(__m512 x, __m512 y, __m512 z) {
    auto mix = [](__m512 v, uint32_t k) {
        return _mm512_mullo_epi32(_mm512_castps_si512(v), _mm512_set1_epi32(int(k)));
    };
    const __m512i h = _mm512_add_epi32(_mm512_add_epi32(mix(x, 0x9E3779B1u), mix(y, 0x85EBCA77u)),
                                       mix(z, 0xC2B2AE3Du));
    return _mm512_srli_epi32(h, 32 - kCacheBits);
}

Facts<Pack> cachedFacts(const V3<Pack>& c, float G, const Mask<Pack>& m) {
    CellEntry* cells = scratch().cells.data();
    const __mmask16 asks = Bits(m);
    const __m512 x = static_cast<__m512>(c.x), y = static_cast<__m512>(c.y),
                 z = static_cast<__m512>(c.z);
    const __m512i slot = CacheSlot(x, y, z);
    alignas(64) uint32_t slots[16];
    _mm512_store_si512(slots, slot);
    // Sixteen entries, turned into a vector of x, of y, of z and of facts.
    auto entries = [&](int first) {
        __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(&cells[slots[first]].x));
        v = _mm512_insertf32x4(v, _mm_loadu_ps(&cells[slots[first + 4]].x), 1);
        v = _mm512_insertf32x4(v, _mm_loadu_ps(&cells[slots[first + 8]].x), 2);
        return _mm512_insertf32x4(v, _mm_loadu_ps(&cells[slots[first + 12]].x), 3);
    };
    const __m512 a = entries(0), b = entries(1), c2 = entries(2), d = entries(3);
    const __m512d xy0 = _mm512_castps_pd(_mm512_unpacklo_ps(a, b));
    const __m512d zf0 = _mm512_castps_pd(_mm512_unpackhi_ps(a, b));
    const __m512d xy1 = _mm512_castps_pd(_mm512_unpacklo_ps(c2, d));
    const __m512d zf1 = _mm512_castps_pd(_mm512_unpackhi_ps(c2, d));
    const __m512 gx = _mm512_castpd_ps(_mm512_unpacklo_pd(xy0, xy1));
    const __m512 gy = _mm512_castpd_ps(_mm512_unpackhi_pd(xy0, xy1));
    const __m512 gz = _mm512_castpd_ps(_mm512_unpacklo_pd(zf0, zf1));
    __m512i facts = _mm512_castpd_si512(_mm512_unpackhi_pd(zf0, zf1));
    const __mmask16 found = _mm512_mask_cmpeq_ps_mask(asks, gx, x) & _mm512_cmpeq_ps_mask(gy, y) &
                            _mm512_cmpeq_ps_mask(gz, z);
    const __mmask16 missing = asks & ~found;
    if (missing) {
        const Facts<Pack> f = hashFacts(c, G, FromBits(missing), true, true);
        auto bit = [](const Mask<Pack>& b, uint32_t v) {
            return _mm512_maskz_mov_epi32(Bits(b), _mm512_set1_epi32(int(v)));
        };
        const __m512i known =
            _mm512_or_si512(_mm512_or_si512(bit(f.hole, kHole), bit(f.goesOn, kGoesOn)),
                            _mm512_or_si512(bit(f.cyan, kCyan), bit(f.white, kWhite)));
        facts = _mm512_mask_mov_epi32(facts, missing, known);
        alignas(64) uint32_t values[16];
        alignas(64) float xs[16], ys[16], zs[16];
        _mm512_store_si512(values, facts);
        _mm512_store_ps(xs, x);
        _mm512_store_ps(ys, y);
        _mm512_store_ps(zs, z);
        for (int l = 0; l < 16; ++l) {
            if (missing >> l & 1) cells[slots[l]] = {xs[l], ys[l], zs[l], values[l]};
        }
    }
    auto has = [&](uint32_t v) {
        return FromBits(_mm512_mask_test_epi32_mask(asks, facts, _mm512_set1_epi32(int(v))));
    };
    return {has(kHole), has(kGoesOn), has(kCyan), has(kWhite)};
}

#endif

// Whether this form looks cells up in the cache (with their material).
template <class F>
bool cellCache() {
#ifdef TXM_COMB_VECTOR_SINE
    if constexpr (std::is_same_v<F, Pack>) return libm_lanes::Usable();
#endif
    return false;
}

// exp x and x^y in the lanes of m (the others keep x): what the library
// gives each lane.
template <class F>
F expWhere(const Mask<F>& m, const F& x) {
#ifdef TXM_COMB_VECTOR_SINE
    if constexpr (std::is_same_v<F, Pack>) {
        if (libm_lanes::Usable()) {
            return Pack(libm_lanes::Packed8(Bits(m), static_cast<__m512>(x),
                                            [](__m256 v) { return libm_lanes::Exp8(v); }));
        }
    }
#endif
    return eachLaneWhere(m, x, [](float v) { return std::exp(v); });
}

template <class F>
F powWhere(const Mask<F>& m, const F& x, float y) {
#ifdef TXM_COMB_VECTOR_SINE
    if constexpr (std::is_same_v<F, Pack>) {
        if (libm_lanes::Usable()) {
            return Pack(libm_lanes::Packed8(Bits(m), static_cast<__m512>(x),
                                            [y](__m256 v) { return libm_lanes::Pow8(v, y); }));
        }
    }
#endif
    return eachLaneWhere(m, x, [y](float v) { return std::pow(v, y); });
}

Pack expOfLanes(const Pack& x) {
    return expWhere(Mask<Pack>(true), x);
}

Pack powOfLanes(const Pack& x, float y) {
    return powWhere(Mask<Pack>(true), x, y);
}

template <class F>
Facts<F> cellFacts(const V3<F>& c, float G, const Mask<F>& m, bool split) {
#ifdef TXM_COMB_VECTOR_SINE
    if constexpr (std::is_same_v<F, Pack>) {
        if (cellCache<F>()) return cachedFacts(c, G, m);
    }
#endif
    return hashFacts(c, G, m, split, false);
}

// The distance along rd from p to the far face of the cell of size G
// centred on centre; an axis rd does not move along never counts.
template <class F>
F exitDistance(const V3<F>& p, const V3<F>& rd, const F& G, const V3<F>& centre) {
    F exit(std::numeric_limits<float>::infinity());
    auto face = [&](const F& pi, const F& di, const F& ci) {
        where(di != 0.0f, exit) = min(exit, abs(G / 2.0f / di) - (pi - ci) / di);
    };
    face(p.x, rd.x, centre.x);
    face(p.y, rd.y, centre.y);
    face(p.z, rd.z, centre.z);
    return exit;
}

// How far the column with key k has slid at this time.
template <class F>
F slideOf(const F& k) {
    return smoothstep(0.0f, 1.0f, (Sin(kTwoPi * (k - 0.5f) + 0.5f * time) + 0.2f) / 0.4f);
}

// The camera's height: it drops most of a storey at each pulse (one every
// two beats at 175 beats per minute) and eases down the last fifth.
float cameraHeight(float time) {
    const float B = time * 87.5f / 60.0f;
    return 1.0f - (std::floor(B) - 0.2f * std::exp(-glm::fract(B))) * kStorey;
}

// Tables of what the formulas give for whole-numbered keys, made once per
// frame by each thread. The slide of every column key j in [-kKeys, kKeys]
// (the key 2 floor(2 y) / 2 + 6 floor(2 x) / 2 is a whole number); and the
// pulse sine of every prism height z = k / 32 within reach of the camera
// (every cell centre height is a multiple of 1/32).
constexpr int kKeys = 2048;
constexpr int kHeights = 32 * 192;  // 128 units below the camera to 64 above

struct FrameTables {
    float time = std::numeric_limits<float>::quiet_NaN();
    float slide[2 * kKeys + 1 + 16];
    float firstHeight;  // k of pulse[0]
    float pulse[kHeights + 16];
};

const FrameTables& frameTables() {
    thread_local FrameTables tables;
    if (!(tables.time == time)) {
        for (int j = -kKeys; j <= kKeys; j += kLanes) {
            const Pack key([&](int l) { return float(j + l); });
            slideOf(hash(key)).copy_to(&tables.slide[j + kKeys], stdx::element_aligned);
        }
        tables.firstHeight = std::floor((cameraHeight(time) - 128.0f) * 32.0f);
        for (int i = 0; i < kHeights; i += kLanes) {
            const Pack z([&](int l) { return (tables.firstHeight + float(i + l)) / 32.0f; });
            Sin(5.0f * time + 15.0f * z).copy_to(&tables.pulse[i], stdx::element_aligned);
        }
        tables.time = time;
    }
    return tables;
}

// table[i] in the lanes of m where the whole number i lies in [0, n); found
// marks them, the other lanes hold 0.
template <class F>
F lookup(const float* table, const F& i, int n, const Mask<F>& m, Mask<F>& found) {
    found = m && i >= 0.0f && i < float(n);
#ifdef TXM_COMB_VECTOR_SINE
    if constexpr (std::is_same_v<F, Pack>) {
        return Pack(_mm512_mask_i32gather_ps(_mm512_setzero_ps(), Bits(found),
                                             _mm512_cvttps_epi32(static_cast<__m512>(i)), table,
                                             4));
    }
#endif
    F v(0.0f);
    for (int l = 0; l < int(F::size()); ++l) {
        if (found[l]) v[l] = table[int(i[l])];
    }
    return v;
}

template <class F>
F slide(const V3<F>& p, const V3<F>& rd) {
    const F key = 2.0f * floor(2.0f * (p.y + 0.01f * rd.y)) * 0.5f +
                  6.0f * floor(2.0f * (p.x + 0.01f * rd.x)) * 0.5f;
    if constexpr (std::is_same_v<F, Pack>) {
        Mask<F> listed;
        const F m =
            lookup(frameTables().slide, key + float(kKeys), 2 * kKeys + 1, Mask<F>(true), listed);
        if (all_of(listed)) return m;
        return select(listed, m, slideOf(hash(key)));
    }
    return slideOf(hash(key));
}

// sin(5 time + 15 z) for prism heights z, in the lanes of m.
template <class F>
F pulseSine(const F& z, const Mask<F>& m) {
    Mask<F> rest = m;
    F sine(0.0f);
    if constexpr (std::is_same_v<F, Pack>) {
        const FrameTables& tables = frameTables();
        Mask<F> found;
        sine = lookup(tables.pulse, z * 32.0f - tables.firstHeight, kHeights, m, found);
        rest = m && !found;
        if (none_of(rest)) return sine;
    }
    Sines<F> sines;
    const int slot = sines.add(rest, 5.0f * time + 15.0f * z);
    sines.run();
    return select(rest, sines[slot], sine);
}

// The centre of the cell of the given size that holds p just past p along
// rd, in its column's sliding frame (the column slid by m).
// (size is a power of two: multiplying by its inverse is dividing by it,
// exactly.)
template <class F>
V3<F> centreAt(const V3<F>& p, const V3<F>& rd, const F& m, float size) {
    const float inv = 1.0f / size;
    return {floor((p.x + kPeek * rd.x * size) * inv) * size + size / 2.0f,
            floor((p.y + kPeek * rd.y * size) * inv) * size + size / 2.0f,
            size * floor((p.z + m + kPeek * rd.z * size) * inv) + size / 2.0f};
}

template <class F>
CellOf<F> qt(const V3<F>& p, const V3<F>& rd) {
    // The column of coarsest cells slides by m: all of it, or not at all,
    // most of the time.
    const F m = slide(p, rd);

    CellOf<F> cell;
    cell.empty = cell.cyan = cell.white = Mask<F>(false);
    F G(1.0f);
    V3<F> c(F(0.0f));
    Mask<F> live(true);
    float size = 1.0f;
    for (int level = 0; level < kLevels; ++level) {
        size *= 0.5f;
        const V3<F> here = centreAt(p, rd, m, size);
        where(live, G) = size;
        where(live, c) = here;
        const bool last = level + 1 == kLevels;
        const Mask<F> shaft = isShaft(here), asks = live && !shaft;
        const Facts<F> facts = cellFacts(here, size, asks, !last);
        cell.cyan = (asks && facts.cyan) || (!live && cell.cyan);
        cell.white = (asks && facts.white) || (!live && cell.white);
        const Mask<F> empty = live && (shaft || facts.hole);
        cell.empty = cell.empty || empty;
        live = live && !empty;
        if (last || none_of(live)) break;
        live = live && facts.goesOn;
        if (none_of(live)) break;
    }
    cell.size = G;
    cell.c = c;
    cell.height = c.z - m;
    cell.exit = exitDistance(p, rd, G, V3<F>(c.x, c.y, cell.height));
    if (!cellCache<F>() && any_of(!cell.empty)) {
        const Mask<F> solid = !cell.empty;
        Sines<F> sines;
        const int key = sines.add(solid, hashArg(c.y - 8.0f * c.z));
        sines.run();
        const F u = hashOf(sines[key]);
        cell.cyan = solid && u < 0.1f;
        cell.white = solid && !(u < 0.1f) && u < 0.2f;
    }
    return cell;
}

// The prism's radius C as it pulses; its hexagon sides sit at 0.95 C, the
// corner cuts a little further out. Only the lanes of m are asked.
template <class F>
Mask<F> thex(const V3<F>& o, const V3<F>& rd, const CellOf<F>& cell, F& tnear, V3<F>& normal,
             const Mask<F>& m) {
    const F& G = cell.size;
    const F C = 0.5f * G - 0.01f - 0.02f * (0.5f + 0.5f * pulseSine(cell.c.z, m));
    const F side = 0.95f * C;
    const F cut = side * (0.45f / kSin60 + 0.55f);
    const V3<F> ro = o - V3<F>(cell.c.x, cell.c.y, cell.height);
    tnear = -kMiss;
    F tfar(kMiss);
    normal = V3<F>(F(0.0f));
    slab(tnear, tfar, normal, ro, rd, vec3(1.0f, 0.0f, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(0.5f, kSin60, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(-0.5f, kSin60, 0.0f), side);
    slab(tnear, tfar, normal, ro, rd, vec3(kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(0.0f, 1.0f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(-kSin60, 0.5f, 0.0f), cut);
    slab(tnear, tfar, normal, ro, rd, vec3(0.0f, 0.0f, 1.0f), C);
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

// One path: where it started, where it is going, what it still carries.
template <class F>
struct Path {
    V3<F> o, rd, throughput, point;
    F t;
};

// Steps the seeds of the lanes of m and queues their sines: the next
// random number of each, once run.
template <class F>
int drawNext(Sines<F>& sines, F& seeds, const Mask<F>& m) {
    where(m, seeds) = seeds + 1.0f;
    return sines.add(m, hashArg(seeds));
}

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    time = _ctx->time;
    const vec2 R(_ctx->resolution);
    const V2<F> n(fragCoord.x / R.x, fragCoord.y / R.y);
    const V2<F> s((n.x * 2.0f - 1.0f) * R.x / R.y, n.y * 2.0f - 1.0f);
    F seeds = glm::fract(time) + sample(_ctx->channel[0], s).x;

    // One pulse every two beats at 175 beats per minute.
    const float B = time * 87.5f / 60.0f;
    const float pulse = std::floor(B);
    const V2<F> q = r2d(s, 0.2f * time + kTurn * pulse);
    const vec3 ro(0.02f * std::sin(1.36f * time), 0.02f * std::sin(1.78f * time),
                  cameraHeight(time));
    const V3<F> d = normalize(V3<F>(0.55f * q.x, 0.55f * q.y, F(-1.0f)));
    const V3<F> f = V3<F>(ro) + kFocus * d;

    Path<F> path;
    // Every path starts from its own point of the lens, drawn by two random
    // numbers, aimed at f.
    auto startPath = [&](const Mask<F>& m, const F& r1, const F& r2) {
        const V3<F> o(ro.x + kLens * (r2 + r1), ro.y + kLens * (r2 - r1), F(ro.z));
        const V3<F> rd = normalize(f - o);
        where(m, path.o) = o;
        where(m, path.rd) = rd;
        where(m, path.throughput) = V3<F>(F(1.0f));
        where(m, path.t) = kSkin;
        where(m, path.point) = o + kSkin * rd;
    };
    {
        Sines<F> lens;
        const Mask<F> all(true);
        const int r1 = drawNext(lens, seeds, all), r2 = drawNext(lens, seeds, all);
        lens.run();
        startPath(all, hashOf(lens[r1]), hashOf(lens[r2]));
    }

    V3<F> a(F(0.0f));
    F paths(1.0f);
    for (int step = 0; step < kSteps; ++step) {
        const CellOf<F> cell = qt(path.point, path.rd);
        F tnear(0.0f);
        V3<F> normal;
        Mask<F> hit = !cell.empty;
        if (any_of(hit)) hit = thex(path.o, path.rd, cell, tnear, normal, hit);
        const Mask<F> passes = !hit;
        where(passes, path.t) = path.t + cell.exit;
        where(passes, path.point) = path.o + path.t * path.rd;
        if (none_of(hit)) continue;

        // The hit's three bounce numbers: drawn always,
        // even when the path ends here.
        Sines<F> draws;
        const int gloss = drawNext(draws, seeds, hit);
        const int lambert = drawNext(draws, seeds, hit);
        const int angle = drawNext(draws, seeds, hit);
        draws.run();

        const F fog = expWhere(hit, -kFog * path.t);
        where(hit, path.throughput) = path.throughput * fog;
        const Mask<F> cyan = hit && cell.cyan, white = hit && cell.white;
        const Mask<F> grey = hit && !cell.cyan && !cell.white;
        where(cyan, a) = a + path.throughput * V3<F>(kCyanGlow);
        where(white, a) = a + path.throughput * V3<F>(kWhiteGlow);
        where(cyan || white, path.throughput) = V3<F>(F(0.0f));
        where(grey, path.throughput) = path.throughput * V3<F>(kAlbedo);
        const Mask<F> ends = hit && path.throughput.x < kDarkPath;

        // The bounce's angle, and the lens numbers of the paths that end.
        const F phi = kTwoPi * hashOf(draws[angle]);
        Sines<F> turn;
        const int sinPhi = turn.add(hit, phi), cosPhi = turn.add(hit, phi, true);
        const int r1 = drawNext(turn, seeds, ends), r2 = drawNext(turn, seeds, ends);
        turn.run();

        const F g = powWhere(hit, hashOf(draws[gloss]), 0.2f);  // mostly glossy
        const Basis<F> basis = orthBas(normal);
        const V3<F> diffuse =
            uniformLambert(basis, hashOf(draws[lambert]), turn[sinPhi], turn[cosPhi]);
        const Mask<F> bounces = hit && !ends;
        const V3<F> at = path.o + tnear * path.rd;
        where(bounces, path.rd) = (1.0f - g) * diffuse + g * reflect(path.rd, basis.n);
        where(bounces, path.o) = at;
        where(bounces, path.t) = kSkin;
        where(bounces, path.point) = path.o + path.t * path.rd;
        if (any_of(ends)) {
            where(ends, paths) = paths + 1.0f;
            startPath(ends, hashOf(turn[r1]), hashOf(turn[r2]));
        }
    }

    const V3<F> per = a / paths;
    const V3<F> c = Each(per, [](const F& x) { return powWhere(Mask<F>(true), x, 0.4545f); });
    const F v = 1.0f - 0.4f * length(q);
    const V3<F> colour = Each(v * c, [](const F& x) { return smoothstep(0.0f, 1.0f, x); });
    // A fresh buffer has alpha 0: its first frame takes the new sample whole.
    const V4<F> P = sample(_ctx->channel[1], n);
    const F w = 0.5f * P.w;
    fragColor = (1.0f - w) * V4<F>(colour, F(1.0f)) + w * P;
}

// ---- The plain functions the tests look at ----

mat3 orthBas(vec3 n) {
    const Basis<Dot> b = orthBas(V3<Dot>(n));
    auto plain = [](const V3<Dot>& v) { return vec3(v.x[0], v.y[0], v.z[0]); };
    return mat3(plain(b.t1), plain(b.t2), plain(b.n));
}

void slab(float& tnear, float& tfar, vec3& normal, vec3 ro, vec3 rd, vec3 a, float h) {
    Dot near(tnear), far(tfar);
    V3<Dot> nrm(normal);
    slab(near, far, nrm, V3<Dot>(ro), V3<Dot>(rd), a, Dot(h));
    tnear = near[0];
    tfar = far[0];
    normal = vec3(nrm.x[0], nrm.y[0], nrm.z[0]);
}

Cell qt(vec3 p, vec3 rd) {
    const CellOf<Dot> c = qt(V3<Dot>(p), V3<Dot>(rd));
    return {c.size[0], vec3(c.c.x[0], c.c.y[0], c.c.z[0]), c.height[0], bool(c.empty[0]),
            c.exit[0]};
}

bool thex(vec3 o, vec3 rd, const Cell& cell, float& tnear, vec3& normal) {
    const CellOf<Dot> c{Dot(cell.size),   V3<Dot>(cell.c),  Dot(cell.height), Mask<Dot>(cell.empty),
                        Mask<Dot>(false), Mask<Dot>(false), Dot(cell.exit)};
    Dot near(tnear);
    V3<Dot> nrm(normal);
    const bool hit = thex(V3<Dot>(o), V3<Dot>(rd), c, near, nrm, Mask<Dot>(true))[0];
    tnear = near[0];
    normal = vec3(nrm.x[0], nrm.y[0], nrm.z[0]);
    return hit;
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace comb_a_ns

namespace cave_ns {

using namespace lanes;

thread_local const ShaderCtx* _ctx;

template <class F>
void mainImage(V4<F>& fragColor, V2<F> fragCoord) {
    const vec2 R(_ctx->resolution);
    fragColor = comb_a_ns::sample(_ctx->channel[0], V2<F>(fragCoord.x / R.x, fragCoord.y / R.y));
}

void mainImage(vec4& fragColor, vec2 fragCoord) {
    lanes::ShadeDot<mainImage<Dot>>(fragColor, fragCoord);
}

}  // namespace cave_ns

void comb_a(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    comb_a_ns::_ctx = &ctx;
    lanes::ShadeDot<comb_a_ns::mainImage<Dot>>(fragColor, fragCoord);
}

void cave(vec4& fragColor, vec2 fragCoord, const ShaderCtx& ctx) {
    cave_ns::_ctx = &ctx;
    lanes::ShadeDot<cave_ns::mainImage<Dot>>(fragColor, fragCoord);
}

namespace packed {

void comb_a(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    comb_a_ns::_ctx = &ctx;
    lanes::ShadeRow<comb_a_ns::mainImage<Pack>>(fragColor, x, n, y);
}

void cave(vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx) {
    cave_ns::_ctx = &ctx;
    lanes::ShadeRow<cave_ns::mainImage<Pack>>(fragColor, x, n, y);
}

}  // namespace packed

}  // namespace shadertoy
