// The images of a series that a volume takes: those of the size (imageW x
// imageH, as the scan read it) that most of its images have, ties going to
// the size of the earliest image in series order (InstanceNumber). A slice
// of another size (a scout, a file from elsewhere) is left out by name
// rather than ending the read, and before any of its pixels are read: a
// deflated one would be inflated in full for nothing. An image whose header
// gave no size is kept, so that its pixel read says what it lacks. What a
// series counts (the panel's list, strict mode's rule against series of one
// image, the volume header) is the images kept.
#pragma once

#include "ptree.h"

#include <cstddef>
#include <vector>

struct SeriesImages {
  std::vector<size_t> kept; // indices in series order
  struct Skipped {
    size_t index;
    int width, height;
  };
  std::vector<Skipped> skipped;
  int width = 0, height = 0; // the size kept
};

// The images of `images` (a series' image records, in series order) that the
// volume takes.
SeriesImages imagesOfTheCommonSize(cNameSpaceArray& images);
