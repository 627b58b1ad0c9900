// The insides of the conduit shader, for its tests. The tube runs along -z
// with one cell per unit of z; each cell holds one sphere of light that takes
// a new place around the tube at every pulse (B = time * 87.5 / 60, one pulse
// every two beats at 175 BPM). Distances are in scene units, time in seconds.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <glm/glm.hpp>

#include "shader/lanes.h"
#include "shader/shader.h"

namespace shadertoy {

namespace conduit_ns {

extern thread_local const ShaderCtx* _ctx;

// What the distance field says at a point.
struct Field {
    float d;      // the distance to march
    glm::vec3 s;  // unit vector from the point towards its cell's sphere
    float f;      // the sphere's light factor at the point, 2.2 / distance^3
    bool sphere;  // the sphere is nearer than the tube wall
};

// params[0..2] when params[3] is on (> 0.5), else the cyan default.
glm::vec3 lightCol();
// Three values in [0, 1] from the bit patterns of v (a PCG-style hash);
// every bit of every input matters, so -0 and +0 differ.
glm::vec3 pcg3df(glm::vec3 v);
// p in the tube's frame, at _ctx->time.
Field map(glm::vec3 p);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);

}  // namespace conduit_ns

}  // namespace shadertoy
