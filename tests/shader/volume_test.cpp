// The Voronoi volumes: the geodesic seeds, the tables against their
// formulas, the lookups, and the once-only fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shader/volume.h"
#include "shader/volume_detail.h"
#include "support/child.h"

namespace {

// Half the distance from seed i of a set to its nearest neighbour: the
// border measure in the seed's own direction, the largest of its cell.
float HalfSpacing(const std::vector<glm::vec3>& seeds, size_t i) {
    float nearest = 1e9f;
    for (size_t k = 0; k < seeds.size(); ++k) {
        if (k != i) nearest = std::min(nearest, glm::distance(seeds[i], seeds[k]));
    }
    return nearest / 2.0f;
}

}  // namespace

TEST(Geodesic, SpheresOfTenNSquaredPlusTwoDistinctUnitPoints) {
    struct Case {
        int n;
        size_t points;
    };
    for (const Case c : {Case{1, 12}, Case{2, 42}, Case{6, 362}, Case{0, 12}}) {
        SCOPED_TRACE(c.n);
        const std::vector<glm::vec3> points = BuildGeodesic(c.n);
        ASSERT_EQ(points.size(), c.points);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(glm::length(points[i]), 1.0f, 1e-6f);
            for (size_t j = i + 1; j < points.size(); ++j) {
                ASSERT_GT(glm::distance(points[i], points[j]), 1e-4f) << i << " " << j;
            }
        }
    }
    EXPECT_EQ(VolumeSeeds(false), BuildGeodesic(2));
    EXPECT_EQ(VolumeSeeds(true), BuildGeodesic(6));
}

TEST(VoronoiVolumes, TheFillIsTheVoxelFormulasWhateverTheThreads) {
    // Three threads here, the machine's count in the fresh process below:
    // each voxel as its own formula gives it.
    std::vector<float> table;
    FillCellular(table, 3);
    ASSERT_EQ(table.size(), 96u * 96u * 96u);
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        const int x = int(random() % 96), y = int(random() % 96), z = int(random() % 96);
        ASSERT_EQ(table[size_t((z * 96 + y) * 96 + x)], CellularVoxel(x, y, z))
            << x << "," << y << "," << z;
    }
    // Distances to a cell's border: never negative, and below the size of a
    // cell (one fifth of the volume).
    for (float v : table) ASSERT_TRUE(v >= 0.0f && v < 1.0f) << v;

    FillSpherical(table, 3);
    ASSERT_EQ(table.size(), 128u * 128u * 128u);
    for (int i = 0; i < 300; ++i) {
        const int x = int(random() % 128), y = int(random() % 128), z = int(random() % 128);
        ASSERT_EQ(table[size_t((z * 128 + y) * 128 + x)], SphericalVoxel(x, y, z))
            << x << "," << y << "," << z;
    }
}

TEST(VoronoiVolumes, LookupsRepeatEveryUnit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (int i = 0; i < 200; ++i) {
        const glm::vec3 p(unit(random), unit(random), unit(random));
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        EXPECT_NEAR(vol3(p), vol3(p + glm::vec3(1, 0, 0)), 1e-4f);
        EXPECT_NEAR(vol3(p), vol3(p - glm::vec3(0, 3, 0)), 1e-4f);
        EXPECT_NEAR(hex3(p), hex3(p + glm::vec3(0, 0, -2)), 1e-4f);
    }
    // On a voxel grid point the lookup is the voxel itself, exactly.
    const glm::vec3 grid(5.0f / 96.0f, 17.0f / 96.0f, 40.0f / 96.0f);
    EXPECT_EQ(vol3(grid), vol3(grid + glm::vec3(1, -2, 4)));
    // Coordinates that are not numbers read as 0 instead of indexing wildly.
    EXPECT_EQ(vol3(glm::vec3(NAN, 0, 0)), 0.0f);
    EXPECT_EQ(hex3(glm::vec3(0, INFINITY, 0)), 0.0f);
}

TEST(VoronoiVolumes, LaneLookupsGiveThePlainLookupsBits) {
    // Points anywhere, on voxel boundaries, at the wrap of the last voxel,
    // far out and not finite, a packet at a time: every lane of both lane
    // forms equals the plain lookup of its point.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
    std::vector<glm::vec3> points;
    for (int i = 0; i < 2000; ++i) points.emplace_back(wide(random), wide(random), wide(random));
    for (int i = 0; i < 200; ++i) {
        const float x = float(int(random() % 400) - 200);
        points.emplace_back(x / 96.0f, x / 128.0f, (x + 0.5f) / 128.0f);
    }
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 95.0f / 96.0f, 127.0f / 128.0f, -1e-9f, 0.9999999f,
                    3e5f, -7e6f, 1e30f, NAN, INFINITY, -INFINITY}) {
        points.emplace_back(v, 0.25f, -0.3f);
        points.emplace_back(0.1f, v, v);
    }
    using lanes::Dot;
    using lanes::Pack;
    using lanes::V3;
    for (size_t i0 = 0; i0 < points.size(); i0 += lanes::kLanes) {
        auto at = [&](int l) { return points[std::min(i0 + size_t(l), points.size() - 1)]; };
        const V3<Pack> p(Pack([&](int l) { return at(l).x; }), Pack([&](int l) { return at(l).y; }),
                         Pack([&](int l) { return at(l).z; }));
        const Pack cellular = vol3(p), spherical = hex3(p);
        for (int l = 0; l < lanes::kLanes; ++l) {
            const glm::vec3 q = at(l);
            SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z);
            ASSERT_EQ(float(cellular[l]), vol3(q));
            ASSERT_EQ(float(spherical[l]), hex3(q));
            ASSERT_EQ(float(vol3(V3<Dot>(q))[0]), vol3(q));
            ASSERT_EQ(float(hex3(V3<Dot>(q))[0]), hex3(q));
        }
    }
}

TEST(VoronoiVolumes, FineCellsInsideTheDenseRadiusCoarseOutside) {
    // In a seed's direction the measure is half the spacing to its nearest
    // neighbour, the largest of its cell: about 0.1 for the dense seeds at
    // radius 0.2, about 0.28 for the coarse ones at radius 0.45.
    const std::vector<glm::vec3>& dense = VolumeSeeds(true);
    const std::vector<glm::vec3>& coarse = VolumeSeeds(false);
    // (The lookup interpolates between voxels around that peak, so it may
    // fall a little short of it.)
    for (size_t i = 0; i < dense.size(); i += 37) {
        SCOPED_TRACE(i);
        const float v = hex3(0.2f * dense[i]), peak = HalfSpacing(dense, i);
        EXPECT_LE(v, peak + 1e-5f);
        EXPECT_GT(v, 0.6f * peak);
    }
    for (size_t i = 0; i < coarse.size(); i += 5) {
        SCOPED_TRACE(i);
        const float v = hex3(0.45f * coarse[i]), peak = HalfSpacing(coarse, i);
        EXPECT_LE(v, peak + 1e-5f);
        EXPECT_GT(v, 0.8f * peak);
        EXPECT_GT(v, 0.2f);  // beyond any dense cell's peak
    }
    // Halfway between two neighbouring dense seeds lies a border at radius
    // 0.2; at radius 0.45 the same direction is well inside a coarse cell.
    const glm::vec3 between = glm::normalize(dense[0] + dense[1]);
    ASSERT_LT(glm::distance(dense[0], dense[1]), 0.25f);
    EXPECT_LT(hex3(0.2f * between), 0.02f);
    // No voxel of a shell exceeds the measure in a seed's own direction.
    float densest = 0.0f, coarsest = 0.0f;
    for (size_t i = 0; i < dense.size(); ++i) densest = std::max(densest, HalfSpacing(dense, i));
    for (size_t i = 0; i < coarse.size(); ++i)
        coarsest = std::max(coarsest, HalfSpacing(coarse, i));
    for (int z = 0; z < 128; z += 3) {
        for (int y = 0; y < 128; y += 3) {
            for (int x = 0; x < 128; x += 3) {
                auto c = [](int i) {
                    const float v = (float(i) + 0.5f) / 128.0f;
                    return v >= 0.5f ? v - 1.0f : v;
                };
                const float r = glm::length(glm::vec3(c(x), c(y), c(z)));
                const float v = SphericalVoxel(x, y, z);
                ASSERT_LE(v, (r < 0.38f ? densest : coarsest) + 1e-5f) << x << "," << y << "," << z;
            }
        }
    }
}

TEST(VoronoiVolumes, TheFirstLookupFillsTheTablesOnceForEveryThread) {
    ExpectInFreshProcess([]() -> std::string {
        // Four threads ask before anyone filled the tables: all wait for the
        // one fill and see the same values as a lookup afterwards.
        const glm::vec3 p(0.31f, -0.12f, 0.07f);
        float seen[4] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] { seen[i] = i % 2 ? hex3(p) : vol3(p); });
        }
        for (std::thread& t : threads) t.join();
        VolumeInit();
        for (int i = 0; i < 4; ++i) {
            const float after = i % 2 ? hex3(p) : vol3(p);
            if (seen[i] != after) return "thread " + std::to_string(i) + " saw another value";
        }
        if (!(vol3(p) > 0.0f) || !(hex3(p) > 0.0f)) return "the tables are empty";
        return "";
    });
}
