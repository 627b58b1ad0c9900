// The show's shaders, each a ShaderFn. Every shader lives in its own
// namespace shadertoy::<name>_ns with shading-language style helpers and an
// entry mainImage, and keeps its mutable globals thread-local; the functions
// here store the context for the calling thread and call mainImage. Those
// written over lanes (shader/lanes.h) also come as a ShaderRowFn of the same
// name in shadertoy::packed, which PackedForm finds.
#pragma once

#include "shader/shader.h"

namespace shadertoy {

// A tumbling polyhedral shell with hexagonal holes, seen from outside, in
// cyan glow; it flashes every two beats.
void orb(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// The same light inside a bubbly cellular shell, with a zoom kick per pulse.
void orb_cells(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A rotating icosahedron of glowing cyan dots and flickering edges.
void wire(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Hexagonal rings that open with the upcoming notes, over a faint hexagonal grid.
void iris(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// An endless turning lattice of hexagonal beams drilled by hexagonal bores,
// with six jointed arms waving around the view; the target jumps every bar.
void hexlat(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A flight along a bore through solid riddled with three families of
// hexagonal bores, their meeting rims glowing cyan in a travelling wave.
void hive(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A row of tumbling crystals, each a lattice of hexagonal rods seen through a
// sphere inversion, glowing in its seams and pulsing from its core.
void inversion(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A slowly turning sphere of Voronoi cells with grooves and ridges before a
// sky of finer cells; cells facing the camera light up with the notes.
void cellsurf(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A flight through a twisting tunnel of hexagonal walls and corner rods,
// lit by one light and the environment image on channel 0, with an icy glow.
void cryo(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A hopping flight through a tunnel of thin hexagonal rings, where glowing
// plates appear ahead as the music's notes play (params 0..24).
void honey(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A hexagonal tube lit by glowing spheres that jump on every pulse, mirrored
// and folded on some pulses; the light takes its colour from params 0..3.
void conduit(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Path-traced glowing prisms seen down a shaft, refined over frames through channel 1.
void comb_a(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// The comb scene's picture: channel 0 as it is.
void cave(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);

// The wipe patterns: grey pictures (r = g = b, alpha 1) that are never shown;
// the order of their grey levels becomes the order in which dots dissolve.

// A log-spherical fractal cloud.
void storm(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A tunnel of folded sines.
void streak(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A woven height field, shaded by its slope.
void weave(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Drifting layers of spider web.
void web_a(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Rotating cell rosettes on a plane twisted by its radius.
void spin(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// A lattice of glass spheres and rods that refracts two lights.
void glass(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Tileable water caustics.
void caustic(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);
// Fog over a noise landscape, lit by a low sun.
void haze(glm::vec4& fragColor, glm::vec2 fragCoord, const ShaderCtx& ctx);

// The fast forms, a row of dots at a time.
namespace packed {
void orb(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void orb_cells(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void wire(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void iris(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void hexlat(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void hive(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void inversion(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void cellsurf(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void cryo(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void honey(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void conduit(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void comb_a(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
void cave(glm::vec4* fragColor, const float* x, int n, float y, const ShaderCtx& ctx);
}  // namespace packed

}  // namespace shadertoy
