// Moves between the normal set and the junk set, and edits of the selected
// mesh, as operations on the mesh tree.
//
// A mesh is on show when its "disablePaint" equals junkView (0: the normal set,
// 1: the junk set). Moving a mesh flips its "disablePaint" (0 becomes 1,
// anything else 0), which takes it out of the set on show.
#pragma once

#include "mesh_pick.h"

// Moves every other mesh on show out of the set unless it lies inside the
// selected mesh's box: its centre strictly within half the selected extents on
// all three axes and its own extents x 0.49 no larger than those halves.
// Nothing happens without a selection (selected < 0). Errors end it quietly;
// meshes moved before stay moved.
void junkOutsideSelected(const pnt& root, bool junkView, int selected);

// Moves every mesh on show whose centre projects (gluProject, the matrices of
// the last drawn frame) outside the window rectangle, borders included as on
// screen. Errors end it quietly.
void junkOffScreen(const pnt& root, bool junkView, const ViewMatrices& view);

// Moves the selected mesh to the other set (1 when it was 0, else 0). Nothing
// happens when selected < 0; errors reach the caller.
void toggleSelectedJunk(const pnt& root, int selected);

// Overwrites the selected mesh's "color" (which must be 3 ints, as every mesh
// has after its first draw). Nothing happens when selected is -1; errors reach
// the caller.
void setSelectedColor(const pnt& root, int selected, int red, int green, int blue);

// The mesh's colour, red, green and blue in 0 .. 255. A mesh without "color"
// gets one from the platform's rand: red and green its low bytes, blue below
// 64, or, for a mesh larger than 150 x 130 ("sizeX", "sizeY"), red and green
// below 128 and blue 255; the colour is stored as "color" (int 3 x 1 x 1).
// post-processing seeds rand with 1, so a build gives the same colours again.
void meshColor(const pnt& mesh, unsigned char rgb[3]);
