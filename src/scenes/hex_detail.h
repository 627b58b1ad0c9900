// The insides of the hexlat, hive and inversion shaders, for their tests. All
// three sphere-trace a signed distance field built from hexagons: distances
// are in scene units, negative inside the solid; time is in seconds and the
// pulses follow 175 beats per minute (a bar is four beats, 60 / 43.75 s).
#pragma once

#include <glm/glm.hpp>

#include "shader/shader.h"

namespace shadertoy {

namespace hexlat_ns {
extern thread_local const ShaderCtx* _ctx;
// The arm frames and the bore radius, computed for the time foldKey (-1e30
// until the thread's first call): gFold[i] = (cos, sin, lift, 0) of segment
// i, gOff[i] its offset.
extern thread_local float foldKey;
extern thread_local glm::vec4 gFold[4];
extern thread_local glm::vec3 gOff[4];
extern thread_local float gBore;
// Recomputes the state above for _ctx->time unless foldKey already equals it.
void initFold();
float map(glm::vec3 p);
// The camera ray through a dot at _ctx->time: the camera sits at the bar's
// target offset, eased in from the previous bar's.
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd);
// Marches at most 64 steps and returns the final distance t (100 or more for
// an escaped ray), with the glow gathered on the way.
float march(glm::vec3 ro, glm::vec3 rd, glm::vec3& glow);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
// The vector forms of the library functions that the fast form uses in
// place of sin, cos, atan2(y, x) and x^e (x >= 0), for their tests: the
// value goes through every lane and lane 0 comes back.
float fastSin(float x);
float fastCos(float x);
float fastAtan2(float y, float x);
float fastPow(float x, float e);
// x / k as the fast form divides by a constant: through the reciprocal,
// corrected to the division's own bits.
float fastDiv(float x, float k);
}  // namespace hexlat_ns

namespace hive_ns {
extern thread_local const ShaderCtx* _ctx;
// The distances to the three bore families at p: x along y, y along x, z the
// wide bores along z.
glm::vec3 bores(glm::vec3 p);
// Free space is positive: the largest depth inside any bore.
float scene(glm::vec3 p);
// Marches from ro along the unit direction rd; true on a hit, with t its
// distance. A ray that passes 80 units or takes 64 steps misses.
bool rayMarching(glm::vec3 ro, glm::vec3 rd, float& t);
// The camera ray through a dot at _ctx->time.
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd);
// The cyan glow at p on the rims where two bores meet, from the bore
// distances a, b, c at p.
glm::vec3 rimGlow(glm::vec3 p, float a, float b, float c);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace hive_ns

namespace inversion_ns {
extern thread_local const ShaderCtx* _ctx;
// The rod lattice, unit cells, and the truncated cube of half-size s.
float lattice(glm::vec3 p);
float clipPoly(glm::vec3 p, float s);
// One crystal in its own frame: the lattice inverted in a sphere, clipped by
// the polyhedron of half-size 1.15.
float crystal(glm::vec3 p);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace inversion_ns

}  // namespace shadertoy
