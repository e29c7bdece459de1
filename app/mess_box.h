// The progress box: a line of text and a bar in the middle of the window,
// shown while a long operation blocks the event loop. Only the viewer opens
// and closes it; the pipeline and the mesh code set its text and fraction
// through the progress hook, which does nothing while no box is open.
#pragma once

#include <memory>
#include <string>

struct MessBox {
  int width = 0; // window size when the box was made
  int height = 0;
  std::string text;
  float fraction = 0;

  // Draws the box over the back buffer as it stands and swaps.
  void draw() const;
};

// The open box; null while none is up.
extern std::unique_ptr<MessBox> theMess;

void MessInit();    // replaces any open box with an empty one of the window's size
void MessDestroy(); // closes the open box, if any
void MessSetText(const char* text);
void MessSetFraction(float fraction);

// Routes the progress hook of the pipeline and the mesh code to the box.
void installProgressBox();
