// Precomputed Voronoi fields for the cellsurf shader: two 3D float tables
// sampled with trilinear filtering instead of searching cells per sample.
//
// - The cellular volume: border distances of a tileable Voronoi pattern of
//   5 x 5 x 5 jittered cells, 96 voxels a side, period 1 (vol3).
// - The spherical volume: border measures of a Voronoi tiling of directions
//   seeded by the vertices of geodesic spheres (362 seeds inside radius 0.38,
//   42 outside), 128 voxels a side over the cube [-0.5, 0.5) centred on the
//   origin, period 1 (hex3).
//
// Both are filled once per process by a pool of threads (VolumeInit, which
// the cellsurf scene calls while the loading screen shows); a lookup before
// that fills them first. Afterwards they are read-only and shared by every
// render thread without locks.
#pragma once

#include <vector>

#include <glm/glm.hpp>

// Fills both volumes the first time it is called; concurrent callers wait
// until the fill is done, later ones return at once.
void VolumeInit();

// The cellular volume at p (96 voxels per unit, repeating every unit).
float vol3(glm::vec3 p);
// The spherical volume at p (128 voxels per unit, repeating every unit).
float hex3(glm::vec3 p);

// The seeds of the spherical tiling: the dense set (362 unit vectors) or
// the coarse one (42), in a fixed order.
const std::vector<glm::vec3>& VolumeSeeds(bool dense);

// The vertices of an icosahedron whose edges are split into n parts,
// pushed onto the unit sphere: 10 n^2 + 2 points (n below 1 counts as 1).
std::vector<glm::vec3> BuildGeodesic(int n);
