// USock on the loopback interface: exact transfers, framing as seen by an
// independent peer, closed and dead peers, and connect and bind failures.
#include "scratch.h"
#include "usock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A port no one listens on right now: the one the system gives for port 0.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw "no free port";
  close(s);
  return ntohs(a.sin_port);
}

// A server, a client connected to it and the server's end of that connection.
struct Loopback {
  const int port = freePort();
  USock server{port};
  std::unique_ptr<USock> client = std::make_unique<USock>("127.0.0.1", port);
  std::unique_ptr<USock> peer = std::make_unique<USock>(server.accept());
};

TEST(USock, MovesOneMebibyteWrittenInOneCall) {
  Loopback link;
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<char>(i * 13 + i / 4093);
  // The socket buffers hold less than 1 MiB, so the writer needs a reader
  // running at the same time.
  auto writer =
      std::async(std::launch::async, [&] { link.client->write(sent.data(), int(sent.size())); });
  std::string got(sent.size(), '\0');
  link.peer->read(&got[0], int(got.size()));
  writer.get();
  EXPECT_EQ(got, sent);
}

TEST(USock, ZeroCountReturnsAtOnceNegativeCountThrows) {
  Loopback link;
  char c = 'x';
  link.client->write(&c, 0);
  link.peer->read(&c, 0); // would block if it waited for a byte
  EXPECT_EQ(thrownText([&] { link.client->write(&c, -1); }), "write error");
  EXPECT_EQ(thrownText([&] { link.peer->read(&c, -1); }), "read error");
}

TEST(USock, PeerClosingMidReadThrowsAfterStoringWhatArrived) {
  Loopback link;
  link.peer->write("hello", 5);
  link.peer.reset();
  char got[10] = {};
  EXPECT_EQ(thrownText([&] { link.client->read(got, 10); }), "read error");
  EXPECT_EQ(std::string(got, 5), "hello");
}

// Without MSG_NOSIGNAL the first write after the reset would kill the test
// process with SIGPIPE.
TEST(USock, WritingToADeadPeerThrowsWithoutSignal) {
  Loopback link;
  link.peer.reset();
  const std::string block(65536, 'b');
  std::string thrown;
  for (int i = 0; i < 100 && thrown.empty(); ++i)
    thrown = thrownText([&] { link.client->write(block.data(), int(block.size())); });
  EXPECT_EQ(thrown, "write error");
}

TEST(USock, ExactTransfersReturnTheCountOrMinusOne) {
  Loopback link;
  EXPECT_EQ(link.client->writeExact("abcd", 4), 4);
  char got[4];
  EXPECT_EQ(link.peer->readExact(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "abcd");
  link.client.reset();
  EXPECT_EQ(link.peer->readExact(got, 4), -1);
}

// Framing on a dead connection must end, whatever the send calls report.
TEST(USock, FramingStopsOnADeadConnection) {
  Loopback link;
  link.peer.reset();
  const std::u16string units(1 << 20, u'w');
  const std::string text(200, 't');
  for (int i = 0; i < 20; ++i) {
    link.client->writeWide(units.data(), int(units.size()));
    link.client->writeString(text.c_str());
  }
  EXPECT_EQ(link.client->writeExact(text.data(), int(text.size())), -1);
}

// An independent peer (Python's socket module) connects to our server and
// prints, in hex, everything it receives until the connection closes.
TEST(USock, FramingAsSeenByAnIndependentPeer) {
  const int port = freePort();
  USock server(port);
  auto received = std::async(std::launch::async, [port] {
    return shellOutput("python3 -c 'import socket,sys\n"
                       "s = socket.create_connection((\"127.0.0.1\", " +
                       std::to_string(port) +
                       "))\n"
                       "data = b\"\"\n"
                       "while True:\n"
                       "    chunk = s.recv(65536)\n"
                       "    if not chunk: break\n"
                       "    data += chunk\n"
                       "print(data.hex())'");
  });
  {
    USock peer(server.accept());
    const std::string longest(254, 'a');
    peer.writeString(longest.c_str());
    peer.writeString(std::string(255, 'x').c_str()); // too long: nothing
    peer.writeString("");
    peer.writeString(nullptr);
    const char16_t units[] = {0x0102, 0x0304, 0x0506};
    peer.writeWide(units, 3);
    peer.writeWide(units, 0);
  }
  std::string expected = "ff000000";
  for (int i = 0; i < 254; ++i)
    expected += "61";
  expected += "00";
  expected += "06000000"
              "020104030605"; // the units in this machine's (little-endian) order
  expected += "00000000\n";
  EXPECT_EQ(received.get(), expected);
}

TEST(USock, ConnectingToAClosedPortLeavesTheStreamClosed) {
  const int port = freePort();
  CaptureStdout();
  CaptureStderr();
  USock client("127.0.0.1", port);
  EXPECT_EQ(GetCapturedStderr(), "Connect Error\n");
  EXPECT_EQ(GetCapturedStdout(), "             -1 res\n");
  char c = 'x';
  EXPECT_EQ(thrownText([&] { client.read(&c, 1); }), "read error");
  EXPECT_EQ(thrownText([&] { client.write(&c, 1); }), "write error");
  EXPECT_EQ(client.readExact(&c, 1), 0);
  EXPECT_EQ(client.writeExact(&c, 1), 0);
  client.writeString("nothing to send");
}

TEST(USock, ClientLooksUpNamesThatAreNotDottedAddresses) {
  const int port = freePort();
  USock server(port);
  CaptureStdout();
  USock client("localhost", port);
  EXPECT_TRUE(std::regex_search(GetCapturedStdout(),
                                std::regex("^Your Server is \\S+ 127\\.0\\.0\\.1\n +0 res\n$")));
  USock peer(server.accept());
  client.write("ok", 2);
  char got[2];
  peer.read(got, 2);
  EXPECT_EQ(std::string(got, 2), "ok");
}

TEST(USock, NameThatCannotBeLookedUpLeavesTheStreamClosed) {
  CaptureStderr();
  USock client("no-such-host.invalid", 1);
  EXPECT_EQ(GetCapturedStderr(), "!phostent error\n");
  char c;
  EXPECT_EQ(thrownText([&] { client.read(&c, 1); }), "read error");
}

TEST(USock, TracesWrapAcceptAndClose) {
  const int port = freePort();
  USock server(port);
  USock client(nullptr, port); // null host: this machine
  CaptureStdout();
  std::string wrapped;
  {
    const SOCKET s = server.accept();
    wrapped = std::to_string(s);
    USock peer(s);
  }
  const std::string column = std::string(15 - wrapped.size(), ' ') + wrapped;
  EXPECT_EQ(GetCapturedStdout(), "  accept income \"accept income\"\n" + column +
                                     " m_Sock\n"
                                     "go close socket \"go close socket\"\n" +
                                     column + " m_Sock\n");
}

// The descriptors this process has open.
int openDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return int(std::distance(begin(entries), end(entries)));
}

// The socket of a failed server is closed before the throw.
TEST(USock, PortInUseGivesBindError) {
  const int port = freePort();
  USock first(port);
  const int before = openDescriptors();
  for (int attempt = 0; attempt < 3; ++attempt) {
    CaptureStdout();
    EXPECT_EQ(thrownText([&] { USock second(port); }), "bind error");
    EXPECT_EQ(GetCapturedStdout(), "     bind error \"bind error\"\n");
  }
  EXPECT_EQ(openDescriptors(), before);
}

// The server side closing first leaves the port in TIME_WAIT; a new server
// can still take it.
TEST(USock, ServerRebindsItsPortAfterClosingAConnection) {
  int port;
  {
    Loopback link;
    port = link.port;
    link.peer.reset();
    char c;
    EXPECT_EQ(link.client->readExact(&c, 1), -1);
  }
  EXPECT_EQ(thrownText([&] { USock again(port); }), "");
}

} // namespace
