// The marching-cubes rules written the plain way, as a reference for the fast
// layer marcher: every cell, every triangle staged as points, each layer
// welded from its last triangle to its first through a map of exact points.
// No point lies on a grid point: an edge whose inside end equals the level is
// crossed where the level + 1/2 crosses it.
#pragma once

#include "march_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

using Volume = std::vector<std::vector<uint16_t>>; // slices of width x height samples

struct Surface {
  std::vector<float> vertices;
  std::vector<int> triangles;
};

// Layer k lies between volume[order[k]] at zFirst + k and volume[order[k + 1]].
inline Surface referenceMarch(const Volume& volume, const std::vector<int>& order, int width,
                              int height, float zFirst, int iso) {
  static const int offset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  Surface out;
  std::map<std::array<float, 3>, int> known;
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const float z0 = zFirst + float(k);
    std::vector<std::array<std::array<float, 3>, 3>> staged;
    for (int y = 0; y + 1 < height; ++y)
      for (int x = 0; x + 1 < width; ++x) {
        int value[8];
        unsigned cube = 0;
        for (int c = 0; c < 8; ++c) {
          const auto& slice = volume[std::size_t(order[k + std::size_t(offset[c][2])])];
          value[c] = slice[std::size_t((y + offset[c][1]) * width + x + offset[c][0])];
          cube |= unsigned(value[c] <= iso) << c;
        }
        const int8_t* row = marchTriangleTable[cube];
        for (int i = 0; row[i] >= 0; i += 3) {
          auto& tri = staged.emplace_back();
          for (int j = 0; j < 3; ++j) {
            int a = marchEdgeCorners[row[i + j]][0], b = marchEdgeCorners[row[i + j]][1];
            if (offset[a][0] + offset[a][1] + offset[a][2] >
                offset[b][0] + offset[b][1] + offset[b][2])
              std::swap(a, b);
            // An inside end equal to iso: crossed where iso + 1/2 crosses.
            const bool onSample = value[a] == iso || value[b] == iso;
            const float t = onSample
                                ? float(2 * (iso - value[a]) + 1) / float(2 * (value[b] - value[a]))
                                : float(iso - value[a]) / float(value[b] - value[a]);
            const float base[3] = {float(x), float(y), z0};
            for (int c = 0; c < 3; ++c) {
              float& coordinate = tri[std::size_t(j)][std::size_t(c)];
              coordinate = base[c] + float(offset[a][c]);
              if (offset[a][c] != offset[b][c]) // strictly inside the edge
                coordinate = std::clamp(base[c] + t, std::nextafter(base[c], base[c] + 1),
                                        std::nextafter(base[c] + 1, base[c]));
            }
          }
        }
      }
    for (std::size_t i = staged.size(); i-- > 0;) {
      int index[3];
      for (int j = 0; j < 3; ++j) {
        const auto [at, fresh] = known.emplace(staged[i][std::size_t(j)], int(known.size()));
        if (fresh)
          out.vertices.insert(out.vertices.end(), at->first.begin(), at->first.end());
        index[j] = at->second;
      }
      if (index[0] != index[1] && index[1] != index[2] && index[0] != index[2])
        out.triangles.insert(out.triangles.end(), index, index + 3);
    }
  }
  return out;
}
