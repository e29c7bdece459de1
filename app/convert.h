// Conversion mode: -in a DICOM directory, -out a volume cache file.
#pragma once

// Runs when -out is on the command line (even empty), before any X or GL
// call, so it needs no display. The input is tried as a mesh file and as a
// volume cache file first, as at every start, and must turn out to be a DICOM
// directory; the output must be a regular file or not exist yet. Writes the
// cache and ends the process with status 0, or prints "Conversion of IN into
// OUT failed: <reason>" on standard error and ends it with status 1.
[[noreturn]] void convertInput();
