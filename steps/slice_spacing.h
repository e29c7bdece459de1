// The step between the slices of a series, and the check of its slice
// positions against that one step: a hole or a duplicate position keeps the
// series, but its distances along the slice axis are then only approximate,
// and slices that all lie at one position get a step of 1 mm that nothing in
// the files gives; either way the user is told.
#pragma once

#include "ptree.h"

#include <string>
#include <vector>

// The step the volume takes between neighbouring slices of `count` images
// from `first` to `last`: the largest per-slice change of the position along
// z, x or y between them (each stage rounded to float); 1 (mm) for one image,
// for images without positions and when that change is below 0.01 mm (all
// slices at one position).
float sliceStep(const pnt& first, const pnt& last, size_t count);

// "" when every neighbouring pair of images (in series order) lies the usual
// spacing apart, within a tenth of it, along the slice axis (z, else x or y,
// whichever changes most from the first image to the last); the usual
// spacing is the median of the pairs'. Otherwise the warning for the first
// pair that does not, e.g. "warning: slice spacing varies in series 3
// (1.5 mm expected, 3.0 mm between z = 12.0 and z = 15.0); distances along z
// are approximate". Images that all lie at one position get "warning: slice
// spacing is zero in series 3 (all 8 slices at one position; 1 mm assumed);
// distances along z are invented". Images without positions are not checked.
std::string unevenSpacingWarning(const std::vector<pnt>& images);
