// The stream the .x text reader reads a file through.
#include "x_file_stream.h"

#include "regular_file.h"

#include <streambuf>

namespace {

// The lexer takes one character at a time from the get area; a refill reads
// this many bytes at once.
constexpr size_t kBufferSize = 64 << 10;

class RegularFileBuffer : public std::streambuf {
public:
  explicit RegularFileBuffer(std::shared_ptr<const RegularFile> file)
      : file(std::move(file)), bytes(new char[kBufferSize]) {}

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    start += uint64_t(egptr() - eback());
    const size_t got = file->readAt(start, bytes.get(), kBufferSize);
    setg(bytes.get(), bytes.get(), bytes.get() + got);
    return got ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override {
    if (way == std::ios_base::cur)
      offset += off_type(start) + (gptr() - eback());
    else if (way == std::ios_base::end)
      offset += off_type(file->size());
    return seekpos(pos_type(offset), which);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    const off_type at = off_type(position);
    if (!(which & std::ios_base::in) || at < 0)
      return pos_type(off_type(-1));
    start = uint64_t(at);
    setg(bytes.get(), bytes.get(), bytes.get()); // refilled from there on the next read
    return position;
  }

private:
  const std::shared_ptr<const RegularFile> file;
  const std::unique_ptr<char[]> bytes;
  uint64_t start = 0; // the file offset of the get area's first byte
};

class RegularFileStream : public std::istream {
public:
  explicit RegularFileStream(std::shared_ptr<const RegularFile> file)
      : std::istream(nullptr), buffer(std::move(file)) {
    rdbuf(&buffer);
  }

private:
  RegularFileBuffer buffer;
};

} // namespace

std::unique_ptr<std::istream> xFileStream(std::shared_ptr<const RegularFile> file) {
  return std::make_unique<RegularFileStream>(std::move(file));
}
