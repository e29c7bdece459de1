// TCP byte stream over POSIX sockets.
#include "usock.h"

#include "trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Repeats step(done) until n bytes have moved. Returns n, or -1 as soon as a
// call moves 0 bytes (the peer closed) or fails; interrupted calls are retried.
template <class Step> int moveAll(int n, Step step) {
  if (n < 0)
    return -1;
  int done = 0;
  while (done < n) {
    const ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR)
      continue;
    if (moved <= 0)
      return -1;
    done += static_cast<int>(moved);
  }
  return n;
}

int sendAll(int sock, const char* data, int n) {
  // MSG_NOSIGNAL: a dead peer gives EPIPE instead of killing the process.
  return moveAll(n, [&](int done) { return ::send(sock, data + done, n - done, MSG_NOSIGNAL); });
}

int recvAll(int sock, char* data, int n) {
  return moveAll(n, [&](int done) { return ::recv(sock, data + done, n - done, 0); });
}

// Sends a little-endian u32 length and then the bytes; stops when the
// connection fails.
void sendFramed(int sock, const char* data, uint32_t length) {
  const char head[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                        static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
  if (sendAll(sock, head, 4) == 4)
    sendAll(sock, data, static_cast<int>(length));
}

void closeSocket(int& sock) {
  if (sock >= 0)
    ::close(sock);
  sock = INVALID_SOCKET;
}

// The IPv4 address of host in network order; false (after the message) when
// the name cannot be looked up.
bool resolve(const char* host, in_addr& address) {
  if (!host) {
    address.s_addr = htonl(INADDR_LOOPBACK);
    return true;
  }
  if (inet_pton(AF_INET, host, &address) == 1)
    return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    std::fprintf(stderr, "!phostent error\n");
    return false;
  }
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  std::printf("Your Server is %s %d.%d.%d.%d\n", found->ai_canonname ? found->ai_canonname : host,
              b[0], b[1], b[2], b[3]);
  freeaddrinfo(found);
  return true;
}

} // namespace

USock::USock(SOCKET s) : m_Sock(s), isOpen(s >= 0) { TRACE(m_Sock); }

USock::USock(int port) {
  m_Sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_Sock < 0)
    throw "socket error";
  // Lets a restarted server take its port while old connections linger.
  const int on = 1;
  setsockopt(m_Sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(m_Sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    TRACE("bind error");
    closeSocket(m_Sock);
    throw "bind error";
  }
  if (::listen(m_Sock, 1) != 0) {
    TRACE("listen error");
    closeSocket(m_Sock);
    throw "listen error";
  }
  isOpen = true;
}

USock::USock(const char* host, int port) {
  in_addr address{};
  if (!resolve(host, address))
    return;
  m_Sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr = address;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  const int res =
      m_Sock < 0 ? -1
                 : ::connect(m_Sock, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  TRACE(res);
  if (res == 0) {
    isOpen = true;
    return;
  }
  closeSocket(m_Sock);
  std::fprintf(stderr, "Connect Error\n");
}

USock::~USock() {
  TRACE("go close socket");
  TRACE(m_Sock);
  closeSocket(m_Sock);
}

SOCKET USock::accept() {
  sockaddr_in peer{};
  int s;
  do {
    socklen_t length = sizeof peer; // 16 bytes
    s = ::accept(m_Sock, reinterpret_cast<sockaddr*>(&peer), &length);
  } while (s < 0 && errno == EINTR);
  TRACE("accept income");
  return static_cast<SOCKET>(s); // INVALID_SOCKET when accept failed
}

void USock::write(const char* data, int n) {
  if (!isOpen || sendAll(m_Sock, data, n) < 0)
    throw "write error";
}

void USock::read(char* data, int n) {
  if (!isOpen || recvAll(m_Sock, data, n) < 0)
    throw "read error";
}

int USock::readExact(char* buf, int n) { return isOpen ? recvAll(m_Sock, buf, n) : 0; }

int USock::writeExact(const char* data, int n) { return isOpen ? sendAll(m_Sock, data, n) : 0; }

void USock::writeWide(const char16_t* data, int n) {
  if (!isOpen || n < 0 || n > INT32_MAX / 2)
    return;
  sendFramed(m_Sock, reinterpret_cast<const char*>(data), static_cast<uint32_t>(2 * n));
}

void USock::writeString(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  if (!isOpen || length == 0 || length >= 255)
    return;
  sendFramed(m_Sock, text, static_cast<uint32_t>(length + 1));
}
