// ViewerWindow: a GL test fixture with the program's window at 1024 x 900
// and a viewer of that size with an empty mesh store. It reads back what the
// last swap showed: Mesa's software driver swaps by copying, so the back
// buffer still holds it, whether the window is visible or not (it lies off
// the screen, as every GL test's window). The panel's frame runs 25 pixels in
// from the edges: probes of the scene stay inside it.
#pragma once

#include "gl_harness.h"
#include "mesh_storage.h"
#include "screenshot.h"
#include "viewer.h"

#include <memory>
#include <vector>

class ViewerWindow : public GlTest {
protected:
  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 900;

  void SetUp() override;
  void TearDown() override;

  // What the last swap showed.
  void readFront();
  // A pixel of it in window coordinates (origin top left).
  Rgb at(int x, int y) const;
  // Pixels of the rectangle [x0, x1) x [y0, y1) that are not `colour`.
  int countNot(Rgb colour, int x0, int y0, int x1, int y1) const;
  bool isRed(int x, int y) const { return at(x, y) == Rgb{255, 0, 0}; }
  bool isBlack(int x, int y) const { return at(x, y).isBlack(); }

  Viewer viewer;
  std::unique_ptr<MeshStorage> meshes; // the viewer's empty mesh store, as start-up makes it
  std::vector<unsigned char> pixels;   // RGBA, bottom row first
};
