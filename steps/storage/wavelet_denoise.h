// Wavelet shrinkage of one image plane on the processor: an undecimated
// (a trous) transform with the separable [1 2 1] / 4 kernel, whose detail
// planes are shrunk against per-brightness-band noise thresholds and summed
// back onto the last smoothed plane.
//
// The planes are float, row-major, in signed pixel units (the band limits and
// the noise cutoffs are absolute values in those units). planes[0] holds the
// input and receives the result; planes[1] and planes[2] are work planes and
// are overwritten. Each plane holds width x height floats.
#pragma once

// The cutoff below which a detail counts toward the noise estimate of level
// `level` (0-based): 0.0625156 at level 0, 0.0212948 at level 1, ...
float waveletNoiseCutoff(int level);

// Denoises planes[0] in place with `levels` levels: a detail below the
// threshold of its band (`noise` times the band's noise estimate) is scaled by
// `low`, a larger one is moved toward zero by (1 - low) times the threshold.
// With low 1 the result equals the input (up to float rounding). Samples
// outside the plane are mirrored without repeating the edge sample, also when
// the dilation of a level exceeds the plane, so any level count is defined;
// levels below 1 leave the plane unchanged, and levels above
// kMaxWaveletLevels count as that many. Allocates one work buffer (16
// columns) per call.
constexpr int kMaxWaveletLevels = 24;
void waveletDenoise(float* planes[3], int width, int height, float noise, double low, int levels);
