// Drives SliceGrid and LayerMarcher over a volume held in memory the way the
// marching-cubes step does: every slice classified and counted, then the
// layers marched in slabs (the last slab first, to show that the order does
// not matter) into arrays of the counted size, and the slabs joined.
#pragma once

#include "layer_marcher.h"
#include "march_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Layer k lies between volume[order[k]] at zFirst + k and volume[order[k + 1]];
// a slab starts at every layer of `cuts` (rising, each above 0).
inline Surface marchInSlabs(const Volume& volume, const std::vector<int>& order, int width,
                            int height, float zFirst, int iso, const std::vector<int>& cuts = {}) {
  const SliceGrid grid(width, height);
  const size_t layers = order.empty() ? 0 : order.size() - 1;
  std::vector<std::vector<uint64_t>> maps(order.size(), std::vector<uint64_t>(grid.mapWords()));
  for (size_t k = 0; k < order.size(); ++k)
    grid.classify(volume[size_t(order[k])].data(), iso, maps[k].data());
  std::vector<int64_t> firstVertex(layers + 1, 0), firstTriangle(layers + 1, 0);
  for (size_t k = 0; k < layers; ++k) {
    const uint64_t* lower = maps[k].data();
    const uint64_t* upper = maps[k + 1].data();
    firstVertex[k + 1] = firstVertex[k] + grid.crossedLayerEdges(lower, upper) +
                         grid.crossedPlaneEdges(upper) +
                         (k == 0 ? grid.crossedPlaneEdges(lower) : 0);
    firstTriangle[k + 1] = firstTriangle[k] + grid.layerTriangles(lower, upper);
  }
  Surface out;
  out.vertices.resize(size_t(3 * firstVertex.back()));
  out.triangles.resize(size_t(3 * firstTriangle.back()));
  if (layers == 0)
    return out;

  std::vector<int> starts = {0};
  starts.insert(starts.end(), cuts.begin(), cuts.end());
  starts.push_back(int(layers));
  std::vector<std::vector<int32_t>> tops(starts.size() - 1);
  for (size_t s = tops.size(); s-- > 0;) {
    const size_t first = size_t(starts[s]), end = size_t(starts[s + 1]);
    SlabOutput slab;
    slab.firstVertex = int32_t(firstVertex[first]);
    slab.vertices = out.vertices.data() + 3 * firstVertex[first];
    slab.triangles = out.triangles.data() + 3 * firstTriangle[first];
    LayerMarcher marcher;
    marcher.startSlab(grid, s > 0, slab);
    for (size_t k = first; k < end; ++k) {
      const uint16_t* lower = volume[size_t(order[k])].data();
      const uint16_t* upper = volume[size_t(order[k + 1])].data();
      marcher.addLayer(maps[k].data(), maps[k + 1].data(), lower, upper, zFirst + float(k), iso);
    }
    EXPECT_EQ(marcher.vertexCount(), firstVertex[end] - firstVertex[first]);
    EXPECT_EQ(marcher.triangleCount(), firstTriangle[end] - firstTriangle[first]);
    tops[s] = marcher.topPlane();
  }
  for (size_t s = 1; s < tops.size(); ++s)
    for (int64_t i = 3 * firstTriangle[size_t(starts[s])];
         i < 3 * firstTriangle[size_t(starts[s]) + 1]; ++i) {
      int& corner = out.triangles[size_t(i)];
      if (corner < 0)
        corner = tops[s - 1].at(size_t(-1 - corner));
    }
  return out;
}
