// The viewer object, the progress box's lifetime, the event codes and the
// guard at the edge of the window callbacks; none of it needs a window.
#include "gl_ui_painter.h"
#include "image_storage.h"
#include "mess_box.h"
#include "progress.h"
#include "viewer.h"
#include "window_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Checks what a default-constructed Viewer holds. It starts with a single marker at the origin and
// a zoom of 1 within 0.3 to 30. Being const, the object can only carry what its constructor set.
TEST(Viewer, StartValues) {
  const Viewer v;
  EXPECT_EQ(v.width, 0);
  EXPECT_EQ(v.height, 0);
  ASSERT_EQ(v.markers.size(), 1u);
  EXPECT_EQ(v.markers[0].x, 0);
  EXPECT_EQ(v.markers[0].y, 0);
  EXPECT_EQ(v.markers[0].z, 0);
  EXPECT_EQ(v.zoom, 1);
  EXPECT_FLOAT_EQ(v.zoomMin, 0.3f);
  EXPECT_EQ(v.zoomMax, 30);
  EXPECT_EQ(v.openMenu, 0);
  EXPECT_EQ(v.cullMode, 0);
  EXPECT_EQ(v.volumeMode, 0);
  EXPECT_EQ(v.meshSt, nullptr);
  EXPECT_EQ(v.imageSt, nullptr);
  // The members that are set before they are read start at 0.
  EXPECT_EQ(v.savedWidth, 0);
  EXPECT_EQ(v.savedHeight, 0);
  EXPECT_EQ(v.pressX, 0);
  EXPECT_EQ(v.pressY, 0);
  EXPECT_EQ(v.pressWindow, 0);
  EXPECT_EQ(v.pressLevel, 0);
  EXPECT_EQ(v.pressZoom, 0);
  // The light position is compared byte for byte with memcmp, so each of the four floats must
  // match exactly and not just within a tolerance.
  const float light[4] = {40000, 40000, 40000, 1};
  EXPECT_EQ(std::memcmp(v.lightPosition, light, sizeof light), 0);
  // One check over the or of five flags fails if any one of them starts set, though its message
  // will not say which.
  EXPECT_FALSE(v.showHelp || v.fullScreen || v.opacity || v.zeroClip || v.useBackground);
}

// The panel's context draws with a painter of its own; the volume (like the
// mesh store) outlives the viewer, which only points at it.
TEST(Viewer, OwnsItsPainterButNotTheStores) {
  auto viewer = std::make_unique<Viewer>();
  // ownsPainter being true, with the cast to GLUIPainter succeeding, shows the panel context holds
  // a painter of that concrete type and marks it as its own.
  EXPECT_TRUE(viewer->ui.ownsPainter);
  EXPECT_NE(dynamic_cast<gui::GLUIPainter*>(viewer->ui.painter), nullptr);
  auto volume = std::make_unique<ImageStorage>();
  volume->level = 123;
  viewer->imageSt = volume.get();
  // The viewer is destroyed while the volume still lives, so the lines after this touch the store
  // after the viewer's destructor has run.
  viewer.reset();
  // Used and freed here: a store freed by the viewer would be a use after
  // free and a double free.
  volume->level += 1;
  EXPECT_EQ(volume->level, 124);
  // The store was never given an image, so loaded() stays false; the test only needs the object
  // itself to be intact.
  EXPECT_FALSE(volume->loaded());
}

// resetState clears the view state but keeps the camera, zoom, limits,
// centre, open menu, full screen and size.
TEST(Viewer, ResetStateKeepsCameraAndSize) {
  // Each field set below is moved away from its start value, so every check after resetState shows
  // either a reset or a keep.
  Viewer v;
  v.markers.push_back({1, 2, 3});
  v.currentMarker = 1;
  v.volumeMode = 3;
  v.cullMode = 2;
  // The chained assignment sets all five flags to true in one statement.
  v.opacity = v.zeroClip = v.showHelp = v.syncCenter = v.useBackground = true;
  v.background[0] = 255;
  v.zoom = 4;
  v.zoomMax = 200;
  v.center = {5, 6, 7};
  v.openMenu = MENU_FILE;
  v.fullScreen = true;
  v.width = 640;
  // camera() hands back a reference, so this write is what the later check reads back through the
  // same accessor.
  v.camera().dolly.z = -77;

  // The marker list goes back to one entry and currentMarker to 0, so the current index stays
  // inside the list after the reset.
  v.resetState();
  ASSERT_EQ(v.markers.size(), 1u);
  EXPECT_EQ(v.markers[0].x, 0);
  EXPECT_EQ(v.currentMarker, 0);
  EXPECT_EQ(v.volumeMode, 0);
  EXPECT_EQ(v.cullMode, 0);
  EXPECT_FALSE(v.opacity || v.zeroClip || v.showHelp || v.syncCenter || v.useBackground);
  EXPECT_EQ(v.background[0], 0);
  EXPECT_EQ(v.zoom, 4);
  EXPECT_EQ(v.zoomMax, 200);
  EXPECT_EQ(v.center.y, 6);
  EXPECT_EQ(v.openMenu, MENU_FILE);
  EXPECT_TRUE(v.fullScreen);
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.camera().dolly.z, -77);
}

// The pan set first is overwritten, which shows resetCamera replaces earlier camera state rather
// than only filling in a fresh object.
TEST(Viewer, CameraStartPreset) {
  Viewer v;
  v.camera().pan = {1, 2, 3};
  v.resetCamera();
  const gui::ExamineManipulator& cam = v.camera();
  EXPECT_EQ(cam.dolly.z, -1300);
  EXPECT_EQ(cam.dollySpeed, 1);
  EXPECT_EQ(cam.panSpeed, 1);
  EXPECT_EQ(cam.pan.x, 0);
  EXPECT_EQ(cam.pan.z, 0);
  // The four rotation components use EXPECT_FLOAT_EQ, which accepts a difference of a few units in
  // the last place instead of exact equality.
  EXPECT_FLOAT_EQ(cam.rotation.x, -0.645169f);
  EXPECT_FLOAT_EQ(cam.rotation.y, 0.0669568f);
  EXPECT_FLOAT_EQ(cam.rotation.z, -0.758934f);
  EXPECT_FLOAT_EQ(cam.rotation.w, -0.0573811f);
}

// Both fixed texts are compared as whole strings, so any change to their wording, tabs or spacing
// breaks this test.
TEST(Viewer, FixedTexts) {
  EXPECT_EQ(std::string(helpText),
            " \nF1\t- help window\nF2\t- view junk window on/off \nF     \t- Full screen on/off \n"
            "Q    \t- exit from program \nEnter - Make mesh with current W/L \n"
            "S    \t- auto Sync center to Marker \nM    \t- Marker on/off \nA \t- switch Marker\n"
            "C \t- center = current Marker\nV \t- add Marker\n"
            "Ctrl-D - move all meshes outsize of screen to junk \n"
            "Ctrl-S - move all meshes outsize of selected mesh box  to junk \n"
            "D \t- move selected mesh to junk \nO \t- view mesh half transparent on/off \n"
            "Z    \t- truncate meshes by zero plane on/off \nP    \t- switch mesh polygon mode \n"
            "Esc \t- Deselect current mesh \n0    \t- reset rotation,translation,junk \n"
            "1    \t- reset rotation,translation  \n\nImage: \n"
            "PageUP,Up        - next Axial Image \nPageDown,Dow\t- prev Axial Image \n"
            "Tab\t- Image to Fron/back \nI \t- Image on/off \nN\t- Image denoise on/off \n"
            "L\t- switch Central Sphere view mode \nSpace \t- Central Sphere view on/off \n"
            "Mouse:\t\nMouse left \t- Rotate \nMouse right \t- select point\n"
            "Mouse center \t- Window/Level \nShift+Mouse left \t- Scale \n"
            "Control+Mouse left \t- Translate \n"
            "Control+Mouse right - select center of mesh object\n\n");
  EXPECT_EQ(std::string(gpuErrorText),
            "init GPU error::\n"
            " \tSorry, but Your Graphics Card not supported!!! \n"
            " \tIt is GPGPU program with intensive GPU usage !!! \n"
            " \tThis program can run only on discrete GPUs with at least 512 MB memory, \n"
            " \twith float32 textures support and programmable vertex and pixel shaders\n"
            " \tlike the discrete cards made from 2007 on ");
}

// The points differ by (2, 3, 6), and sqrt(4 + 9 + 36) = sqrt(49) = 7, so pointDistance is the
// Euclidean distance.
TEST(Viewer, PointDistance) { EXPECT_FLOAT_EQ(pointDistance({1, 2, 3}, {3, 5, 9}), 7); }

// The box only draws while it is open; without one the hook does nothing.
TEST(MessBox, LifetimeAndTraces) {
  // Stdout is captured because opening and closing the box prints trace lines; the text at the end
  // holds two Init and Destroy pairs in turn.
  testing::internal::CaptureStdout();
  installProgressBox();
  progressText("Read Dicom");
  progressFraction(0.5f);
  MessSetText("Process");
  // After the progress calls, MessDestroy leaves theMess null, which the check that follows
  // confirms.
  MessDestroy();
  EXPECT_EQ(theMess, nullptr);
  MessInit();
  ASSERT_NE(theMess, nullptr);
  // A second MessInit on an open box leaves it with an empty text and a zero fraction.
  MessInit();
  EXPECT_EQ(theMess->text, "");
  EXPECT_EQ(theMess->fraction, 0);
  MessDestroy();
  EXPECT_EQ(theMess, nullptr);
  // The progress hook is cleared at the end, so the effect of installProgressBox does not carry
  // into later tests of the same process.
  setProgressHook(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "      Mess Init \"Mess Init\"\n"
                                                    "   Mess Destroy \"Mess Destroy\"\n"
                                                    "      Mess Init \"Mess Init\"\n"
                                                    "   Mess Destroy \"Mess Destroy\"\n");
}

// MessInit takes its size from the global theViewer. The test points that global at a local Viewer
// and must clear it before v goes out of scope.
TEST(MessBox, TakesTheViewerSize) {
  Viewer v;
  v.width = 1024;
  v.height = 900;
  theViewer = &v;
  testing::internal::CaptureStdout();
  MessInit();
  EXPECT_EQ(theMess->width, 1024);
  EXPECT_EQ(theMess->height, 900);
  MessDestroy();
  // The captured trace is read and dropped only to end the capture.
  testing::internal::GetCapturedStdout();
  theViewer = nullptr;
}

// Each listed code must give its name. 0x1004 is 4100, which lies between the listed 4099 and 4101
// and has no name, so the lookup returns nullptr.
TEST(WindowEvents, CodesAndNames) {
  const struct {
    int code;
    const char* name;
  } table[] = {{4097, "EVENT_DISPLAY"}, {4099, "EVENT_KEYBOARD"},     {4101, "EVENT_SKEYBOARD"},
               {4103, "EVENT_RESHAPE"}, {4105, "EVENT_MOUSE_BUTTON"}, {4113, "EVENT_MOUSE_MOTION"},
               {4115, "EVENT_DIAL"}};
  for (const auto& row : table)
    EXPECT_STREQ(windowEventName(row.code), row.name);
  EXPECT_EQ(windowEventName(0x1004), nullptr);
}

// Nothing thrown crosses the edge of a callback; the text is printed.
TEST(WindowEvents, CallbackEdgeCatchesAndReports) {
  // catchAtEdge returns true when the callable ends normally and false when anything is thrown.
  // For each throw it prints a catch header followed by the text.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(catchAtEdge([] {}));
  EXPECT_FALSE(
      catchAtEdge([] { throw "glError in file display.cpp @ line 7: GL_INVALID_ENUM\n"; }));
  // An int is printed as its number, a std::exception as its what() text and a double as "unknown
  // error".
  EXPECT_FALSE(catchAtEdge([] { throw 4; }));
  EXPECT_FALSE(catchAtEdge([] { throw std::runtime_error("bad"); }));
  EXPECT_FALSE(catchAtEdge([] { throw 2.5; }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n catch \nglError in file display.cpp @ line 7: GL_INVALID_ENUM\n\n"
            "\n catch \n4\n"
            "\n catch \nbad\n"
            "\n catch \nunknown error\n");
}

// The text of whatever a failed load threw, for the conversion's message.
TEST(WindowEvents, CaughtErrorTextOfEveryKind) {
  // NotAText is a local type with no text form, so it reaches the "unknown error" fallback.
  struct NotAText {};
  // caughtErrorText takes no argument and is called inside catch (...), so it works from the
  // exception being handled at that point.
  const auto textOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return caughtErrorText();
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(textOf([] { throw "not file"; }), "not file");
  EXPECT_EQ(textOf([] { throw 7; }), "7");
  EXPECT_EQ(textOf([] { throw std::bad_alloc(); }), "std::bad_alloc");
  EXPECT_EQ(textOf([] { throw NotAText{}; }), "unknown error");
  // A null const char* that is thrown gives an empty string rather than being read as text.
  EXPECT_EQ(textOf([] { throw static_cast<const char*>(nullptr); }), "");
}

} // namespace
