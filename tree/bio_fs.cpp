// File byte stream.
#include "bio_fs.h"

#include "regular_file.h"

#include <filesystem>
#include <system_error>

BIOfs::BIOfs(const std::string& path, Mode mode) : writeMode(mode == Write) {
  if (writeMode) {
    out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    return;
  }
  // Opening a named pipe blocks until a writer comes, and a device may never
  // end: only a regular file is opened, anything else reads like a missing one.
  if (!isRegularFile(path.c_str()))
    return;
  in.open(path, std::ios::binary | std::ios::in);
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (in.is_open() && !ec)
    size = static_cast<int64_t>(bytes);
}

BIOfs::~BIOfs() {
  // Errors cannot be reported from here; writers call close() first.
  if (writeMode)
    out.close();
  else
    in.close();
}

void BIOfs::write(const char* data, int n) {
  if (!writeMode || closed || !out.is_open() || !out.good() || n < 0)
    throw "write error";
  out.write(data, n);
  if (!out.good())
    throw "write error";
}

void BIOfs::read(char* data, int n) {
  if (writeMode || closed || n < 0)
    throw "read error";
  if (n == 0)
    return;
  in.read(data, n);
  consumed += in.gcount();
  if (in.gcount() != n)
    throw "read error";
}

int64_t BIOfs::bytesLeft() const {
  if (writeMode || closed || size < 0)
    return -1;
  return consumed < size ? size - consumed : 0;
}

void BIOfs::close() {
  if (closed)
    return;
  closed = true;
  if (!writeMode) {
    in.close();
    return;
  }
  const bool opened = out.is_open();
  out.close(); // flushes; sets failbit when the flush or the close fails
  if (!opened || out.fail())
    throw "write error";
}
