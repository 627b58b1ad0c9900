// The insides of the comb path tracer, for its tests. The world is a field of
// twelve-sided prisms, one per non-empty cell of a quadtree over the
// horizontal plane (cells of 0.5, 0.25, 0.125 or 0.0625 units, stacked in
// z), with an empty shaft |x|, |y| < 0.5 down which the camera looks (-z).
// Each column of the coarsest cells slides up and down by up to one unit over
// time. Distances are in scene units, time in seconds; the pulses follow 175
// beats per minute (B = time * 87.5 / 60, one pulse every two beats).
#pragma once

#include <glm/glm.hpp>

#include "shader/shader.h"

namespace shadertoy {

namespace comb_a_ns {

extern thread_local const ShaderCtx* _ctx;
// The random generator's state, and the frame's time for every helper; both
// set at the start of each mainImage call.
extern thread_local float seed;
extern thread_local float time;

// Steps seed by one and returns a value in [0, 1].
float random();
// An orthonormal basis around n (normalised here): columns T1, T2, n.
glm::mat3 orthBas(glm::vec3 n);
// Narrows the ray's interval [tnear, tfar] to the slab |dot(x, a)| <= h of
// points x relative to the prism centre; when the slab moves tnear, normal
// becomes the slab's face normal towards the ray. A ray parallel to the slab
// and outside it misses (tnear = 1e9).
void slab(float& tnear, float& tfar, glm::vec3& normal, glm::vec3 ro, glm::vec3 rd, glm::vec3 a,
          float h);

// One quadtree cell, as seen from a point travelling along rd.
struct Cell {
    float size;    // G: 0.5, 0.25, 0.125 or 0.0625
    glm::vec3 c;   // centre, z in the column's sliding frame (before m)
    float height;  // the prism's centre height, c.z - m
    bool empty;    // the shaft, or hashed empty: no prism
    float exit;    // distance along rd from the point to the cell's far face
};

// The cell holding p just past p along rd.
Cell qt(glm::vec3 p, glm::vec3 rd);
// The pulsing prism of cell against the ray o + t rd: true for a hit at
// 0 <= tnear < 100, with the face normal it enters through.
bool thex(glm::vec3 o, glm::vec3 rd, const Cell& cell, float& tnear, glm::vec3& normal);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);

}  // namespace comb_a_ns

namespace cave_ns {
extern thread_local const ShaderCtx* _ctx;
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace cave_ns

}  // namespace shadertoy
