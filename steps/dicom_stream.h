// DCMTK reads our DICOM files from a descriptor we opened and checked
// (RegularFile), never by name: DcmFileFormat::loadFile opens the name again,
// and so does every later load of a value it left on disk (the pixel data),
// so a file swapped for a named pipe in between would block the read for
// ever. Here the stream of the read and of every later value load is the one
// descriptor, read with pread (each stream keeps its own position, the
// descriptor none), and never beyond the size the file had when it was
// opened.
#pragma once

#include "regular_file.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <memory>

// Reads `file` into `format` as DcmFileFormat::loadFile(name, EXS_Unknown,
// EGL_noChange, maxReadLength, ERM_autoDetect) would read the file of that
// name: transfer syntax detected, a bare data set without file meta accepted,
// values longer than maxReadLength left in the file (they load through the
// same descriptor, which `format` keeps open until it no longer needs it).
OFCondition readDicom(DcmFileFormat& format, const std::shared_ptr<const RegularFile>& file,
                      Uint32 maxReadLength);
