// Lanes: one shader source, two forms. A kernel is written once over a lane
// type F: Dot holds one dot (the plain form, the reference every picture is
// checked against), Pack a row of dots side by side in the machine's vector
// registers (the fast form). V2, V3 and V4 of F carry the vectors, so the
// math keeps reading like its formulas: F tca = dot(L, dir).
//
// Branches become masks (Mask<F>, one flag per lane): a march keeps a live
// mask, stops when no lane is live (none_of) and freezes finished lanes with
// where(live, d) = ... . Per-frame values stay plain floats and glm types;
// they broadcast to every lane where they meet F.
//
// Both forms do the same IEEE operations in the same order, except sin and
// cos, which the fast form computes in vector registers (within a unit in
// the last place or so of the plain form); hashSin is the sine for hashes.
#pragma once

#include <cmath>
#include <type_traits>
// GCC 12's AVX-512 square root starts from an undefined register, which its
// own uninitialised-value warnings flag inside the intrinsics header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <experimental/simd>
#pragma GCC diagnostic pop

#include <glm/glm.hpp>

// The fast forms inline everything into one function per row; sanitizer
// builds do without, since instrumenting those giant functions takes the
// compiler many minutes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TXM_LANES_FLATTEN
#else
#define TXM_LANES_FLATTEN [[gnu::flatten]]
#endif

namespace lanes {

namespace stdx = std::experimental;

using Dot = stdx::simd<float, stdx::simd_abi::scalar>;
using Pack = stdx::native_simd<float>;
inline constexpr int kLanes = int(Pack::size());

template <class F>
concept Lane = std::is_same_v<F, Dot> || std::is_same_v<F, Pack>;
template <class F>
using Mask = typename F::mask_type;
// A parameter that takes F or anything that broadcasts to it (a float).
template <class F>
using Same = std::type_identity_t<F>;

using stdx::all_of;
using stdx::any_of;
using stdx::none_of;
using stdx::where;

// ---- Scalars of lanes, in the shading language's words ----
// (sin, cos, exp, log, pow, sqrt, floor, abs and atan2 come from stdx.)

// min and max as glm takes them, NaN lanes included. (stdx's own carry an
// optimisation attribute that stops GCC from inlining whatever calls them.)
template <Lane F>
F min(const F& a, const Same<F>& b) {
    F r = a;
    where(b < a, r) = b;
    return r;
}
template <Lane F>
F max(const F& a, const Same<F>& b) {
    F r = a;
    where(a < b, r) = b;
    return r;
}
template <Lane F>
F clamp(const F& x, const Same<F>& lo, const Same<F>& hi) {
    return min<F>(max<F>(x, lo), hi);
}
// Plain overloads, so that calls with two lanes pick these over stdx's.
inline Dot min(const Dot& a, const Dot& b) {
    return min<Dot>(a, b);
}
inline Pack min(const Pack& a, const Pack& b) {
    return min<Pack>(a, b);
}
inline Dot max(const Dot& a, const Dot& b) {
    return max<Dot>(a, b);
}
inline Pack max(const Pack& a, const Pack& b) {
    return max<Pack>(a, b);
}
inline Dot clamp(const Dot& x, const Dot& lo, const Dot& hi) {
    return clamp<Dot>(x, lo, hi);
}
inline Pack clamp(const Pack& x, const Pack& lo, const Pack& hi) {
    return clamp<Pack>(x, lo, hi);
}
template <Lane F>
F mix(const F& a, const Same<F>& b, const Same<F>& t) {
    return a * (1.0f - t) + b * t;
}
template <Lane F>
F fract(const F& x) {
    return x - stdx::floor(x);
}
template <Lane F>
F mod(const F& x, const Same<F>& y) {
    return x - y * stdx::floor(x / y);
}
template <Lane F>
F sign(const F& x) {
    F s(0.0f);
    where(x > 0.0f, s) = 1.0f;
    where(x < 0.0f, s) = -1.0f;
    return s;
}
template <Lane F>
F step(const Same<F>& edge, const F& x) {
    F s(1.0f);
    where(x < edge, s) = 0.0f;
    return s;
}
template <Lane F>
F smoothstep(const Same<F>& e0, const Same<F>& e1, const F& x) {
    const F t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
template <Lane F>
F inversesqrt(const F& x) {
    return 1.0f / stdx::sqrt(x);
}
// fn(x) lane by lane through the plain float function: the same bits as the
// plain form whatever the vector unit does.
template <Lane F, class Fn>
F eachLane(const F& x, Fn fn) {
    return F([&](int l) { return fn(float(x[l])); });
}
// The sine a hash is made from (fract(sin(n) * 43758.5453)): its large factor
// turns any last-bit difference into another value, so both forms take it
// from std::sin.
template <Lane F>
F hashSin(const F& x) {
    return eachLane(x, [](float v) { return std::sin(v); });
}
// a where m holds, else b.
template <Lane F>
F select(const Mask<F>& m, const F& a, const Same<F>& b) {
    F r = b;
    where(m, r) = a;
    return r;
}

// ---- Vectors of lanes ----

template <class F>
struct V2 {
    F x, y;
    V2() = default;
    V2(const F& s) : x(s), y(s) {}
    V2(const F& a, const F& b) : x(a), y(b) {}
    V2(glm::vec2 v) : x(v.x), y(v.y) {}
};

template <class F>
struct V3 {
    F x, y, z;
    V3() = default;
    V3(const F& s) : x(s), y(s), z(s) {}
    V3(const F& a, const F& b, const F& c) : x(a), y(b), z(c) {}
    V3(const V2<F>& v, const F& c) : x(v.x), y(v.y), z(c) {}
    V3(glm::vec3 v) : x(v.x), y(v.y), z(v.z) {}
    V2<F> xy() const { return {x, y}; }
};

template <class F>
struct V4 {
    F x, y, z, w;
    V4() = default;
    V4(const F& s) : x(s), y(s), z(s), w(s) {}
    V4(const F& a, const F& b, const F& c, const F& d) : x(a), y(b), z(c), w(d) {}
    V4(const V3<F>& v, const F& d) : x(v.x), y(v.y), z(v.z), w(d) {}
    V4(glm::vec4 v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    V3<F> xyz() const { return {x, y, z}; }
};

// Applies f to every component of vectors of the same shape.
template <class F, class Fn>
V2<F> Each(const V2<F>& a, Fn f) {
    return {f(a.x), f(a.y)};
}
template <class F, class Fn>
V3<F> Each(const V3<F>& a, Fn f) {
    return {f(a.x), f(a.y), f(a.z)};
}
template <class F, class Fn>
V4<F> Each(const V4<F>& a, Fn f) {
    return {f(a.x), f(a.y), f(a.z), f(a.w)};
}
template <class F, class Fn>
V2<F> Each(const V2<F>& a, const V2<F>& b, Fn f) {
    return {f(a.x, b.x), f(a.y, b.y)};
}
template <class F, class Fn>
V3<F> Each(const V3<F>& a, const V3<F>& b, Fn f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)};
}
template <class F, class Fn>
V4<F> Each(const V4<F>& a, const V4<F>& b, Fn f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}

template <class T>
struct IsVec : std::false_type {};
template <class F>
struct IsVec<V2<F>> : std::true_type {};
template <class F>
struct IsVec<V3<F>> : std::true_type {};
template <class F>
struct IsVec<V4<F>> : std::true_type {};
template <class T>
concept Vec = IsVec<T>::value;
template <Vec T>
using LaneOf = decltype(T::x);

// Component-wise arithmetic: vector with vector, and with a scalar on either side.
#define TXM_LANES_OPERATOR(op)                                                  \
    template <Vec T>                                                            \
    T operator op(const T& a, const T& b) {                                     \
        return Each(a, b, [](const auto& u, const auto& v) { return u op v; }); \
    }                                                                           \
    template <Vec T>                                                            \
    T operator op(const T& a, const Same<LaneOf<T>>& s) {                       \
        return Each(a, [&](const auto& u) { return u op s; });                  \
    }                                                                           \
    template <Vec T>                                                            \
    T operator op(const Same<LaneOf<T>>& s, const T& a) {                       \
        return Each(a, [&](const auto& u) { return s op u; });                  \
    }                                                                           \
    template <Vec T>                                                            \
    T& operator op##=(T& a, const T& b) {                                       \
        return a = a op b;                                                      \
    }                                                                           \
    template <Vec T>                                                            \
    T& operator op##=(T& a, const Same<LaneOf<T>>& s) {                         \
        return a = a op s;                                                      \
    }
TXM_LANES_OPERATOR(+)
TXM_LANES_OPERATOR(-)
TXM_LANES_OPERATOR(*)
TXM_LANES_OPERATOR(/)
#undef TXM_LANES_OPERATOR

template <Vec T>
T operator-(const T& a) {
    return Each(a, [](const auto& u) { return -u; });
}

template <class F>
F dot(const V2<F>& a, const V2<F>& b) {
    return a.x * b.x + a.y * b.y;
}
template <class F>
F dot(const V3<F>& a, const V3<F>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class F>
F dot(const V4<F>& a, const V4<F>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
template <Vec T>
LaneOf<T> length(const T& v) {
    return stdx::sqrt(dot(v, v));
}
template <Vec T>
T normalize(const T& v) {
    return v * inversesqrt(dot(v, v));
}
template <class F>
V3<F> cross(const V3<F>& a, const V3<F>& b) {
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}
template <Vec T>
T reflect(const T& i, const T& n) {
    return i - n * dot(n, i) * 2.0f;
}

template <Vec T>
T abs(const T& v) {
    return Each(v, [](const auto& u) { return stdx::abs(u); });
}
template <Vec T>
T floor(const T& v) {
    return Each(v, [](const auto& u) { return stdx::floor(u); });
}
template <Vec T>
T fract(const T& v) {
    return Each(v, [](const auto& u) { return fract(u); });
}
template <Vec T>
T sin(const T& v) {
    return Each(v, [](const auto& u) { return stdx::sin(u); });
}
template <Vec T>
T cos(const T& v) {
    return Each(v, [](const auto& u) { return stdx::cos(u); });
}
template <Vec T>
T min(const T& a, const T& b) {
    return Each(a, b, [](const auto& u, const auto& v) { return min(u, v); });
}
template <Vec T>
T max(const T& a, const T& b) {
    return Each(a, b, [](const auto& u, const auto& v) { return max(u, v); });
}
template <Vec T>
T min(const T& a, const Same<LaneOf<T>>& s) {
    return Each(a, [&](const auto& u) { return min(u, s); });
}
template <Vec T>
T max(const T& a, const Same<LaneOf<T>>& s) {
    return Each(a, [&](const auto& u) { return max(u, s); });
}
template <Vec T>
T clamp(const T& v, const Same<LaneOf<T>>& lo, const Same<LaneOf<T>>& hi) {
    return Each(v, [&](const auto& u) { return clamp(u, lo, hi); });
}
template <Vec T>
T mod(const T& a, const T& b) {
    return Each(a, b, [](const auto& u, const auto& v) { return mod(u, v); });
}
template <Vec T>
T mod(const T& a, const Same<LaneOf<T>>& s) {
    return Each(a, [&](const auto& u) { return mod(u, s); });
}
template <Vec T>
T mix(const T& a, const T& b, const Same<LaneOf<T>>& t) {
    return a * (1.0f - t) + b * t;
}
// a where m holds, else b, per lane.
template <Vec T>
T select(const Mask<LaneOf<T>>& m, const T& a, const T& b) {
    return Each(a, b, [&](const auto& u, const auto& v) { return select(m, u, v); });
}

// where(m, v) = u for a vector.
template <Vec T>
struct WhereVec {
    const Mask<LaneOf<T>>& m;
    T& v;
    void operator=(const T& u) && { v = select(m, u, v); }
};
template <Vec T>
WhereVec<T> where(const Mask<LaneOf<T>>& m, T& v) {
    return {m, v};
}

// A per-frame matrix applied to vectors of lanes, as glm multiplies (columns).
template <class F>
V3<F> operator*(const glm::mat3& m, const V3<F>& v) {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
template <class F>
V2<F> operator*(const glm::mat2& m, const V2<F>& v) {
    return {m[0][0] * v.x + m[1][0] * v.y, m[0][1] * v.x + m[1][1] * v.y};
}

// ---- Running a kernel ----
// A kernel is a function void(V4<F>& fragColor, V2<F> fragCoord); fragColor
// starts at zero.

// One dot through the plain form.
template <auto kernel>
void ShadeDot(glm::vec4& fragColor, glm::vec2 fragCoord) {
    V4<Dot> c(0.0f);
    kernel(c, V2<Dot>(fragCoord));
    fragColor = glm::vec4(c.x[0], c.y[0], c.z[0], c.w[0]);
}

// n dots of one row through the fast form: fragColor[i] for fragCoord
// (x[i], y), kLanes at a time. The last packet is padded with copies of its
// last dot, and their results are dropped. Everything the kernel calls is
// inlined into one function (flatten): vector arguments then stay in
// registers instead of going through memory at every call.
template <auto kernel>
TXM_LANES_FLATTEN void ShadeRow(glm::vec4* fragColor, const float* x, int n, float y) {
    for (int i0 = 0; i0 < n; i0 += kLanes) {
        const int count = n - i0 < kLanes ? n - i0 : kLanes;
        const Pack px([&](int l) { return x[i0 + (l < count ? l : count - 1)]; });
        V4<Pack> c(0.0f);
        kernel(c, V2<Pack>(px, Pack(y)));
        for (int l = 0; l < count; ++l)
            fragColor[i0 + l] = glm::vec4(c.x[l], c.y[l], c.z[l], c.w[l]);
    }
}

}  // namespace lanes
