// The program-wide option values and the command line that sets them.
#pragma once

#include <functional>
#include <ostream>
#include <string>

extern std::string optIn;     // -in: mesh file, volume cache file or DICOM directory
extern std::string optOut;    // -out: volume cache file to write from a DICOM directory
extern bool optOutGiven;      // -out was on the command line (even empty): conversion mode
extern bool optReject;        // -r: reject files and series that are not axial
extern bool optMergeAcc;      // -a: one series across acquisition numbers
extern bool optDicomLog;      // -v: DICOM reader log and window event log
extern bool optProcessOnInit; // -p: build meshes once the input is loaded
extern int optDicomEntry;     // -e: 1-based series to read from a directory
extern int optStartLevel;     // -l: display level after a volume load
extern int optMinMeshSize;    // -m: minimum triangle count of shown meshes
extern bool optColorSetDebug; // -c: show the colour editors of the panel
extern int optBorderWidth;    // -b: inset of the panel from the window edges

// Declares the eleven options and reads them from the command line. On a
// refused command line writes the usage report to `err` and returns false.
// Int options have sane ranges (-l -32768..32767, -m 0..2^31-1, -b 0..1000);
// a number outside is a read error. -e keeps every value: -1, 0 and numbers
// past the series count have their own meanings.
bool readCommandLine(int argc, const char* const* argv, std::ostream& err);

// Exit status of a refused command line, and of any other failure.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Runs `body`; a text or a standard exception thrown out of it is printed to
// standard output as "\n catch \n" and the text, and gives kExitFailure.
int runCatching(const std::function<void()>& body);
