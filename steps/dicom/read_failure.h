// What a user is told when a volume cannot be read: sentences naming the
// input and a reason to act on, made from the texts that the DICOM reader and
// the cache replay throw (those texts stay as they are for their callers).
#pragma once

#include <string>

// A failed read of the DICOM directory `directory`: "no DICOM files in DIR"
// when the scan found nothing usable (with a hint when strict mode refused
// some of the files, or when DIR lies on a pseudo file system, which is not
// scanned), the thrown text
// itself when it names a file, else "DIR: text". `entry` is the series asked for.
std::string dicomFailureReason(const std::string& directory, const std::string& thrown, bool reject,
                               int entry);

// Why a file is not a volume cache, from the text that ended its replay.
std::string cacheFailureReason(const std::string& thrown);

// The line on standard error for a file of a scanned directory that looks
// like DICOM but is skipped because it cannot be read: "PATH: skipped
// (REASON)" and a newline.
std::string skippedFileLine(const std::string& path, const std::string& reason);

// The reason a file is named with when its read ran out of memory.
extern const char* const kNotEnoughMemoryToRead; // "not enough memory to read it"

// Why the read of one file failed with the exception being handled:
// kNotEnoughMemoryToRead when memory ran out (isMemoryFailure), else its
// text. Call it only inside a handler.
std::string fileFailureReason();

// Whether the exception being handled says that memory ran out:
// std::bad_alloc, or the tree's kOutOfMemory text. Call it only inside a
// handler.
bool isMemoryFailure();

// The text of the exception being handled: a thrown text, the number of an
// int, a standard exception's what(), else "unknown error". Call it only
// inside a handler.
std::string currentExceptionText();
