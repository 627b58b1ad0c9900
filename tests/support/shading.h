// Uniforms and raw colours for the shader tests, at the real-time size of
// 120 x 34 cells (240 x 136 dots) unless a test asks for another.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "shader/shader.h"

constexpr int kW = 240, kH = 136;  // dots

// A context with only the resolution and the time set.
inline ShaderCtx Ctx(float time, int w = kW, int h = kH) {
    ShaderCtx ctx{};
    ctx.resolution = glm::vec3(w, h, 1.0f);
    ctx.time = time;
    return ctx;
}

// The shader's own colours for every dot centre, before the renderer turns
// them into bytes; row 0 at the bottom.
inline std::vector<glm::vec4> Shade(ShaderFn fn, const ShaderCtx& ctx) {
    const int w = int(ctx.resolution.x), h = int(ctx.resolution.y);
    std::vector<glm::vec4> out;
    out.reserve(size_t(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            glm::vec4 c(0.0f);
            fn(c, {x + 0.5f, y + 0.5f}, ctx);
            out.push_back(c);
        }
    }
    return out;
}

// The fast form's colours for every dot centre, a row at a time as the
// renderer hands the rows over: the first columns dots of each row (all of
// them when columns is negative), the rest left at -1; laid out as Shade
// lays out the plain form's.
inline std::vector<glm::vec4> ShadeRows(ShaderRowFn fn, const ShaderCtx& ctx, int columns = -1) {
    const int w = int(ctx.resolution.x), h = int(ctx.resolution.y);
    const int n = columns < 0 ? w : columns;
    std::vector<float> xs(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) xs[size_t(x)] = float(x) + 0.5f;
    std::vector<glm::vec4> out(size_t(w * h), glm::vec4(-1.0f));
    for (int y = 0; y < h; ++y) fn(&out[size_t(y * w)], xs.data(), n, float(y) + 0.5f, ctx);
    return out;
}

// Fixed-seed uniform floats in [lo, hi).
inline std::vector<float> RandomFloats(int n, float lo, float hi, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = u(rng);
    return v;
}
