// Pieces of shading math that several shaders share word for word. Each
// shader still names them as its own (a using-declaration or a one-line
// alias in its namespace), so its code reads like its formulas. Each piece
// comes for plain floats and for lanes (shader/lanes.h), the same formula.
#pragma once

#include <glm/glm.hpp>

#include "shader/lanes.h"

namespace shadertoy::common {

// Signed distance from q to a regular hexagon of inner radius r centred on
// 0, flat sides up and down (0.8660254 = cos 30 degrees, 0.5773503 = tan 30
// degrees): q is folded into one sixth of the plane, then measured against
// that side.
inline float hex2(glm::vec2 q, float r) {
    const glm::vec2 k(-0.8660254f, 0.5f);
    q = glm::abs(q);
    q -= 2.0f * glm::min(glm::dot(k, q), 0.0f) * k;
    q -= glm::vec2(glm::clamp(q.x, -0.5773503f * r, 0.5773503f * r), r);
    return glm::length(q) * glm::sign(q.y);
}

// The support distance of the hexagon of inner radius r, flat sides up and
// down: exact across the sides, a little short towards the corners.
inline float hexSup(glm::vec2 q, float r) {
    const glm::vec2 a = glm::abs(q);
    return glm::max(a.y, 0.5f * a.y + 0.8660254f * a.x) - r;
}

// A cube of half-size s with its corners cut by the octahedron's planes
// (0.5773503 = 1 / sqrt 3).
inline float truncatedCube(glm::vec3 p, float s) {
    const glm::vec3 a = glm::abs(p);
    return glm::max((a.x + a.y + a.z) * 0.5773503f - 1.26f * s,
                    glm::max(glm::max(a.x, a.y), a.z) - s);
}

// The polynomial smooth minimum of a and b over a blend width k.
inline float smin(float a, float b, float k) {
    const float h = glm::clamp((b - a) * 0.5f / k + 0.5f, 0.0f, 1.0f);
    return glm::mix(b, a, h) - k * h * (1.0f - h);
}

// The cubic ease x^2 (3 - 2 x) of x clamped to [0, 1].
inline float smoothstep01(float x) {
    x = glm::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// The cyan of the show's glows.
inline const glm::vec3 kCyan(0.12f, 0.97f, 1.07f);

// The middle one of three values.
inline float median(float a, float b, float c) {
    return glm::max(glm::min(a, b), glm::min(glm::max(a, b), c));
}

// ---- The same over lanes ----

template <class F>
F hex2(lanes::V2<F> q, float r) {
    const lanes::V2<F> k(-0.8660254f, 0.5f);
    q = lanes::abs(q);
    q -= 2.0f * lanes::min(lanes::dot(k, q), 0.0f) * k;
    q -= lanes::V2<F>(lanes::clamp(q.x, -0.5773503f * r, 0.5773503f * r), F(r));
    return lanes::length(q) * lanes::sign(q.y);
}

template <class F>
F hexSup(const lanes::V2<F>& q, float r) {
    const lanes::V2<F> a = lanes::abs(q);
    return lanes::max(a.y, 0.5f * a.y + 0.8660254f * a.x) - r;
}

template <class F>
F truncatedCube(const lanes::V3<F>& p, float s) {
    const lanes::V3<F> a = lanes::abs(p);
    return lanes::max((a.x + a.y + a.z) * 0.5773503f - 1.26f * s,
                      lanes::max(lanes::max(a.x, a.y), a.z) - s);
}

template <lanes::Lane F>
F smin(const F& a, const lanes::Same<F>& b, float k) {
    const F h = lanes::clamp((b - a) * 0.5f / k + 0.5f, 0.0f, 1.0f);
    return lanes::mix<F>(b, a, h) - k * h * (1.0f - h);
}

template <lanes::Lane F>
F smoothstep01(F x) {
    x = lanes::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

template <lanes::Lane F>
F median(const F& a, const lanes::Same<F>& b, const lanes::Same<F>& c) {
    return lanes::max(lanes::min(a, b), lanes::min(lanes::max(a, b), c));
}

}  // namespace shadertoy::common
