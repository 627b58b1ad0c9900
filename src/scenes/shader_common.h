// Pieces of shading math that several shaders share word for word. Each
// shader still names them as its own (a using-declaration or a one-line
// alias in its namespace), so its code reads like its formulas.
#pragma once

#include <glm/glm.hpp>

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

// The middle one of three values.
inline float median(float a, float b, float c) {
    return glm::max(glm::min(a, b), glm::min(glm::max(a, b), c));
}

}  // namespace shadertoy::common
