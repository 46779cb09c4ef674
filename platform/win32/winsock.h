// The Winsock services the client library is written against, on POSIX
// sockets: start-up and clean-up with the version agreement, closesocket,
// non-blocking mode, and bounded waits (connect with a time-out, readable,
// writable) that see a socket the way Winsock's select does: a connect
// that failed is never "writable". Any thread; waits use poll, so a
// descriptor of any number is fine. Never raises SIGPIPE (Sock_Send).
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_types.h"

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr WORD MAKEWORD(uint8_t low, uint8_t high) { return (WORD)(low | (high << 8)); }
constexpr uint8_t LOBYTE(WORD w) { return (uint8_t)(w & 0xFF); }
constexpr uint8_t HIBYTE(WORD w) { return (uint8_t)(w >> 8); }

// Error codes of WSAStartup / WSACleanup / WSAGetLastError.
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSANOTINITIALISED = 10093;

// What the start-up reports (the fields the library reads).
struct WSADATA {
  WORD wVersion;       // version granted: low byte major, high byte minor
  WORD wHighVersion;   // highest version the host offers
  char szDescription[32];
  char szSystemStatus[32];
};

// Grants min(requested, host version) and counts the start-up; 0 success,
// WSAVERNOTSUPPORTED when the request is below 1.0 (nothing counted).
// The host offers version 2.0.
[[nodiscard]] int WSAStartup(WORD requested, WSADATA *data);
// Undoes one start-up. 0, or SOCKET_ERROR when none is counted.
int WSACleanup();
// errno of the calling thread's last failed socket call.
int WSAGetLastError();
// Tests: the version the host offers from now on (MAKEWORD(2, 0) restores
// it), and a host whose network is not ready (WSAStartup gives WSASYSNOTREADY).
void Winsock_SetHostVersion(WORD version);
void Winsock_SetNotReady(bool not_ready);
// Start-ups counted and not yet undone.
int Winsock_StartCount();

int closesocket(SOCKET s);

// A TCP socket (SOCK_CLOEXEC), INVALID_SOCKET when the host refuses one.
[[nodiscard]] SOCKET Sock_OpenTcp();
// Non-blocking mode on or off (ioctlsocket FIONBIO). 0 / -1.
int Sock_SetNonBlocking(SOCKET s, bool on);
// IPv4 address from dotted text, network order; 0 when the text is not one.
uint32_t Sock_ParseIPv4(const char *text);

// Puts s into non-blocking mode, connects to the IPv4 address (network
// order) and port and waits up to timeout_ms for the connection.
// 0 connected; -1 refused, unreachable or not within the time-out.
[[nodiscard]] int Sock_ConnectTimeout(SOCKET s, uint32_t addr_net, uint16_t port,
                                      int timeout_ms);
// Waits for a connect in progress: 1 connected, 0 time-out, -1 failed.
[[nodiscard]] int Sock_WaitConnected(SOCKET s, int timeout_ms);
// Waits until s has data or an end (1), time-out (0), error (-1).
[[nodiscard]] int Sock_WaitReadable(SOCKET s, int timeout_ms);
// Waits until s takes more bytes (1), time-out (0), error (-1).
[[nodiscard]] int Sock_WaitWritable(SOCKET s, int timeout_ms);
// send without SIGPIPE: bytes sent, or -1 (errno set).
ssize_t Sock_Send(SOCKET s, const void *data, size_t len);
// recv: bytes received, 0 closed by the peer, -1 error (errno set).
ssize_t Sock_Recv(SOCKET s, void *buf, size_t len);
