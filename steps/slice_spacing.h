// The check of a series' slice positions against the one step the volume
// uses: a hole or a duplicate position keeps the series, but its distances
// along the slice axis are then only approximate, and the user is told.
#pragma once

#include "ptree.h"

#include <string>
#include <vector>

// "" when every neighbouring pair of images (in series order) lies the usual
// spacing apart, within a tenth of it, along the slice axis (z, else x or y,
// whichever changes most from the first image to the last); the usual
// spacing is the median of the pairs'. Otherwise the warning for the first
// pair that does not, e.g. "warning: slice spacing varies in series 3
// (1.5 mm expected, 3.0 mm between z = 12.0 and z = 15.0); distances along z
// are approximate". Images without positions are not checked.
std::string unevenSpacingWarning(const std::vector<pnt>& images);
