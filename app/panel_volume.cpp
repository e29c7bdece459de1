// The panel's volume column (window and level, denoising, the volume views,
// the series of the last directory read) and its read-outs at the bottom
// left, and the switch to another series of the directory.
#include "viewer.h"

#include "image_storage.h"
#include "load_failure.h"
#include "mesh_storage.h"
#include "mess_box.h"
#include "options.h"
#include "panel_widgets.h"
#include "ptree.h"
#include "read_failure.h"
#include "window_events.h"

#include <GL/freeglut.h>

#include <cmath>

using panel::Text;

namespace {

constexpr int kVolumeColumn = 0x662;  // vertical, right, top, from the top right
constexpr int kReadoutColumn = 0x992; // vertical, left, bottom, from the bottom left

// The five-entry choice list, shown while sliced, stores the index of the chosen text in
// volumeMode.
const char* const kVolumeModes[] = {"axial", "slice", "maxp", "minp", "rend"};

// ln of the slider ends: KNN noise 0.00005 .. 0.05, wavelet noise 20 ..
// 30000, slice radius 2 .. 175.
constexpr float kLnKnnNoiseMin = -9.903487f, kLnKnnNoiseMax = -2.9957323f;
constexpr float kLnWltNoiseMin = 2.9957323f, kLnWltNoiseMax = 10.308952f;
constexpr float kLnRadiusMin = 0.6931472f, kLnRadiusMax = 5.164786f;

void redisplay() { glutPostRedisplay(); }

// A frame with a style-1 label over the slider that `slide` declares.
template <class Slide> bool labelledSlider(gui::UIContext& ui, const Text& label, Slide&& slide) {
  ui.beginFrame(gui::GroupInherit);
  ui.label(gui::noRect, label.c_str(), 1);
  // The slider is declared after the label so it sits beneath it. Its moved flag goes back to the
  // caller, which decides whether to redraw.
  const bool moved = slide();
  ui.endFrame();
  return moved;
}

// A button toggling `open` and, while open, the slider over an int member.
void expander(gui::UIContext& ui, const Text& title, bool& open, float min, float max, int* value) {
  ui.beginFrame(gui::GroupInherit);
  // open flips before the slider test, so the slider appears in the same pass as the click.
  if (ui.button(gui::noRect, title.c_str())) {
    open = !open;
    redisplay();
  }
  if (open && panel::intSlider(ui, min, max, value))
    redisplay();
  ui.endFrame();
}

} // namespace

// The group and frame opened here are closed whether or not a volume is loaded; without one the
// column stays empty.
void Viewer::drawVolumeColumn() {
  ui.beginGroup(kVolumeColumn);
  ui.beginFrame(gui::GroupInherit);
  if (imageSt) {
    ImageStorage& volume = *imageSt;
    ui.beginFrame(gui::GroupInherit);
    expander(ui, Text().add("Window : ").num(volume.window), windowOpen, -2000, 2000,
             &volume.window);
    expander(ui, Text().add("Level : ").num(volume.level), levelOpen, -1000, 3000, &volume.level);
    ui.endFrame();
    drawDenoiseControls(volume);

    if (ui.checkButton(gui::noRect, "View Image", &volume.viewImage))
      redisplay();
    if (ui.checkButton(gui::noRect, "Im/Mesh", &imageFront))
      redisplay();
    // A copy, so the check button only reports the wish; slicedOn or slicedOff makes the change.
    bool sliced = volume.isSliced();
    if (ui.checkButton(gui::noRect, "Sliced", &sliced)) {
      if (sliced)
        volume.slicedOn();
      else
        volume.slicedOff();
      redisplay();
    }
    // isSliced is asked again so the slice controls follow a switch made just above in this same
    // pass.
    if (volume.isSliced()) {
      ui.beginFrame(gui::GroupInherit);
      ui.beginFrame(gui::GroupInherit);
      if (panel::choiceList(ui, 5, kVolumeModes, &volumeMode))
        redisplay();
      ui.endFrame();
      if (labelledSlider(ui, Text().add("Slice radius : ").num(volume.getRadius(), 3, 6), [&] {
            // The radius is reached only through getRadius and setRadius, so it goes through a
            // local copy, and setRadius runs only on a move.
            float radius = volume.getRadius();
            if (!panel::lnSlider(ui, kLnRadiusMin, kLnRadiusMax, &radius))
              return false;
            volume.setRadius(radius);
            return true;
          }))
        redisplay();
      if (labelledSlider(ui, Text().add("Slice Blend : ").num(volume.sliceBlend, 3, 6), [&] {
            return ui.horizontalSlider(gui::noRect, 0, 1, &volume.sliceBlend);
          }))
        redisplay();
      ui.endFrame();
    }
    // The series list appears only when the last directory read held more than one series.
    if (volume.entries > 1)
      drawSeriesButtons(volume);
  }
  ui.endFrame();
  ui.endGroup();
}

// Each slider's move is gathered in moved with |=, which never skips a later slider, and a single
// redisplay follows.
void Viewer::drawDenoiseControls(ImageStorage& volume) {
  if (ui.checkButton(gui::noRect, "Denoise KNN", &volume.denoiseKNN))
    redisplay();
  bool moved = false;
  if (volume.denoiseKNN) {
    // The noise view and both threshold sliders appear only with -v.
    if (optDicomLog) {
      if (ui.checkButton(gui::noRect, "noise", &volume.showNoise))
        redisplay();
      moved |= labelledSlider(
          ui, Text().add(" WEIGHT_THRESHOLD : ").num(volume.knnWeightThreshold, 3, 6), [&] {
            return ui.horizontalSlider(gui::noRect, 0.001f, 0.5f, &volume.knnWeightThreshold);
          });
      moved |= labelledSlider(
          ui, Text().add(" LERP_THRESHOLD : ").num(volume.knnLerpThreshold, 3, 6),
          [&] { return ui.horizontalSlider(gui::noRect, 0, 0.99f, &volume.knnLerpThreshold); });
    }
    // The label shows ln of the noise, the same scale the slider moves on: knnNoise 0.05 shows as
    // -2.996.
    moved |=
        labelledSlider(ui, Text().add("noise factor: ").num(std::log(volume.knnNoise), 3, 6), [&] {
          return panel::lnSlider(ui, kLnKnnNoiseMin, kLnKnnNoiseMax, &volume.knnNoise);
        });
    moved |= labelledSlider(ui, Text().add("kernel size: ").num(volume.knnKernel, 6),
                            [&] { return panel::intSlider(ui, 1, 5, &volume.knnKernel); });
  }
  if (ui.checkButton(gui::noRect, "Denoise WLT", &volume.denoiseWLT))
    redisplay();
  if (volume.denoiseWLT) {
    moved |=
        labelledSlider(ui, Text().add("noise factor: ").num(std::log(volume.wltNoise), 3, 6), [&] {
          return panel::lnSlider(ui, kLnWltNoiseMin, kLnWltNoiseMax, &volume.wltNoise);
        });
    moved |= labelledSlider(ui, Text().add("low: ").num(volume.wltLow, 3, 6),
                            [&] { return ui.horizontalSlider(gui::noRect, 0, 1, &volume.wltLow); });
    moved |= labelledSlider(ui, Text().add("level: ").num(volume.wltLevels, 6),
                            [&] { return panel::intSlider(ui, 0, 9, &volume.wltLevels); });
  }
  if (moved)
    redisplay();
}

void Viewer::drawSeriesButtons(ImageStorage& volume) {
  ui.beginFrame(gui::GroupInherit);
  ui.label(gui::noRect, "Dicom entries");
  int chosen = 0;
  // Without a series header the frame holds only its label.
  if (volume.seriesInfo.exists("seriesArrayHeader")) {
    const cNameSpaceArray& series = volume.seriesInfo["seriesArrayHeader"].rNsa();
    for (size_t i = 0; i < series.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      const pnt& s = series[i];
      Text text;
      // A row holds a > mark for the series shown, then the acquisition number, the series number
      // and the image count. Series numbers are 1-based, like entry and -e.
      text.add(number == volume.entry ? ">" : " ")
          .num(s["AcquisitionNumber"].rInt(), 6)
          .add(" ")
          .num(s["SeriesNumber"].rInt(), 6)
          .num(s["images"].rInt(), 6);
      // Clicking the series already shown does nothing.
      if (ui.button(gui::noRect, text.c_str()) && number != volume.entry)
        chosen = number;
    }
  }
  ui.endFrame();
  // The read replaces the series list, so it runs after the list was walked.
  if (chosen)
    switchSeries(chosen);
}

// Clears the meshes first, since they were built from the series being replaced. The read runs
// inside catchAtEdge with the progress box open. Whatever the outcome, the cursor, the view centre
// and the image point are then set to the volume's centre.
void Viewer::switchSeries(int number) {
  if (meshSt)
    meshSt->clear();
  // Keeps the previous entry so that a failed read can restore it.
  const int shown = imageSt->entry;
  imageSt->entry = number;
  glutSetCursor(GLUT_CURSOR_WAIT);
  MessInit();
  MessSetText("Read Dicom");
  std::string failure;
  const bool read = catchAtEdge(
      [this] {
        imageSt->dicomRead(optIn.c_str(), nullptr, 1);
        resetState();
      },
      &failure);
  // A failed read commits nothing, so the volume still holds the series shown
  // before; its button keeps the mark.
  if (!read) {
    reportLoadFailure(dicomFailureReason(optIn, failure, imageSt->reject, number), failure);
    imageSt->entry = shown;
  }
  MessDestroy();
  glutSetCursor(GLUT_CURSOR_INHERIT);
  // Taken after the read, so the markers and point follow whichever series the volume now holds.
  const volume::Vec3 c = imageSt->center;
  center = markers[0] = gui::vec3(c[0], c[1], c[2]);
  imageSt->setPoint(c);
  redisplay();
}

void Viewer::drawReadouts() {
  ui.beginGroup(kReadoutColumn);
  ui.beginFrame(gui::GroupInherit);
  if (imageSt) {
    // slice is 0-based, so slice 0 reads as image 1.
    ui.label(gui::noRect, Text().add(" image Number: ").num(imageSt->slice + 1, 5).c_str());
    ui.label(gui::noRect, Text().add(" mean: ").num(imageSt->roiMean, 6, 5).c_str());
    ui.label(gui::noRect, Text().add(" STD: ").num(imageSt->roiStdDev, 6, 5).c_str());
  }
  // The mesh read-outs need both a selection and a meshes list. Vertices are shown only when the
  // mesh has a vert array, while the triangle line always reads verti.
  if (meshSt && meshSt->selected >= 0 && meshSt->root.exists("meshes")) {
    const pnt mesh = meshSt->root["meshes"][meshSt->selected];
    // Reads one float field of the selected mesh as a double for Text::num.
    auto f = [&](const char* key) { return static_cast<double>(mesh[key].rFloat()); };
    ui.label(gui::noRect, Text()
                              .add(" Sel Obj coord: ")
                              .num(f("centerX"), 6, 5)
                              .add(", ")
                              .num(f("centerY"))
                              .add(", ")
                              .num(f("centerZ"))
                              .c_str());
    ui.label(gui::noRect, Text().add(" selected: ").num(meshSt->selected).c_str());
    if (mesh.exists("vert"))
      ui.label(gui::noRect, Text().add(" vertices: ").num(mesh["vert"].rCa().ny, 5).c_str());
    ui.label(gui::noRect, Text().add(" triangles: ").num(mesh["verti"].rCa().ny).c_str());
    ui.label(gui::noRect, Text()
                              .add(" Size: ")
                              .num(f("sizeX"), 6, 5)
                              .add(", ")
                              .num(f("sizeY"))
                              .add(", ")
                              .num(f("sizeZ"))
                              .c_str());
  }
  ui.endFrame();
  ui.endGroup();
}
