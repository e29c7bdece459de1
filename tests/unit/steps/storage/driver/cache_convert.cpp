// Test driver of the conversion mode: cache_convert <dicom dir> <cache file>
// [entry] runs ImageStorage::dicomRead with an output path (series `entry`,
// default 1), which ends the process.
#include "image_storage.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: cache_convert <dicom dir> <cache file> [entry]\n";
    return 2;
  }
  ImageStorage storage;
  if (argc == 4)
    storage.entry = std::atoi(argv[3]);
  try {
    storage.dicomRead(argv[1], argv[2], 0);
  } catch (const char* text) {
    std::cerr << "dicomRead returned with: " << text << "\n";
  }
  return 3; // dicomRead with an output path must never return
}
