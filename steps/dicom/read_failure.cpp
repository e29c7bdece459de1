// Reasons for failed volume reads.
#include "read_failure.h"

#include "pseudo_file_system.h"
#include "ptree.h"

#include <exception>
#include <new>
#include <optional>

namespace {

// The key of the tree's lookup texts "[key] not found" and "[key] already
// found" (the empty key too), or nothing for any other text.
std::optional<std::string> lookupKey(const std::string& thrown, const char* suffix) {
  const std::string tail = std::string("] ") + suffix;
  if (thrown.size() < tail.size() + 1 || thrown.front() != '[' ||
      thrown.compare(thrown.size() - tail.size(), tail.size(), tail) != 0)
    return std::nullopt;
  return thrown.substr(1, thrown.size() - tail.size() - 1);
}

// The DICOM attribute behind a key that the volume header takes from a
// series' first image, or nullptr for any other key.
const char* firstImageAttribute(const std::string& key) {
  if (key == "PixelSpacing_mm")
    return "Pixel Spacing (0028,0030)";
  if (key == "imageW")
    return "Columns (0028,0011)";
  if (key == "imageH")
    return "Rows (0028,0010)";
  return nullptr;
}

} // namespace

std::string dicomFailureReason(const std::string& directory, const std::string& thrown, bool reject,
                               int entry) {
  const std::string key = lookupKey(thrown, "not found").value_or("");
  if (key == "pathArray")
    return "no DICOM files in " + directory +
           (onPseudoFileSystem(directory.c_str())
                ? " (pseudo file systems such as /proc and /sys are not scanned)"
                : "");
  if (thrown == "No DICOM files Error")
    return "no DICOM files in " + directory;
  if (key == "seriesArray")
    return "no DICOM files in " + directory +
           (reject ? " that -r 1 accepts (square axial slices with a position; -r 0 reads others)"
                   : "");
  if (const char* attribute = firstImageAttribute(key))
    return "the first image of the series read from " + directory + " has no " + attribute +
           ", so the series cannot form a volume";
  // Series count from 1 and an entry past the last reads the last: no series
  // is read for an entry below 1, or when strict mode dropped every series.
  if (thrown == "No images Error")
    return "no series " + std::to_string(entry) + " in " + directory +
           (reject && entry >= 1 ? " (-r 1 drops series of one image)" : "");
  if (thrown.find(directory) != std::string::npos)
    return thrown;
  return directory + ": " + thrown;
}

std::string cacheFailureReason(const std::string& thrown) {
  if (thrown == "read error")
    return "it is cut short (read error)";
  if (thrown == "Read Error")
    return "a record is damaged or cut short (Read Error)";
  if (thrown == "No images Error")
    return "it holds no images";
  if (thrown == "Image Header Error")
    return "its header does not describe a volume (Image Header Error)";
  if (thrown == "Image Data Error")
    return "an image does not fit its header (Image Data Error)";
  if (const auto missing = lookupKey(thrown, "not found"))
    return "a record lacks \"" + *missing + "\"";
  if (const auto twice = lookupKey(thrown, "already found"))
    return "a record lists \"" + *twice + "\" twice";
  return thrown;
}

std::string skippedFileLine(const std::string& path, const std::string& reason) {
  return path + ": skipped (" + reason + ")\n";
}

const char* const kNotEnoughMemoryToRead = "not enough memory to read it";

std::string fileFailureReason() {
  return isMemoryFailure() ? kNotEnoughMemoryToRead : currentExceptionText();
}

bool isMemoryFailure() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const char* text) {
    return text == kOutOfMemory;
  } catch (...) {
    return false;
  }
}

std::string currentExceptionText() {
  try {
    throw;
  } catch (const char* text) {
    return text ? text : "";
  } catch (int value) {
    return std::to_string(value);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}
