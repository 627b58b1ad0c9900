// The insides of the cellsurf shader, for its tests: the sphere of Voronoi
// cells turns with the object rotation of the current time (_ctx->time),
// its surface pulses with gPulse, and the last distance evaluation leaves
// the ridge and cell distances in gObj.
#pragma once

#include <glm/glm.hpp>

#include "shader/shader.h"

namespace shadertoy::cellsurf_ns {
extern thread_local const ShaderCtx* _ctx;
extern thread_local float gPulse;
extern thread_local glm::vec2 gObj;
// Time run on a wobble locked to the pulses.
float spinAngle(float t);
// p turned by alpha about x, then by beta about y, as the object turns.
glm::vec3 objectRotation(glm::vec3 p, float alpha, float beta);
float map(glm::vec3 p);
// The sky seen along rd at time T.
glm::vec3 sky(glm::vec3 rd, float T);
// The coarse seed whose cell holds the unit direction d.
int nearestSeed(glm::vec3 d);
// The lit colour of the surface hit along rd at distance t, before the
// pulse, clamp and gamma.
glm::vec3 shade(glm::vec3 ro, glm::vec3 rd, float t);
// The camera ray of a dot at the current time (sets gPulse for that time).
void cameraRay(glm::vec2 fragCoord, glm::vec3& ro, glm::vec3& rd);
// True when the ray passes the centre so far out that its march is sure to
// end in the sky; such rays are not marched at all.
bool clearOfSphere(glm::vec3 ro, glm::vec3 rd);
// Where the march from ro along rd ends (past 12 for a miss), with the
// current gPulse and the object turned as at the current time.
float march(glm::vec3 ro, glm::vec3 rd);
void mainImage(glm::vec4& fragColor, glm::vec2 fragCoord);
}  // namespace shadertoy::cellsurf_ns
