// The option table of the program and the guard around its main road.
#include "options.h"

#include "option_reader.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>

std::string optIn;
std::string optOut;
bool optOutGiven = false;
bool optReject = true;
bool optMergeAcc = false;
bool optDicomLog = false;
bool optProcessOnInit = false;
int optDicomEntry = 1;
int optStartLevel = -450;
int optMinMeshSize = 150;
bool optColorSetDebug = false;
int optBorderWidth = 25;

namespace {

// The value token that follows `name` among the tokens not consumed yet; ""
// when there is none.
std::string pendingValue(const OptionReader& reader, const char* name) {
  const auto it = std::find(reader.args.begin(), reader.args.end(), name);
  return it == reader.args.end() || it + 1 == reader.args.end() ? std::string() : *(it + 1);
}

// An int option whose value must lie in [lo, hi]: a number outside is refused
// like a malformed value, and the option keeps its default.
void getInRange(OptionReader& reader, const char* name, int* out, const char* comment, int def,
                int lo, int hi) {
  const std::string token = pendingValue(reader, name);
  reader.get(name, out, comment, def);
  if (*out < lo || *out > hi) {
    reader.errors.insert(reader.errors.end(), {"\nRead argument error:", name, token, "\n"});
    *out = def;
  }
}

} // namespace

bool readCommandLine(int argc, const char* const* argv, std::ostream& err) {
  OptionReader reader(argc, argv);
  reader.get("-in", &optIn, " Input File         ", "");
  // -in has taken its value, so a "-out" still there is the option itself.
  optOutGiven = std::find(reader.args.begin(), reader.args.end(), "-out") != reader.args.end();
  reader.get("-out", &optOut, " output File name  ", "");
  reader.get("-r", &optReject, "reject no axial", true);
  reader.get("-a", &optMergeAcc, "mergeAcc", false);
  reader.get("-v", &optDicomLog, "Dicom log", false);
  reader.get("-p", &optProcessOnInit, "Process on init", false);
  reader.get("-e", &optDicomEntry, "dicom entry", 1);
  getInRange(reader, "-l", &optStartLevel, "start Level", -450, -32768, 32767);
  getInRange(reader, "-m", &optMinMeshSize, "minMeshSize ", 150, 0, INT_MAX);
  reader.get("-c", &optColorSetDebug, "Color Set Debug", false);
  getInRange(reader, "-b", &optBorderWidth, "border width pixels", 25, 0, 1000);
  if (!reader.failed())
    return true;
  reader.printUsage(err);
  return false;
}

namespace {
int reportCaught(const char* text) {
  std::cout << "\n catch \n" << (text ? text : "") << std::flush;
  return kExitFailure;
}
} // namespace

int runCatching(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const char* text) {
    return reportCaught(text);
  } catch (const std::exception& e) {
    return reportCaught(e.what());
  }
}
