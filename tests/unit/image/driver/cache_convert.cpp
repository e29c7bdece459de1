// Test driver of the conversion mode: cache_convert <dicom dir> <cache file>
// runs ImageStorage::dicomRead with an output path, which ends the process.
#include "image_storage.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cache_convert <dicom dir> <cache file>\n";
    return 2;
  }
  ImageStorage storage;
  try {
    storage.dicomRead(argv[1], argv[2], 0);
  } catch (const char* text) {
    std::cerr << "dicomRead returned with: " << text << "\n";
  }
  return 3; // dicomRead with an output path must never return
}
