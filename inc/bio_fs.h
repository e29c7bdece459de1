// BIOfs: a BIO over one file, opened either for reading or for writing
// (binary; writing truncates).
//
// read() fills exactly n bytes or throws "read error" (a file that did not
// open fails on the first read; only regular files are opened for reading,
// so a pipe, a device or a directory fails there too, without blocking). write() throws "write
// error" when the file did not open or the stream has failed. Output is buffered, so a writer must
// call close(), which flushes and throws "write error" if any byte was lost;
// the destructor closes too but cannot report.
#pragma once

#include "bio.h"

#include <cstdint>
#include <fstream>
#include <string>

class BIOfs : public BIO {
public:
  enum Mode { Read, Write };

  BIOfs(const std::string& path, Mode mode);
  ~BIOfs() override;
  BIOfs(const BIOfs&) = delete;
  BIOfs& operator=(const BIOfs&) = delete;

  void write(const char* data, int n) override;
  void read(char* data, int n) override;
  // Read mode: the file's size minus the bytes consumed; -1 when the file did
  // not open, and in write mode.
  int64_t bytesLeft() const override;

  // Ends the transfer. In write mode, throws "write error" when the file did
  // not open, a write failed or the final flush fails. Later reads and writes
  // throw; a second close() does nothing.
  void close();

private:
  std::ifstream in;
  std::ofstream out;
  bool writeMode;
  bool closed = false;
  int64_t size = -1; // read mode: file size when known
  int64_t consumed = 0;
};
