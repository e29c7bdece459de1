// USock: a BIO over a TCP connection, with a server form that listens and
// accepts and a client form that connects. Nothing in the viewer opens one.
//
// read() and write() move exactly n bytes or throw "read error" / "write
// error": also when the stream is not open, when the peer has closed the
// connection, and for a negative n (n = 0 returns at once). A dead peer never
// raises SIGPIPE. The framing operations never throw: readExact/writeExact
// return n, -1 when the connection ends or fails, 0 when the stream is not
// open; writeWide/writeString send a little-endian u32 length and then the
// bytes, and stop silently when the connection fails.
#pragma once

#include "bio.h"

// A socket descriptor. Its own type keeps the constructor that wraps a socket
// apart from the server constructor that takes a port.
enum SOCKET : int { INVALID_SOCKET = -1 };

class USock : public BIO {
public:
  // Wraps a connected socket, e.g. one returned by accept().
  explicit USock(SOCKET s);
  // Server: listens on every local address at port (backlog 1). Throws
  // "bind error" or "listen error".
  explicit USock(int port);
  // Client: connects to host (null for this machine; a dotted address is used
  // as it is, any other name is looked up) at port. On failure prints
  // "Connect Error" on standard error and stays closed.
  USock(const char* host, int port);
  ~USock() override;
  USock(const USock&) = delete;
  USock& operator=(const USock&) = delete;

  // Server: waits for one connection and returns its socket.
  SOCKET accept();

  void write(const char* data, int n) override;
  void read(char* data, int n) override;

  int readExact(char* buf, int n);
  int writeExact(const char* data, int n);
  // n 16-bit units, sent as 2n bytes after the length 2n.
  void writeWide(const char16_t* data, int n);
  // Sends the length (characters + 1), the text and its NUL; a null or empty
  // text, or one of 255 characters or more, sends nothing.
  void writeString(const char* text);

private:
  int m_Sock = INVALID_SOCKET;
  bool isOpen = false;
};
