// The arithmetic of the mesh build, apart from the GL and the volume so that
// it can be checked on its own.
#pragma once

#include <cstdint>

// Largest result tree of a volume mesh build, in bytes of the tree's byte format.
constexpr uint64_t kMaxMeshBytes = 150000000;

// The slice step of the next try after a result of `size` bytes at step
// `factor`: size x factor / kMaxMeshBytes + 1, truncated.
int nextReductionFactor(uint64_t size, int factor);

// Images on each side of the current slice that the build meshes: the slab's
// half depth (at least 1) when the volume is sliced, else the whole series.
int marchHalfRangeFor(bool sliced, int slabDepth, int imageCount);

// The zoom that fits a scene of this largest extent into the view; `current`
// when the extent is empty (0 or not a number), which would give no finite zoom.
float fittingZoom(float largestExtent, float current);
