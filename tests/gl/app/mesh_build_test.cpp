// The mesh build on the viewer in its real window: after a build from a
// volume the mesh store and the volume hold one result tree, so that emptying
// the store empties the volume's result too and no second copy of a mesh is
// kept (nothing outside the process shows this; the end-to-end tests check
// what the build draws and traces); the progress box reads what the build
// does; a job of the build that fails, with whatever type, ends the build at
// the window callback's edge as a failed build.
#include "image_storage.h"
#include "march_job_failure.h"
#include "mess_box.h"
#include "progress.h"
#include "series_fixture.h"
#include "viewer_window.h"
#include "window_events.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using MeshBuildWindow = ViewerWindow;

// 8 x 8 x 4, a cube of 1000 in the middle of 0, meshed at level 500.
void loadCube(ImageStorage& volume) {
  SeriesSpec spec;
  spec.value = [](int x, int y, int s) {
    return x >= 2 && x <= 5 && y >= 2 && y <= 5 && s >= 1 && s <= 2 ? 1000 : 0;
  };
  CapturedOutput quiet;
  ASSERT_EQ(feed(volume, seriesRecords(spec)), "");
  volume.level = 500;
}

TEST_F(MeshBuildWindow, StoreAndVolumeShareOneResultTree) {
  ImageStorage volume;
  loadCube(volume);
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

// The texts the progress box shows, in order, each once: recorded as the box
// shows them through the progress hook (the one set before a hook call too).
std::vector<std::string> boxTexts;
void noteBoxText() {
  const std::string text = theMess ? theMess->text : "(no box)";
  if (boxTexts.empty() || boxTexts.back() != text)
    boxTexts.push_back(text);
}
void showAndNoteText(const char* text) {
  noteBoxText();
  MessSetText(text);
  noteBoxText();
}
void showAndNoteFraction(float fraction) {
  noteBoxText();
  MessSetFraction(fraction);
}

// While a volume is meshed the box reads "Process", then "March Mesh" while
// the slices go through marching cubes.
TEST_F(MeshBuildWindow, ProgressBoxReadsProcessThenMarchMesh) {
  ImageStorage volume;
  loadCube(volume);
  viewer.imageSt = &volume;
  boxTexts.clear();
  setProgressHook(showAndNoteText, showAndNoteFraction);
  {
    CapturedOutput quiet;
    viewer.makeMesh();
  }
  setProgressHook(nullptr, nullptr);
  ASSERT_GE(boxTexts.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(boxTexts.begin(), boxTexts.begin() + 2),
            (std::vector<std::string>{"Process", "March Mesh"}));
  EXPECT_FALSE(theMess);
  meshes->clear();
  viewer.imageSt = nullptr;
}

struct Unlisted {}; // a type no handler names

// Enter through the keyboard callback, with a job of the marching-cubes step
// failing: the progress box is gone, the reason is on standard error, neither
// the store nor the volume's result holds part of a mesh, and the next Enter
// builds the mesh.
TEST_F(MeshBuildWindow, AJobFailingWithAnyTypeEndsTheBuildAtTheCallbackEdge) {
  ImageStorage volume;
  loadCube(volume);
  viewer.imageSt = &volume;
  const struct {
    const char* what;
    int pass;
    void (*raise)();
    const char* reason;
  } failures[] = {
      {"out of memory in a run", 1, [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"a standard exception in a slab", 2, [] { throw std::length_error("slab"); }, "slab"},
      {"another type in a slab", 2, [] { throw Unlisted(); }, "unknown error"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    std::string err;
    {
      const InjectedJobFailure injected(failure.pass, 0, failure.raise);
      CapturedOutput captured;
      onKeyboard('\r', 700, 700);
      err = captured.err.str();
    }
    EXPECT_NE(err.find(std::string("Mesh extraction failed: ") + failure.reason + "\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(theMess);
    EXPECT_TRUE(meshes->root.rNs().empty());
    EXPECT_TRUE(volume.Result.rNs().empty());
    {
      CapturedOutput quiet;
      onKeyboard('\r', 700, 700);
    }
    EXPECT_FALSE(theMess);
    ASSERT_TRUE(meshes->root.exists("meshes"));
    EXPECT_TRUE(meshes->root["meshes"][0].exists("norm"));
  }
  meshes->clear();
  viewer.imageSt = nullptr;
}

} // namespace
