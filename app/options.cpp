// The option table of the program and the guard around its main road.
#include "options.h"

#include "option_reader.h"

#include <exception>
#include <iostream>

std::string optIn;
std::string optOut;
bool optReject = true;
bool optMergeAcc = false;
bool optDicomLog = false;
bool optProcessOnInit = false;
int optDicomEntry = 1;
int optStartLevel = -450;
int optMinMeshSize = 150;
bool optColorSetDebug = false;
int optBorderWidth = 25;

bool readCommandLine(int argc, const char* const* argv, std::ostream& err) {
  OptionReader reader(argc, argv);
  reader.get("-in", &optIn, " Input File         ", "");
  reader.get("-out", &optOut, " output File name  ", "");
  reader.get("-r", &optReject, "reject no axial", true);
  reader.get("-a", &optMergeAcc, "mergeAcc", false);
  reader.get("-v", &optDicomLog, "Dicom log", false);
  reader.get("-p", &optProcessOnInit, "Process on init", false);
  reader.get("-e", &optDicomEntry, "dicom entry", 1);
  reader.get("-l", &optStartLevel, "start Level", -450);
  reader.get("-m", &optMinMeshSize, "minMeshSize ", 150);
  reader.get("-c", &optColorSetDebug, "Color Set Debug", false);
  reader.get("-b", &optBorderWidth, "border width pixels", 25);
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
