// Viewer: the application object. It holds the camera, the mesh store, the
// loaded volume and every piece of view state that the event handlers, the
// display pass and the panel read and change. One viewer lives for the whole
// run; main makes it and keeps it in theViewer.
//
// The mesh store and the volume are not owned: once made by run() they live
// until the process ends.
#pragma once

#include "glut_ui_context.h"
#include "manipulator.h"

#include <vector>

class ImageStorage;
class MeshStorage;
class pnt;

// The open pull-down of the panel.
enum Menu {
  MENU_FILE = 1,
  MENU_PRESET_WL = 2,
  MENU_ORIENTATION = 4,
  MENU_MAKE_MESH = 8,
  MENU_SELECTED = 16,
};

class Viewer {
public:
  Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Start-up: GPU context, input, callbacks, event loop. Does not return
  // while the program runs.
  void run();

  // Window event handlers, called by the dispatcher.
  void display();
  void reshape(int w, int h);
  void keyboard(const pnt& record);
  void special(const pnt& record);
  void mouse(int button, int state, int mod, int x, int y);
  void motion(int x, int y);

  // Builds the scene's meshes: from the volume at the current window and
  // level, or by post-processing the meshes read from a mesh file.
  void makeMesh();
  // Runs the build a "Make Mesh" entry asked for, once the panel's pass (and,
  // in a redraw, the frame) is complete: the progress box draws over the
  // window with a projection of its own.
  void runRequestedMeshBuild();

  void drawScene();
  void drawPanel();
  void resetView();
  void resetState();
  void syncImagePoint();

  // The camera's manipulator, which the viewer drives directly.
  gui::ExamineManipulator& camera() { return *examine.getExamineManipulator(); }
  // The camera's start orientation, dolly, speeds and pan (also keys 0 and 1).
  void resetCamera();

  gui::GlutExamine examine;
  gui::GlutUIContext ui; // the panel's widget context, owning its painter
  MeshStorage* meshSt = nullptr;
  ImageStorage* imageSt = nullptr;
  int width = 0, height = 0;                 // 0 until the first reshape
  int savedWidth = 0, savedHeight = 0;       // size before full screen
  int pressX = 0, pressY = 0;                // last left or middle press
  int pressWindow = 0, pressLevel = 0;       // volume window and level at a middle press
  bool wlDrag = false;                       // middle drag changes window and level
  std::vector<gui::vec3> markers{{0, 0, 0}}; // [0] the cursor, then placed markers; never empty
  gui::vec3 center{0, 0, 0};                 // rotation centre
  bool syncCenter = false;                   // the centre follows the cursor
  double clipDepth = 0;                      // window depth of the zero clip plane
  float zoom = 1;
  float pressZoom = 0;  // zoom at the Shift + left press
  bool opacity = false; // additive, half transparent meshes
  bool fullScreen = false;
  bool imageFront = false; // slice view over the scene
  bool rotateDrag = false;
  bool zoomDrag = false;
  bool showMarkers = false;
  int currentMarker = 0; // counted from markers[1]
  bool xyzOpen = false, minSizeOpen = false, windowOpen = false, levelOpen = false;
  bool zeroClip = false;
  int cullMode = 0;   // 0 none, 1 front, 2 back
  int volumeMode = 0; // 0 axial, 1 slice, 2 maxp, 3 minp, 4 rend
  bool showHelp = false;
  int openMenu = 0;                // a Menu value, 0 none
  bool meshBuildRequested = false; // by the panel, for runRequestedMeshBuild
  bool editMeshColor = false;
  bool useBackground = false;
  int background[3] = {0, 0, 0};
  float zoomMax = 30;
  float zoomMin = 0.3f;
  float lightPosition[4] = {40000, 40000, 40000, 1};

private:
  void loadInput();
  void registerCallbacks();
  void setProjection() const;
  void toggleFullScreen();
  void nextMarker();
  void addMarker();
  void moveCursor(const gui::vec3& point);
  void leftButton(int state, int mod, int x, int y);
  void middleButton(int state, int x, int y);
  void rightPress(int mod, int x, int y);
  void marchWithinLimit();
  void drawVolumeView();
  void drawMarkers() const;

  // The panel's parts, in the order of its pass.
  bool menuTitle(const char* title, int menu); // toggles the menu; true while it is open
  bool menuEntry(const char* text);            // true when chosen; closes the menu
  void drawFileColumn();
  void drawMarkerControls();
  void drawCursorControls();
  void drawColorEditors();
  bool colorFrame(int rgb[3]);
  void drawMenus();
  void drawVolumeColumn();
  void drawDenoiseControls(ImageStorage& volume);
  void drawSeriesButtons(ImageStorage& volume);
  void switchSeries(int number);
  void drawReadouts();
};

// The one viewer; set by main before run().
extern Viewer* theViewer;

// The help text of F1, exactly as the user sees it.
extern const char* const helpText;
// The card requirements printed when the GPU context cannot be made.
extern const char* const gpuErrorText;

// One quad through (x0, y0), (x0, y1), (x1, y0), (x1, y1) as a triangle strip.
void drawScreenRect(float x0, float x1, float y0, float y1);
// The Euclidean distance of two points.
float pointDistance(const gui::vec3& a, const gui::vec3& b);
