// Winsock start-up agreement and the bounded socket helpers of the client
// library's Win32 layer, on real loopback sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win32/win_sync.h"
#include "platform/win32/winsock.h"

namespace {

// Checks version agreement and start counting first, then connects, waits, sends and receives on
// real sockets. Host version, not-ready flag and start count outlast a single test, so each test
// that changes them puts them back. The socket tests bound every connect and wait: success has to
// come within the limit, and a time-out must not end early.
struct VersionCase {
  // MAKEWORD puts the major number in the low byte, so raw words do not sort by version: 1.1 is
  // 0x0101 and 2.0 is 0x0002, yet 1.1 is the lower version.
  WORD host;
  WORD requested;
  int result;
  WORD granted;
};

TEST(Win32Winsock, StartupGrantsTheLowerOfRequestAndHostVersion) {
  const VersionCase cases[] = {
      {MAKEWORD(2, 0), MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
      {MAKEWORD(2, 0), MAKEWORD(2, 2), 0, MAKEWORD(2, 0)},
      {MAKEWORD(2, 0), MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(1, 1), MAKEWORD(2, 0), 0, MAKEWORD(1, 1)},  // the caller must refuse this
      {MAKEWORD(2, 2), MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},
      {MAKEWORD(2, 0), MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const auto &c : cases) {
    Winsock_SetHostVersion(c.host);
    int before = Winsock_StartCount();
    WSADATA d{};
    ASSERT_EQ(WSAStartup(c.requested, &d), c.result) << std::hex << c.host << " " << c.requested;
    if (c.result == 0) {
      // With a 2.0 host, a request for 2.2 is granted 2.0 and one for 1.1 is granted 1.1.
      EXPECT_EQ(d.wVersion, c.granted);
      // The host's own version is reported here even when a lower one was granted.
      EXPECT_EQ(d.wHighVersion, c.host);
      EXPECT_EQ(Winsock_StartCount(), before + 1);
      EXPECT_EQ(WSACleanup(), 0);
    }
    // Holds for both outcomes: a granted start was undone by its cleanup, and a refused one must
    // not have counted.
    EXPECT_EQ(Winsock_StartCount(), before);
  }
  Winsock_SetHostVersion(MAKEWORD(2, 0));
}

TEST(Win32Winsock, NotReadyHostAndUnbalancedCleanupAreErrors) {
  Winsock_SetNotReady(true);
  WSADATA d{};
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 0), &d), WSASYSNOTREADY);
  // Cleared at once, so later starts work again. The loop below then uses up any start still
  // counted, which makes the next cleanup one too many.
  Winsock_SetNotReady(false);
  while (Winsock_StartCount() > 0) ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// A loopback listener on a free port.
struct Listener {
  SOCKET s = INVALID_SOCKET;
  uint16_t port = 0;
  // On a failed bind or listen the port stays 0, which the tests check before they connect.
  explicit Listener(int backlog) {
    s = Sock_OpenTcp();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, backlog) != 0) return;
    socklen_t len = sizeof a;
    // The bind asked for port 0, so the system chose one; this reads it back, and the port is kept
    // in host byte order.
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { closesocket(s); }
};

// In network byte order, so it can go straight into sin_addr.
const uint32_t kLoopback = Sock_ParseIPv4("127.0.0.1");

TEST(Win32Winsock, ConnectSucceedsToAListenerAndFailsQuicklyWhereNothingListens) {
  Listener l(4);
  ASSERT_NE(l.port, 0);
  SOCKET c = Sock_OpenTcp();
  // Nobody calls accept: the connection completes in the listener's queue.
  EXPECT_EQ(Sock_ConnectTimeout(c, kLoopback, l.port, 2000), 0);
  EXPECT_EQ(Sock_WaitWritable(c, 1000), 1);
  closesocket(c);

  // A port bound without listening refuses: a failed connect is never "writable".
  SOCKET b = Sock_OpenTcp();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = kLoopback;
  // Holding the port without listening keeps other programs from listening there, so the refusal
  // is certain.
  ASSERT_EQ(bind(b, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(b, reinterpret_cast<sockaddr *>(&a), &len);
  // The connect may wait ten minutes: only the refusal ends it.
  SOCKET r = Sock_OpenTcp();
  EXPECT_EQ(Sock_ConnectTimeout(r, kLoopback, ntohs(a.sin_port), 600000), -1);
  closesocket(r);
  closesocket(b);
}

TEST(Win32Winsock, ConnectToAPortThatDoesNotAcceptEndsAtTheTimeOut) {
  // The smallest backlog, so that few connects fill the queue.
  Listener l(0);
  ASSERT_NE(l.port, 0);
  // Fill the listener's queue (never accepted) until connects stop completing.
  std::vector<SOCKET> held;
  bool full = false;
  for (int i = 0; i < 16 && !full; i++) {
    SOCKET c = Sock_OpenTcp();
    full = Sock_ConnectTimeout(c, kLoopback, l.port, 200) != 0;
    // The sockets stay open, the failed one too, so that the queue remains full for the timed
    // connect below.
    held.push_back(c);
  }
  ASSERT_TRUE(full) << "the loopback listener kept accepting";
  SOCKET c = Sock_OpenTcp();
  DWORD t0 = GetTickCount();
  EXPECT_EQ(Sock_ConnectTimeout(c, kLoopback, l.port, 300), -1);
  // 290 leaves 10 ms of slack below the 300 ms asked for.
  EXPECT_GE(GetTickCount() - t0, 290u) << "it waited its time-out (a busy machine only makes it longer)";
  closesocket(c);
  for (SOCKET h : held) closesocket(h);
}

TEST(Win32Winsock, WaitsSeeDataEndAndTimeOut) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The waits answer 1 for ready, 0 for a time-out and -1 for an error, such as the bad descriptor
  // at the end.
  EXPECT_EQ(Sock_WaitReadable(sv[0], 10), 0);
  EXPECT_EQ(Sock_WaitWritable(sv[1], 10), 1);
  ASSERT_EQ(Sock_Send(sv[1], "abc", 3), 3);
  EXPECT_EQ(Sock_WaitReadable(sv[0], 1000), 1);
  char buf[8];
  EXPECT_EQ(Sock_Recv(sv[0], buf, sizeof buf), 3);
  closesocket(sv[1]);
  EXPECT_EQ(Sock_WaitReadable(sv[0], 1000), 1);  // the end is readable
  // Zero bytes mean that the peer closed, unlike the 3 bytes read above.
  EXPECT_EQ(Sock_Recv(sv[0], buf, sizeof buf), 0);
  // Sending to a closed peer fails with EPIPE instead of killing the process.
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  closesocket(sp[0]);
  EXPECT_EQ(Sock_Send(sp[1], "x", 1), -1);
  // Checked before the next closesocket, which could change errno.
  EXPECT_EQ(errno, EPIPE);
  closesocket(sp[1]);
  closesocket(sv[0]);
  EXPECT_EQ(Sock_WaitReadable(-1, 0), -1);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
}

TEST(Win32Winsock, DottedTextParsesOrGivesZero) {
  EXPECT_EQ(Sock_ParseIPv4("127.0.0.1"), htonl(INADDR_LOOPBACK));
  // 300 does not fit in an octet, whose limit is 255.
  EXPECT_EQ(Sock_ParseIPv4("192.168.1.300"), 0u);
  // A host name is not looked up; it gives zero like other bad text.
  EXPECT_EQ(Sock_ParseIPv4("host.example"), 0u);
  EXPECT_EQ(Sock_ParseIPv4(nullptr), 0u);
}

}  // namespace
