// DirChooser: the screen on which the user picks a DICOM directory. While it
// is open it replaces the viewer in the window: the dispatcher hands it every
// event record and nothing else is drawn. It shows the subdirectories of the
// working directory as columns of buttons, the places, the "Reject" and
// "MergeAcc" reading options, the chosen path in an editable field, and "OK"
// and "Cancel".
//
// Navigating moves the process's working directory, and the path offered is
// that directory's absolute name (or what the user typed). "OK" and "Cancel"
// set done; the dispatcher then takes text, closes the chooser and, after
// "OK", loads the directory (completeDirChooser).
#pragma once

#include "dir_model.h"
#include "glut_ui_context.h"

#include <memory>

class pnt;
class Viewer;

class DirChooser {
public:
  // Lists the working directory and prints it ("\nCurrent=" and the names of
  // its subdirectories). With dirOnly false, files are listed and can be
  // picked too.
  explicit DirChooser(bool dirOnly);
  DirChooser(const DirChooser&) = delete;
  DirChooser& operator=(const DirChooser&) = delete;

  void event(const pnt& record); // one window event record
  void display();
  void drawWidgets(); // one widget pass
  void reshape(int w, int h);

  bool done = false;     // "OK" or "Cancel" was pressed
  bool accepted = false; // "OK" was pressed
  int width = 0, height = 0;
  char text[512] = {}; // the chosen path, at most 511 characters
  int cn = 0;          // length of text as the line edit last reported it
  bool dirOnly = true;
  std::unique_ptr<DirModel> dir;
  gui::GlutUIContext ui; // with a painter of its own

private:
  void setText(const std::string& path);
  // Buttons for `names` in columns no taller than `limit`; the index of the
  // clicked name, or -1.
  int buttonColumns(const std::vector<std::string>& names, int limit);
};

// The open chooser; null while none is open.
extern std::unique_ptr<DirChooser> theDirChooser;

// Opens a directories-only chooser over the viewer's window (the panel's
// "Open Dicom Dir").
void openDirChooser(Viewer& viewer);

// Called by the dispatcher after each record the chooser took: once it is
// done, closes it, sets the -in path (the chosen one after "OK", else empty),
// empties -out and loads a chosen directory into the viewer. A failed read
// leaves the viewer without a volume.
void completeDirChooser(Viewer& viewer);
