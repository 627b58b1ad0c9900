// Lane math: the library functions the fast forms need whole in vector
// registers, where stdx goes lane by lane through libm (pow, exp, atan2,
// acos) or through doubles (sin and cos past 3 pi / 2). Each is within an
// ulp or two of the plain function; the plain form (Dot) keeps the plain
// functions, bit for bit. Without AVX-512 the fast form takes the plain
// functions lane by lane.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "shader/lanes.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
// After lanes.h, which first includes it with the intrinsics' own warnings
// silenced.
#include <immintrin.h>
#endif

namespace lanes {

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#define TXM_LANE_MATH_WIDE 1  // sixteen floats or eight doubles to a register

using Doubles = stdx::native_simd<double>;
using Longs = stdx::rebind_simd_t<int64_t, Doubles>;

// a x + b, rounded once.
inline Doubles fma(const Doubles& a, const Doubles& x, double b) {
    return Doubles(
        _mm512_fmadd_pd(static_cast<__m512d>(a), static_cast<__m512d>(x), _mm512_set1_pd(b)));
}
inline Doubles fma(const Doubles& a, const Doubles& x, const Doubles& b) {
    return Doubles(
        _mm512_fmadd_pd(static_cast<__m512d>(a), static_cast<__m512d>(x), static_cast<__m512d>(b)));
}
inline Pack fma(const Pack& a, const Pack& x, const Pack& b) {
    return Pack(
        _mm512_fmadd_ps(static_cast<__m512>(a), static_cast<__m512>(x), static_cast<__m512>(b)));
}

// The lanes of a float packet as two packets of doubles, and back.
inline void widen(const Pack& x, Doubles& lo, Doubles& hi) {
    const __m512 v = static_cast<__m512>(x);
    lo = Doubles(_mm512_cvtps_pd(_mm512_castps512_ps256(v)));
    hi = Doubles(_mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1)));
}
inline Pack narrow(const Doubles& lo, const Doubles& hi) {
    const __m256 a = _mm512_cvtpd_ps(static_cast<__m512d>(lo));
    const __m256 b = _mm512_cvtpd_ps(static_cast<__m512d>(hi));
    return Pack(_mm512_insertf32x8(_mm512_castps256_ps512(a), b, 1));
}

// 2^r within about 2^-40: 2^n e^u with n the nearest whole number and
// u = (r - n) ln 2, |u| <= 0.347, e^u to its tenth power. r is held to
// [-200, 200] first, past which a float is 0 or infinite anyway and beyond
// which n would no longer fit the exponent bits.
inline Doubles exp2Of(Doubles r) {
    where(r < -200.0, r) = -200.0;
    where(r > 200.0, r) = 200.0;
    const Doubles n = stdx::round(r);
    const Doubles u = (r - n) * 0.6931471805599453;
    Doubles q = 1.0 / 3628800.0;
    for (double f : {362880.0, 40320.0, 5040.0, 720.0, 120.0, 24.0, 6.0, 2.0, 1.0, 1.0})
        q = fma(q, u, 1.0 / f);
    return std::bit_cast<Doubles>(std::bit_cast<Longs>(q) +
                                  (stdx::static_simd_cast<Longs>(n) << 52));
}

// log2 x for normal positive x, within about 2^-40 relative.
inline Doubles log2Of(const Doubles& x) {
    // x = 2^e m with m in [sqrt 1/2, sqrt 2).
    const Longs bits = std::bit_cast<Longs>(x);
    constexpr int64_t kMantissa = (int64_t(1) << 52) - 1, kOne = int64_t(1023) << 52;
    Doubles m = std::bit_cast<Doubles>((bits & kMantissa) | kOne);
    Doubles e = stdx::static_simd_cast<Doubles>((bits >> 52) - 1023);
    const auto high = m > 1.4142135623730951;
    where(high, m) = m * 0.5;
    where(high, e) = e + 1.0;
    // ln m = 2 atanh s = 2 (s + s^3 / 3 + s^5 / 5 ...), s = (m - 1) / (m + 1), |s| < 0.172.
    const Doubles s = (m - 1.0) / (m + 1.0), s2 = s * s;
    Doubles p = 1.0 / 13.0;
    for (double k : {11.0, 9.0, 7.0, 5.0, 3.0, 1.0}) p = fma(p, s2, 1.0 / k);
    return s * p * (2.0 * 1.4426950408889634) + e;
}

// log2 x of a float packet in double precision, for x^y: every positive
// float is normal there. Lanes that are not finite and positive read 1.
struct Log2Wide {
    Doubles lo, hi;
    Mask<Pack> finite;
};
inline Log2Wide log2Wide(const Pack& x) {
    const Mask<Pack> finite = x > 0.0f && x <= FLT_MAX;
    Doubles lo, hi;
    widen(select(finite, x, 1.0f), lo, hi);
    return {log2Of(lo), log2Of(hi), finite};
}

// x^y from log2 x, in double precision, so that rounded back to float it
// nearly always gives powf's bits. Zero stays zero; whatever is not a
// finite positive float takes the plain function.
inline Pack powerWide(const Pack& x, const Log2Wide& lg, float y) {
    Pack out = narrow(exp2Of(double(y) * lg.lo), exp2Of(double(y) * lg.hi));
    where(x == 0.0f, out) = 0.0f;
    const Mask<Pack> odd = !lg.finite && x != 0.0f;
    if (any_of(odd)) where(odd, out) = eachLane(x, [y](float v) { return std::pow(v, y); });
    return out;
}

// e^x in double precision, as for the power.
inline Pack exponentialWide(const Pack& x) {
    constexpr double kLog2e = 1.4426950408889634;
    const Mask<Pack> usual = abs(x) < 600.0f;  // also false for NaN
    Doubles lo, hi;
    widen(select(usual, x, 0.0f), lo, hi);
    Pack out = narrow(exp2Of(lo * kLog2e), exp2Of(hi * kLog2e));
    if (!all_of(usual)) where(!usual, out) = eachLane(x, [](float v) { return std::exp(v); });
    return out;
}

// ln 2 in two parts: the first has 15 bits, so its products with the whole
// numbers the float forms meet are exact.
constexpr float kLn2Hi = 0.693145751953125f, kLn2Lo = 1.42860677e-6f;

// e^(x + lo) worked out in float, lo being a small correction to x: the
// nearest multiple n of ln 2 comes off in two steps, exactly, and the series
// of e^r (|r| <= 0.35) runs to r^7, below a tenth of an ulp; 2^n goes in as
// two factors, so that results among the subnormals round only once.
inline Pack exponentialOfSum(const Pack& x, const Pack& lo) {
    using Ints = stdx::rebind_simd_t<int, Pack>;
    const Pack held = max(min(x, 90.0f), -110.0f);
    const Pack n = stdx::nearbyint(held * 1.44269504f);
    const Pack r = fma(-n, Pack(kLn2Lo), fma(-n, Pack(kLn2Hi), held)) + lo;
    Pack q(1.0f / 5040.0f);
    for (float f : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f})
        q = fma(q, r, Pack(f));
    const Pack p = fma(r * r, q, r) + 1.0f;
    const Ints k = stdx::static_simd_cast<Ints>(n), half = k >> 1;
    auto twoTo = [](const Ints& e) { return std::bit_cast<Pack>((e + 127) << 23); };
    Pack out = p * twoTo(half) * twoTo(k - half);
    where(x != x, out) = x;
    return out;
}

// e^x in float arithmetic, within an ulp of expf: for values that feed
// geometry, where a last bit goes unseen, at a third of the cost of the
// double form.
inline Pack exponentialFloatWide(const Pack& x) {
    return exponentialOfSum(x, Pack(0.0f));
}

// x^y in float arithmetic, within an ulp of powf for positive normal x,
// as e^(y ln x) with y ln x carried in two parts. Zero gives zero; other x
// (negative, subnormal, infinite or NaN) take the plain function.
inline Pack powerFloatWide(const Pack& x, float y) {
    using Ints = stdx::rebind_simd_t<int, Pack>;
    const Mask<Pack> usual = x >= FLT_MIN && x <= FLT_MAX;
    const Ints bits = std::bit_cast<Ints>(select(usual, x, 1.0f));
    // x = 2^e m with m in [sqrt 1/2, sqrt 2).
    Pack m = std::bit_cast<Pack>((bits & 0x7fffff) | 0x3f800000);
    Pack e = stdx::static_simd_cast<Pack>((bits >> 23) - 127);
    const Mask<Pack> high = m > 1.41421356f;
    where(high, m) = m * 0.5f;
    where(high, e) = e + 1.0f;
    // ln m = 2 atanh s = 2 (s + s^3 / 3 + ...), s = (m - 1) / (m + 1), |s| < 0.172.
    const Pack s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
    Pack series(1.0f / 9.0f);
    for (float k : {7.0f, 5.0f, 3.0f}) series = fma(series, s2, Pack(1.0f / k));
    const Pack lnM = fma(2.0f * s * s2, series, 2.0f * s);
    // y ln x = y e ln2hi (whose product is exact) + y (e ln2lo + ln m).
    const Pack whole = e * kLn2Hi, hi = y * whole;
    const Pack lo = fma(Pack(y), whole, -hi) + y * fma(e, Pack(kLn2Lo), lnM);
    Pack out = exponentialOfSum(hi, lo);
    where(x == 0.0f, out) = 0.0f;
    const Mask<Pack> odd = !usual && x != 0.0f;
    if (any_of(odd)) where(odd, out) = eachLane(x, [y](float v) { return std::pow(v, y); });
    return out;
}

// sin x for |x| <= 2^20 in double precision, far below a float's last bit
// off: x less the nearest multiple q of pi in two steps (the first part of
// pi has 32 bits, so its product with q is exact; the second is pi's rest
// to 53 bits, its error times q below 1e-20), then sin x = (-1)^q sin r with
// the Taylor series of sin r (|r| <= pi / 2) to its 17th power, within 5e-14.
inline Doubles sineOf(const Doubles& x) {
    constexpr double kP1 = 0x1.921fb544p+1, kP2 = 0x1.0b4611a626331p-33;
    const Doubles q(_mm512_roundscale_pd(static_cast<__m512d>(x * 0x1.45f306dc9c883p-2),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const Doubles r = fma(-q, Doubles(kP2), fma(-q, Doubles(kP1), x));
    const Doubles r2 = r * r;
    Doubles s = 1.0 / 355687428096000.0;
    for (double f : {-1307674368000.0, 6227020800.0, -39916800.0, 362880.0, -5040.0, 120.0, -6.0})
        s = fma(s, r2, 1.0 / f);
    s = fma(s * r2, r, r);
    const Longs odd = (stdx::static_simd_cast<Longs>(q) & 1) << 63;
    Doubles out = std::bit_cast<Doubles>(std::bit_cast<Longs>(s) ^ odd);
    where(x == 0.0, out) = x;  // sin -0 is -0
    return out;
}

// sin x and cos x for |x| <= 8192: the nearest multiple q of pi / 2 comes
// off in three steps, exact there, and both series run on what is left
// (|r| <= pi / 4). Within an ulp of sinf and cosf, two near their zeros.
inline void sinCosWide(const Pack& x, Pack& s, Pack& c) {
    // pi / 2 = kP1 + kP2 + kP3; the first two have few enough bits that
    // their products with q are exact.
    constexpr float kP1 = 1.5703125f, kP2 = 4.837512969970703125e-4f, kP3 = 7.54978995489188216e-8f;
    const Pack q = stdx::nearbyint(x * 0.63661977236758134f);
    const Pack r = fma(-q, kP3, fma(-q, kP2, fma(-q, kP1, x)));
    const Pack r2 = r * r;
    const Pack sr = fma(
        fma(fma(Pack(-1.9515295891e-4f), r2, 8.3321608736e-3f), r2, -1.6666654611e-1f) * r2, r, r);
    const Pack cr = fma(fma(fma(Pack(2.443315711809948e-5f), r2, -1.388731625493765e-3f), r2,
                            4.166664568298827e-2f) *
                            r2,
                        r2, -0.5f * r2) +
                    1.0f;
    // q mod 4, exactly: the quarter turn x lies in.
    const Pack quarter = q - 4.0f * floor(q * 0.25f);
    const Mask<Pack> odd = quarter == 1.0f || quarter == 3.0f;
    s = select(odd, cr, sr);
    c = select(odd, sr, cr);
    where(quarter == 1.0f || quarter == 2.0f, c) = -c;
    where(quarter >= 2.0f, s) = -s;
}

// The angle of (x, y), in (-pi, pi]: the direction is folded into the
// first eighth of the circle (|z| <= tan(pi / 8)) and a short series summed
// there. Within three ulps of atan2f.
inline Pack arcTan2Wide(const Pack& y, const Pack& x) {
    const Pack ax = abs(x), ay = abs(y);
    const Mask<Pack> steep = ay > ax;
    const Pack near = select(steep, ax, ay), far = select(steep, ay, ax);
    // Zero, infinite and NaN directions take the plain function.
    const Mask<Pack> usual = far > 0.0f && far <= FLT_MAX;
    const Mask<Pack> past = near > 0.41421356f * far;  // beyond pi / 8: turn back by pi / 4
    const Pack z =
        select(past, near - far, near) / select(usual, select(past, near + far, far), 1.0f);
    const Pack z2 = z * z;
    const Pack series =
        fma(fma(fma(fma(Pack(8.05374449538e-2f), z2, -1.38776856032e-1f), z2, 1.99777106478e-1f),
                z2, -3.33329491539e-1f) *
                z2,
            z, z);
    Pack a = select(past, series + 0.78539816f, series);
    where(steep, a) = 1.57079633f - a;
    where(stdx::signbit(x), a) = 3.14159265f - a;
    a = stdx::copysign(a, y);
    if (!all_of(usual))
        where(!usual, a) = Pack([&](int l) { return std::atan2(float(y[l]), float(x[l])); });
    return a;
}
#endif

template <class F>
F power(const F& x, float y) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) return powerWide(x, log2Wide(x), y);
#endif
    return pow(x, F(y));
}

// Several powers of one x, sharing its logarithm.
template <class F, size_t N>
std::array<F, N> powers(const F& x, const std::array<float, N>& y) {
    std::array<F, N> out;
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) {
        const Log2Wide lg = log2Wide(x);
        for (size_t i = 0; i < N; ++i) out[i] = powerWide(x, lg, y[i]);
        return out;
    }
#endif
    for (size_t i = 0; i < N; ++i) out[i] = power(x, y[i]);
    return out;
}

template <class F>
F exponential(const F& x) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) return exponentialWide(x);
#endif
    return exp(x);
}

// x^y and e^x for values that feed geometry rather than colour: the fast
// form works in float, within an ulp (see powerFloatWide).
template <class F>
F floatPower(const F& x, float y) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) return powerFloatWide(x, y);
#endif
    return pow(x, F(y));
}

template <class F>
F floatExponential(const F& x) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) return exponentialFloatWide(x);
#endif
    return exp(x);
}

// Past |x| = 8192 (and for infinities and NaN), or without AVX-512, the
// fast form goes lane by lane through the plain functions: stdx's own lose
// their accuracy for large x.
template <class F>
void sinCos(const F& x, F& s, F& c) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) {
        if (all_of(abs(x) <= 8192.0f)) return sinCosWide(x, s, c);
        s = eachLane(x, [](float v) { return std::sin(v); });
        c = eachLane(x, [](float v) { return std::cos(v); });
        return;
    }
#endif
    if constexpr (std::is_same_v<F, Pack>) {
        s = eachLane(x, [](float v) { return std::sin(v); });
        c = eachLane(x, [](float v) { return std::cos(v); });
    } else {
        s = sin(x);
        c = cos(x);
    }
}

template <class F>
F sine(const F& x) {
    if constexpr (std::is_same_v<F, Pack>) {
        F s, c;
        sinCos(x, s, c);
        return s;
    }
    return sin(x);
}

template <class F>
F cosine(const F& x) {
    if constexpr (std::is_same_v<F, Pack>) {
        F s, c;
        sinCos(x, s, c);
        return c;
    }
    return cos(x);
}

// v turned anticlockwise by a radians.
template <class F>
V2<F> rotate(const V2<F>& v, const F& a) {
    F s, c;
    sinCos(a, s, c);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Entries i of a table of n >= 32 floats (0 <= i < n, whole numbers).
// Neighbouring rays look up neighbouring entries, so the fast form first
// tries the 32 entries around the first lane's, two registers permuted, and
// gathers only when the lanes spread wider.
template <class F>
F tableAt(const float* table, [[maybe_unused]] int n, const F& i) {
    using Ints = stdx::rebind_simd_t<int, F>;
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) {
        float first = float(i[0]) - 16.0f;
        if (!(first >= 0.0f)) first = 0.0f;
        first = std::min(first, float(n - 32));
        const int base = int(first);
        const F k = i - float(base);
        if (all_of(k >= 0.0f && k < 32.0f)) {
            const __m512i index = static_cast<__m512i>(stdx::static_simd_cast<Ints>(k));
            return Pack(_mm512_permutex2var_ps(_mm512_loadu_ps(table + base), index,
                                               _mm512_loadu_ps(table + base + 16)));
        }
        const __m512i index = static_cast<__m512i>(stdx::static_simd_cast<Ints>(i));
        return Pack(_mm512_i32gather_ps(index, table, 4));
    }
#endif
    const Ints index = stdx::static_simd_cast<Ints>(i);
    return F([&](int l) { return table[index[l]]; });
}

// sin x rounded once from double precision: the float nearest the true
// sine. Random numbers made from sines (fract(sin(x) * big)) need the last
// bit: the C library's sinf rounds the same way in 99 cases out of 100 and
// is one ulp off in the rest. The plain form keeps the plain function.
template <class F>
F roundedSine(const F& x) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) {
        if (all_of(abs(x) <= 0x1p20f)) {
            Doubles lo, hi;
            widen(x, lo, hi);
            return narrow(sineOf(lo), sineOf(hi));
        }
    }
#endif
    return eachLane(x, [](float v) { return std::sin(v); });
}

// Rounded sines of the asked lanes of up to N packets, worked out together:
// where several masks ask for few lanes each, their arguments are packed
// side by side first, so that the vector unit works on those lanes only.
// The lanes not asked read 0.
template <class F, int N>
class SineBatch {
  public:
    // Asks for the sines of x in the lanes of m; returns the slot that holds
    // them after run().
    int add(const Mask<F>& m, const F& x) {
        masks_[used_] = m;
        values_[used_] = x;
        return used_++;
    }
    void run() {
#ifdef TXM_LANE_MATH_WIDE
        if constexpr (std::is_same_v<F, Pack>) return runPacked();
#endif
        for (int i = 0; i < used_; ++i)
            values_[i] = select(masks_[i], roundedSine(select(masks_[i], values_[i], 0.0f)), 0.0f);
    }
    const F& operator[](int slot) const {
        return values_[slot];
    }

  private:
#ifdef TXM_LANE_MATH_WIDE
    static __mmask16 bits(const Mask<Pack>& m) {
        return __mmask16(m.__to_bitset().to_ulong());
    }
    // The lanes from to to - 1.
    static __mmask16 span(int from, int to) {
        return __mmask16(((uint64_t(1) << to) - 1) & ~((uint64_t(1) << from) - 1));
    }

    // When the asked lanes of all slots fit one packet, they go side by side
    // into it (each slot's compressed, then expanded into the next free
    // places), the sines run there (on one half alone when eight places
    // do), and each slot takes its places back. Otherwise every slot runs
    // on its own.
    void runPacked() {
        __mmask16 m[N];
        int count[N], total = 0;
        for (int i = 0; i < used_; ++i) {
            m[i] = bits(masks_[i]);
            count[i] = __builtin_popcount(m[i]);
            total += count[i];
        }
        if (total == 0) {
            for (int i = 0; i < used_; ++i) values_[i] = Pack(0.0f);
            return;
        }
        if (total > 16) {
            for (int i = 0; i < used_; ++i)
                values_[i] = Pack(_mm512_maskz_mov_ps(
                    m[i], static_cast<__m512>(roundedSine(select(masks_[i], values_[i], 0.0f)))));
            return;
        }
        __m512 packed = _mm512_setzero_ps();
        for (int i = 0, at = 0; i < used_; at += count[i++]) {
            const __m512 mine = _mm512_maskz_compress_ps(m[i], static_cast<__m512>(values_[i]));
            packed = _mm512_mask_expand_ps(packed, span(at, at + count[i]), mine);
        }
        if (total <= 8) {
            const Doubles half(_mm512_cvtps_pd(_mm512_castps512_ps256(packed)));
            packed = _mm512_castps256_ps512(_mm512_cvtpd_ps(static_cast<__m512d>(sineOf(half))));
        } else {
            packed = static_cast<__m512>(roundedSine(Pack(packed)));
        }
        for (int i = 0, at = 0; i < used_; at += count[i++]) {
            const __m512 mine = _mm512_maskz_compress_ps(span(at, at + count[i]), packed);
            values_[i] = Pack(_mm512_maskz_expand_ps(m[i], mine));
        }
    }
#endif

    Mask<F> masks_[N];
    F values_[N];
    int used_ = 0;
};

template <class F>
F arcTan2(const F& y, const F& x) {
#ifdef TXM_LANE_MATH_WIDE
    if constexpr (std::is_same_v<F, Pack>) return arcTan2Wide(y, x);
#endif
    return atan2(y, x);
}

// asin a for |a| <= 1/2: an odd polynomial with coefficients fitted on that
// interval (close to the series' 1/6, 3/40, 5/112, ...).
inline Pack asinSmall(const Pack& a) {
    const Pack z = a * a;
    return ((((4.2163199048e-2f * z + 2.4181311049e-2f) * z + 4.5470025998e-2f) * z +
             7.4953002686e-2f) *
                z +
            1.6666752422e-1f) *
               z * a +
           a;
}

// acos x: pi/2 - asin x near 0; near +-1 through acos |x| = 2 asin
// sqrt((1 - |x|) / 2). Within two ulps of acosf.
template <class F>
F arcCos(const F& x) {
    if constexpr (std::is_same_v<F, Dot>) {
        return acos(x);
    } else {
        constexpr float kPi = 3.14159265f, kHalfPi = 1.57079633f;
        const Pack a = abs(x);
        const Mask<Pack> outer = a > 0.5f;
        const Pack s = asinSmall(select(outer, sqrt(0.5f * (1.0f - a)), x));
        Pack r = kHalfPi - s;
        where(outer, r) = 2.0f * s;
        where(outer && x < 0.0f, r) = kPi - 2.0f * s;
        return r;
    }
}

}  // namespace lanes
