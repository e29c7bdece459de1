// The mesh build on the viewer in its real window: after a build from a
// volume the mesh store and the volume hold one result tree, so that emptying
// the store empties the volume's result too and no second copy of a mesh is
// kept. Nothing outside the process shows this; the end-to-end tests check
// what the build draws and traces.
#include "image_storage.h"
#include "series_fixture.h"
#include "viewer_window.h"

namespace {

using MeshBuildWindow = ViewerWindow;

TEST_F(MeshBuildWindow, StoreAndVolumeShareOneResultTree) {
  SeriesSpec spec; // 8 x 8 x 4, a cube of 1000 in the middle of 0
  spec.value = [](int x, int y, int s) {
    return x >= 2 && x <= 5 && y >= 2 && y <= 5 && s >= 1 && s <= 2 ? 1000 : 0;
  };
  ImageStorage volume;
  {
    CapturedOutput quiet;
    ASSERT_EQ(feed(volume, seriesRecords(spec)), "");
  }
  volume.level = 500;
  viewer.imageSt = &volume;
  {
    CapturedOutput quiet;
    viewer.makeMesh();
  }
  EXPECT_EQ(&meshes->root.rNs(), &volume.Result.rNs());
  ASSERT_TRUE(volume.Result.exists("meshes"));
  EXPECT_TRUE(volume.Result["meshes"][0].exists("norm")) << "the store's post-processing";
  meshes->clear();
  EXPECT_FALSE(volume.Result.exists("meshes"));
  viewer.imageSt = nullptr;
}

} // namespace
