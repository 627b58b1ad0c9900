// The insides of the cryo and honey tunnel shaders, for their tests. Both
// read the time (seconds) and, for honey, the note params from _ctx;
// distances are in scene units, negative inside the solid. The shared camera,
// march and shading are in tunnel_common.h.
#pragma once

#include <glm/glm.hpp>

#include "shader/shader.h"

namespace shadertoy {

namespace cryo_ns {
extern thread_local const ShaderCtx* _ctx;
glm::vec2 hexFold(glm::vec2 q, float s);
// The camera path: x = 0.05 time for the camera, 3.2 units of z per unit x.
glm::vec3 getPath(float x);
float map(glm::vec3 p);
glm::vec3 getNormal(glm::vec3 p);
// The glow the walls give off at p.
glm::vec3 emission(glm::vec3 p);
// The camera ray through a dot at _ctx->time, and the dot's zoomed uv.
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd, glm::vec2& uv);
// The linear colour seen along a ray, before vignette, tone map and gamma.
glm::vec3 trace(glm::vec3 ro, glm::vec3 rd);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace cryo_ns

namespace honey_ns {
extern thread_local const ShaderCtx* _ctx;
glm::vec2 hexFold(glm::vec2 q, float s);
// The centre of the lattice cell the path visits in segment k (2.6 units of z).
glm::vec2 cellCentre(float k);
// The camera path: x = 0.05 time for the camera, 30 units of z per unit x.
glm::vec3 getPath(float x);
// The distance from (q, z), q in the turned lattice frame, to the plate of a
// note played at time T: 100000 farther than 2.6 units from its plane.
float plateSD(glm::vec2 q, float z, float T);
// The nearest plate of the live notes (100000 when none) and its glow.
float platesSD(glm::vec2 q, float z, float& glow);
float map(glm::vec3 p);
glm::vec3 getNormal(glm::vec3 p);
// The light the rings and plates give off at p.
glm::vec3 emission(glm::vec3 p);
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd, glm::vec2& uv);
glm::vec3 trace(glm::vec3 ro, glm::vec3 rd);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace honey_ns

}  // namespace shadertoy
