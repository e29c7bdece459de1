// The stream the .x text reader reads a file through: the bytes of a
// RegularFile, opened once and never again by name, read with pread into a
// buffer of the stream's own. A file that is not open reads as empty. The
// stream seeks (the lexer goes back to the start after its encoding check).
#pragma once

#include <istream>
#include <memory>

class RegularFile;

std::unique_ptr<std::istream> xFileStream(std::shared_ptr<const RegularFile> file);
