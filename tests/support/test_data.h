// The sample data the tests read, all of it in the repository: the real DICOM
// and mesh files under tests/data (their sources and licences in
// tests/data/README.md) and the JPEG lossless head CT in data/sample_ct. Every
// path is checked as it is asked for: a test whose data is missing fails with
// the path it looked for, before it reads anything, and never skips.
// ISOSLAB_TEST_DATA (the tests/data folder) comes from the build: tests and
// benchmarks define it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// `path` itself, when a file or folder is there. Otherwise it throws, and
// GoogleTest fails the test with the text, which names the path. Call it
// before capturing the console: a failure printed into a capture is lost.
inline std::string requiredTestData(const std::string& path) {
  if (!std::filesystem::exists(path))
    throw std::runtime_error("missing test data: " + path + " (see tests/data/README.md)");
  return path;
}

// A file or folder below tests/data.
inline std::string testData(const std::string& relative) {
  return requiredTestData(std::string(ISOSLAB_TEST_DATA) + "/" + relative);
}

// Below tests/data/dicom; "" gives the folder itself, with a final '/'.
inline std::string sampleDicom(const std::string& relative) {
  return testData("dicom/" + relative);
}

// Below tests/data/mesh.
inline std::string sampleMesh(const std::string& relative) { return testData("mesh/" + relative); }

// The head CT of tests/data/dicom/ct_head re-encoded as JPEG lossless (series
// 102, the same pixels), which scripts/run.sh opens too.
inline std::string sampleCtJpegLossless() {
  const std::filesystem::path folder =
      std::filesystem::path(ISOSLAB_TEST_DATA) / "../../data/sample_ct";
  return requiredTestData(folder.lexically_normal().string());
}

// Every regular file below `folder`, in name order.
inline std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(requiredTestData(folder)))
    if (entry.is_regular_file())
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Every sample DICOM folder's files: tests/data/dicom and data/sample_ct,
// with the text files among them (READMEs, licences).
inline std::vector<std::string> sampleDicomFiles() {
  std::vector<std::string> files = filesBelow(sampleDicom(""));
  const std::vector<std::string> jpeg = filesBelow(sampleCtJpegLossless());
  files.insert(files.end(), jpeg.begin(), jpeg.end());
  return files;
}
