// The panel over the scene: one widget pass per redraw (and per key, so that
// the widgets see the key at once). In help mode it shows only the help text;
// otherwise the row of pull-down menus at the top left with the view controls
// under "File", the volume column on the right and the read-outs at the
// bottom left (panel_volume.cpp). Every control acts on the viewer at once.
#include "viewer.h"

#include "dir_chooser.h"
#include "image_storage.h"
#include "mesh_storage.h"
#include "options.h"
#include "panel_widgets.h"

#include <GL/freeglut.h>

#include <array>
#include <cmath>
#include <cstdlib>

using panel::Text;

namespace {

constexpr int kOuterFrame = gui::GroupAbsolute;
constexpr int kMenuRow = 0x554;             // horizontal, left, top, from the top left
constexpr int kMenuColumn = 0x552;          // vertical, left, top, from the top left
constexpr float kHalfTurnW = -4.371139e-8f; // cos(pi/2) in single precision
constexpr float kHalfSqrt2 = 0.7071068f;
constexpr float kQuarterTurn = 1.5707964f;

// A named window and level pair. The window presets only set the display values; the mesh presets
// set them and also request a build.
struct Preset {
  const char* name;
  int window, level;
};

constexpr Preset kWindowPresets[] = {
    {"P.F", 150, 35},    {"Brain", 70, 35},    {"IAC", 4095, 600},  {"Spine", 300, 60},
    {"Bone", 1600, 600}, {"Lung", 1600, -600}, {"Abdomen", 350, 0}, {"Liver", 200, 100},
};

constexpr Preset kMeshPresets[] = {
    {"Lung", 1000, -400}, {"Bones", 1000, 200}, {"Colon", 1000, -400}, {"Vessels", 1000, 140}};

// The three-entry choice list shows these in this order, so cullMode holds the index of the chosen
// text.
const char* const kCullModes[] = {"face and back", "face", "back"};

// The "From Left" rotation, which "From Face" and "From Back" turn a quarter
// about x.
const gui::quaternion kFromLeft(kHalfSqrt2, 0, kHalfSqrt2, kHalfTurnW);

// The marker list's texts, kept between passes so that a pass allocates only
// when markers were added.
std::vector<std::array<char, 64>> markerTexts;
// Points into markerTexts for the choice list. The pointers are reassigned on every pass after the
// resize, because a resize may move the text buffers.
std::vector<const char*> markerTextPointers;

void redisplay() { glutPostRedisplay(); }

} // namespace

// Clicking a title opens its menu, or closes it when it is already open. openMenu holds one id, so
// at most one menu is open at a time. The result is read after the toggle, so the entries appear
// in the same pass as the click.
bool Viewer::menuTitle(const char* title, int menu) {
  if (ui.button(gui::noRect, title)) {
    openMenu = openMenu == menu ? 0 : menu;
    redisplay();
  }
  return openMenu == menu;
}

// A click on an entry closes the open menu and returns true, so the caller acts in this same pass.
bool Viewer::menuEntry(const char* text) {
  if (!ui.button(gui::noRect, text))
    return false;
  openMenu = 0;
  redisplay();
  return true;
}

// Each pass starts at ui.begin() and must close every group and frame it opens before ui.end().
// The outer frame is inset by optBorderWidth on every side: with b = 25 in an 800 by 600 window it
// is 750 by 550 at (25, 25).
void Viewer::drawPanel() {
  const int b = optBorderWidth;
  ui.begin();
  ui.beginFrame(kOuterFrame, gui::Rect{b, b, width - 2 * b, height - 2 * b});
  if (showHelp) {
    // The outer frame stays open here, so its border is not drawn; the next
    // begin() starts afresh.
    ui.beginGroup(gui::GroupInherit);
    ui.beginFrame(gui::GroupInherit);
    ui.label(gui::noRect, helpText);
    ui.endFrame();
    ui.endGroup();
    ui.end();
    return;
  }
  // The File column and the menu columns sit side by side in one horizontal row.
  ui.beginGroup(kMenuRow);
  drawFileColumn();
  drawMenus();
  ui.endGroup();
  drawVolumeColumn();
  drawReadouts();
  ui.endFrame();
  ui.end();
}

// Opens the menu column and an inherited group; the two endGroup calls at the end close them, so
// every path through here must reach them.
void Viewer::drawFileColumn() {
  ui.beginGroup(kMenuColumn);
  if (menuTitle("File", MENU_FILE)) {
    if (ui.button(gui::noRect, "Open Dicom Dir"))
      openDirChooser(*this);
    if (ui.button(gui::noRect, "Quit/Exit"))
      std::exit(0);
  }
  ui.beginGroup(gui::GroupInherit);
  ui.beginFrame(gui::GroupInherit);
  if (ui.checkButton(gui::noRect, "clip Zero Plane ", &zeroClip))
    redisplay();
  if (ui.checkButton(gui::noRect, "Markers", &showMarkers))
    redisplay();
  // Turning sync on snaps the view centre onto the cursor. Turning it off leaves the centre where
  // it was, but the image point is resynced either way.
  if (ui.checkButton(gui::noRect, "sync Center ", &syncCenter)) {
    if (syncCenter)
      center = markers[0];
    syncImagePoint();
    redisplay();
  }
  if (showMarkers)
    drawMarkerControls();
  drawCursorControls();
  ui.endFrame();

  ui.beginFrame(gui::GroupInherit);
  if (ui.button(gui::noRect, Text().add("Zoom: ").num(zoom).c_str())) {
    zoom = 1;
    redisplay();
  }
  // The slider moves zoom on a log scale between zoomMin and zoomMax, which makeMesh widens to
  // take in each fitting zoom it computes.
  if (panel::lnSlider(ui, std::log(zoomMin), std::log(zoomMax), &zoom))
    redisplay();
  ui.endFrame();

  if (meshSt) {
    ui.beginFrame(gui::GroupInherit);
    if (ui.button(gui::noRect, Text().add("Min Mesh Size : ").num(meshSt->minMeshSize).c_str())) {
      minSizeOpen = !minSizeOpen;
      redisplay();
    }
    // The slider appears only while the size button has toggled it open. Its 3..200 range is
    // narrower than the 0..INT_MAX that -m accepts.
    if (minSizeOpen && panel::intSlider(ui, 3, 200, &meshSt->minMeshSize))
      redisplay();
    ui.endFrame();
  }

  ui.beginFrame(gui::GroupInherit);
  if (panel::choiceList(ui, 3, kCullModes, &cullMode))
    redisplay();
  ui.endFrame();

  if (ui.checkButton(gui::noRect, "Opacity ", &opacity))
    redisplay();
  // fullScreen is copied so that the check button does not flip it directly; toggleFullScreen
  // makes the change.
  bool fullScreenShown = fullScreen;
  if (ui.checkButton(gui::noRect, "Full screen", &fullScreenShown)) {
    toggleFullScreen();
    redisplay();
  }
  if (meshSt && ui.checkButton(gui::noRect, "Junk", &meshSt->junkView))
    redisplay();
  if (optColorSetDebug)
    drawColorEditors();
  ui.endGroup();
  ui.endGroup();
}

void Viewer::drawMarkerControls() {
  if (ui.button(gui::noRect, "Add Marker")) {
    addMarker();
    redisplay();
  }
  // markers[0] is the cursor, so placed counts the markers after it. currentMarker indexes only
  // those, hence the +1 offsets below.
  const int placed = static_cast<int>(markers.size()) - 1;
  if (placed > 0 && ui.button(gui::noRect, "Remove Marker")) {
    markers.erase(markers.begin() + 1 + currentMarker);
    // Pulls currentMarker back onto the last remaining marker. For example, with size 4 and
    // currentMarker 2, the erase leaves size 3 and currentMarker 1. When the last placed marker
    // goes, the index is left as it is and the list below is not drawn.
    if (markers.size() > 1 && currentMarker > static_cast<int>(markers.size()) - 2)
      currentMarker = static_cast<int>(markers.size()) - 2;
    syncImagePoint();
    redisplay();
  }
  if (markers.size() > 1) {
    const size_t count = markers.size() - 1;
    markerTexts.resize(count);
    markerTextPointers.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // Each entry shows the marker's distance from the cursor; snprintf cuts the text to fit the
      // 64-byte buffer.
      std::snprintf(markerTexts[i].data(), markerTexts[i].size(), "Marker %d ->%6.1f mm",
                    static_cast<int>(i + 1), pointDistance(markers[i + 1], markers[0]));
      markerTextPointers[i] = markerTexts[i].data();
    }
    if (panel::choiceList(ui, static_cast<int>(count), markerTextPointers.data(), &currentMarker)) {
      // Picking a marker moves the cursor onto it.
      moveCursor(markers[currentMarker + 1]);
      syncImagePoint();
      redisplay();
    }
    if (ui.button(gui::noRect, "To Marker")) {
      // To Marker does the reverse: it moves the chosen marker to the cursor.
      markers[currentMarker + 1] = markers[0];
      syncImagePoint();
      redisplay();
    }
  }
  // Without a mesh store the cursor stays put, but the image point is still resynced.
  if (ui.button(gui::noRect, "Center := Mesh center")) {
    if (meshSt)
      center = markers[0] = gui::vec3(meshSt->center.x, meshSt->center.y, meshSt->center.z);
    syncImagePoint();
    redisplay();
  }
}

void Viewer::drawCursorControls() {
  // A reference, so the sliders below write straight into the cursor marker.
  gui::vec3& cursor = markers[0];
  Text text;
  text.add(" xyz  : ")
      .num(cursor.x, 5, 8)
      .add(",")
      .num(cursor.y, 5, 8)
      .add(",")
      .num(cursor.z, 5, 8);
  if (ui.button(gui::noRect, text.c_str())) {
    xyzOpen = !xyzOpen;
    redisplay();
  }
  if (!xyzOpen)
    return;
  // The sliders span the volume's box, else the meshes' union box.
  gui::vec3 mid, extent;
  // The volume's box takes precedence when both a volume and meshes are loaded.
  if (imageSt) {
    mid = gui::vec3(imageSt->center[0], imageSt->center[1], imageSt->center[2]);
    extent = gui::vec3(imageSt->extent[0], imageSt->extent[1], imageSt->extent[2]);
  } else if (meshSt) {
    mid = gui::vec3(meshSt->center.x, meshSt->center.y, meshSt->center.z);
    extent = gui::vec3(meshSt->size.x, meshSt->size.y, meshSt->size.z);
  }
  // Each row holds one axis's cursor coordinate, box centre and box size, so one loop serves x, y
  // and z.
  float* const axes[3][3] = {{&cursor.x, &mid.x, &extent.x},
                             {&cursor.y, &mid.y, &extent.y},
                             {&cursor.z, &mid.z, &extent.z}};
  for (auto& axis : axes) {
    ui.beginFrame(gui::GroupInherit);
    // The slider spans centre ± half the extent: centre 10 and extent 200 give -90..110.
    const float lo = *axis[1] - *axis[2] / 2, hi = *axis[1] + *axis[2] / 2;
    // A flat box has no range to slide over.
    if (lo < hi && ui.horizontalSlider(gui::noRect, lo, hi, axis[0])) {
      if (syncCenter)
        center = cursor;
      syncImagePoint();
      redisplay();
    }
    ui.endFrame();
  }
}

void Viewer::drawColorEditors() {
  if (ui.checkButton(gui::noRect, "Background Color", &useBackground))
    redisplay();
  if (useBackground)
    colorFrame(background);
  if (ui.checkButton(gui::noRect, "Mesh Color", &editMeshColor))
    redisplay();
  if (!editMeshColor || !meshSt || meshSt->selected < 0)
    return;
  int color[3];
  try {
    // Reads the selected mesh's stored colour as three ints. A lookup that throws leaves the
    // editor out for this pass.
    const int* stored = meshSt->root["meshes"][meshSt->selected]["color"].rCa().ptr<int>();
    std::copy(stored, stored + 3, color);
  } catch (...) {
    return; // no colour yet: it is given at the mesh's first draw
  }
  // Only a slider move writes the edited copy back to the mesh.
  if (colorFrame(color))
    meshSt->setSelectedColor(color[0], color[1], color[2]);
}

// Edits rgb in place with three 0..255 sliders and reports whether any moved. Because |= does not
// short-circuit, all three sliders are drawn even after one has moved.
bool Viewer::colorFrame(int rgb[3]) {
  ui.beginFrame(gui::GroupInherit);
  ui.label(gui::noRect,
           Text().add("RGB: ").num(rgb[0]).add(",").num(rgb[1]).add(",").num(rgb[2]).c_str(), 1);
  bool changed = false;
  for (int c = 0; c < 3; ++c)
    changed |= panel::intSlider(ui, 0, 255, &rgb[c]);
  ui.endFrame();
  if (changed)
    redisplay();
  return changed;
}

void Viewer::drawMenus() {
  ui.beginGroup(kMenuColumn);
  // The title shows even without a mesh store, but its entries appear only when one exists.
  if (menuTitle("Selected", MENU_SELECTED) && meshSt) {
    if (menuEntry("MoveSelected to Junk D or Del"))
      meshSt->toggleSelectedJunk();
    if (menuEntry("Move Out of Selected to Junk CTRL-S"))
      meshSt->junkOutsideSelected();
    if (menuEntry("Move Out of Screen to Junk CTRL-D"))
      meshSt->junkOffScreen();
    if (menuEntry("Deselect (Esc)"))
      meshSt->selected = -1;
  }
  ui.endGroup();

  ui.beginGroup(kMenuColumn);
  if (menuTitle("Preset Orientation", MENU_ORIENTATION)) {
    const gui::vec3 xAxis(1, 0, 0);
    // From Face and From Back are From Left turned a quarter turn either way about x. They are
    // recomputed on each pass while the menu is open.
    const struct {
      const char* name;
      gui::quaternion rotation;
    } orientations[] = {
        {"From Up", {0, 0, -1, kHalfTurnW}},
        {"From Down", {1, 0, 0, kHalfTurnW}},
        {"From Right", {-kHalfSqrt2, 0, kHalfSqrt2, kHalfTurnW}},
        {"From Left", kFromLeft},
        {"From Face", gui::quaternion(xAxis, kQuarterTurn) * kFromLeft},
        {"From Back", gui::quaternion(xAxis, -kQuarterTurn) * kFromLeft},
    };
    for (const auto& o : orientations)
      if (menuEntry(o.name))
        camera().rotation = o.rotation;
  }
  ui.endGroup();

  if (imageSt) {
    ui.beginGroup(kMenuColumn);
    if (menuTitle("Preset WL", MENU_PRESET_WL))
      for (const Preset& p : kWindowPresets)
        if (menuEntry(p.name)) {
          imageSt->window = p.window;
          imageSt->level = p.level;
        }
    ui.endGroup();
  }

  ui.beginGroup(kMenuColumn);
  if (menuTitle("Make Mesh", MENU_MAKE_MESH)) {
    bool build = false;
    for (const Preset& p : kMeshPresets)
      if (menuEntry(p.name)) {
        // Without a volume the preset only requests the build, which then post-processes the mesh
        // file's meshes.
        if (imageSt) {
          imageSt->window = p.window;
          imageSt->level = p.level;
        }
        build = true;
      }
    build |= menuEntry("Current (Enter)");
    if (build)
      meshBuildRequested = true; // built once the pass has ended
  }
  ui.endGroup();

  ui.beginGroup(kMenuColumn);
  if (ui.button(gui::noRect, "Help (F1)")) {
    // Help mode takes effect from the next pass, where drawPanel draws only the help text.
    showHelp = true;
    redisplay();
  }
  ui.endGroup();
}
