// The mesh passes on every core against their one-core results, on shapes
// that are hard on them: a strip listed from its highest vertex down, whose
// pieces grow as one long path, and chains over shuffled vertex numbers, whose
// triangles lie far apart in "verti". Every run on every core must give the
// one-core result: the split's pieces (which must be the plain reference's),
// and the whole post-processed tree, bit for bit.
#include "bio_mem.h"
#include "mesh_builders.h"
#include "mesh_prepare.h"
#include "mesh_split.h"
#include "split_reference.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef __SANITIZE_THREAD__
constexpr int kScale = 8; // ThreadSanitizer runs them many times slower
#else
constexpr int kScale = 1;
#endif
constexpr int kRuns = 50 / (kScale / 2 + 1);

struct ThreadLimit {
  explicit ThreadLimit(unsigned n) { workers::setLimit(n); }
  ~ThreadLimit() { workers::setLimit(0); }
};

struct Shape {
  const char* name;
  int vertexCount;
  std::vector<int> triangles;
};

// Triangles (k, k + 1, k + 2) from the highest vertex down: each triangle
// puts the last root under a new lower one, so the set is one path through
// every vertex until the finds shorten it.
Shape stripFromTheTop(int vertexCount) {
  Shape shape{"strip from the highest vertex down", vertexCount, {}};
  for (int k = vertexCount - 3; k >= 0; --k)
    shape.triangles.insert(shape.triangles.end(), {k, k + 1, k + 2});
  return shape;
}

// Chains of random lengths over shuffled vertex numbers, each walked from its
// highest vertex down, their triangles interleaved at random.
Shape forestOfChains(int vertexCount, unsigned seed) {
  Shape shape{"random forest of long chains", vertexCount, {}};
  std::mt19937 random(seed);
  std::vector<int> numbers(static_cast<size_t>(vertexCount));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::vector<std::vector<int>> chains;
  for (size_t at = 0; at < numbers.size();) {
    const size_t length = std::min<size_t>(numbers.size() - at, 3 + random() % 20000);
    chains.emplace_back(numbers.begin() + long(at), numbers.begin() + long(at + length));
    std::sort(chains.back().begin(), chains.back().end(), std::greater<int>());
    at += length;
  }
  std::vector<size_t> next(chains.size(), 0); // per chain, its next triangle
  for (size_t left = chains.size(); left > 0;) {
    const size_t c = random() % chains.size();
    if (next[c] + 3 > chains[c].size())
      continue;
    const int* v = chains[c].data() + next[c];
    shape.triangles.insert(shape.triangles.end(), {v[0], v[1], v[2]});
    if (++next[c] + 3 > chains[c].size())
      --left;
  }
  return shape;
}

std::vector<std::vector<int>> piecesOf(const pnt& root) {
  std::vector<std::vector<int>> pieces;
  for (size_t i = 0; i < meshCount(root); ++i)
    pieces.push_back(intsOf(root["meshes"][int(i)]["verti"]));
  return pieces;
}

std::vector<Shape> shapes() {
  return {stripFromTheTop(1000000 / kScale), forestOfChains(400000 / kScale, 11)};
}

pnt treeOf(const Shape& shape) {
  return makeRoot({makeMesh(numberedVertices(shape.vertexCount), shape.triangles)});
}

std::vector<std::vector<int>> split(const Shape& shape) {
  pnt root = treeOf(shape);
  quietly([&] { xr_split_objects(root); });
  return piecesOf(root);
}

// The bytes of the post-processed tree, then its centre and size.
std::string prepared(const Shape& shape) {
  pnt root = treeOf(shape);
  vec3f center, size;
  quietly([&] { prepareMeshTree(root, false, false, true, center, size); });
  BIOmem out;
  root.write(out);
  for (const vec3f& v : {center, size})
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
  return out.bytes();
}

TEST(MeshThreads, EverySplitOnEveryCoreGivesTheOneCorePieces) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::vector<std::vector<int>> oneCore;
    {
      const ThreadLimit one(1);
      oneCore = split(shape);
    }
    ASSERT_EQ(oneCore, referencePieces(shape.triangles, shape.vertexCount));
    int differing = 0;
    for (int run = 0; run < kRuns; ++run)
      differing += split(shape) != oneCore;
    EXPECT_EQ(differing, 0) << "of " << kRuns << " runs";
  }
}

TEST(MeshThreads, EveryPostProcessingOnEveryCoreGivesTheOneCoreTree) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::string oneCore;
    {
      const ThreadLimit one(1);
      oneCore = prepared(shape);
    }
    int differing = 0;
    for (int run = 0; run < kRuns / 5; ++run)
      differing += prepared(shape) != oneCore;
    EXPECT_EQ(differing, 0) << "of " << kRuns / 5 << " runs";
  }
}

} // namespace
