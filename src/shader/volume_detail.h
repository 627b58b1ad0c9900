// The insides of the Voronoi volumes, for their tests: one voxel evaluated
// straight from its formula, and the fill with a chosen number of threads.
#pragma once

#include <vector>

// The cellular volume's voxel (x, y, z), each 0..95, from the cell hashes.
float CellularVoxel(int x, int y, int z);
// The spherical volume's voxel (x, y, z), each 0..127, from the seeds.
float SphericalVoxel(int x, int y, int z);

// The whole tables as VolumeInit fills them (z-slices handed out to the
// given number of threads, the caller among them), with the per-cell and
// per-seed values computed once instead of per voxel.
void FillCellular(std::vector<float>& out, int threads);
void FillSpherical(std::vector<float>& out, int threads);
