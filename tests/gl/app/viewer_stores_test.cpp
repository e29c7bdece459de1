// The viewer does not own its stores: the mesh store, which needs a GL
// context for its shader, outlives a viewer that pointed at it.
#include "gl_harness.h"
#include "mesh_storage.h"
#include "viewer.h"

#include <memory>

namespace {

using ViewerStores = GlTest;

TEST_F(ViewerStores, MeshStoreOutlivesTheViewer) {
  auto store = std::make_unique<MeshStorage>();
  auto viewer = std::make_unique<Viewer>();
  viewer->meshSt = store.get();
  store->minMeshSize = 5;
  viewer.reset();
  // Used and freed here: a store freed by the viewer would be a use after
  // free and a double free.
  store->minMeshSize += 1;
  EXPECT_EQ(store->minMeshSize, 6);
  EXPECT_FALSE(store->root.exists("meshes"));
}

} // namespace
