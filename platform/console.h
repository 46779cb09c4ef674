// Board console: the control channel through which a person or a test
// drives the simulated board (keys, alarm inputs, video loss, USB sticks,
// disk capacity, clock, monitor pictures) and reads its event log.
// The server listens on the Unix socket <root>/board/console.sock; a client
// sends one command line and reads the reply up to a line "OK" or
// "ERR <reason>". tools/vigil-board is such a client.
// Subsystems register their commands at set-up, before Console_Start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Handler of one command: words[0] is the command name. Writes its reply
// text (may be empty, may hold several lines) into out; result 1 ok, 0 error
// (then out is the reason).
using ConsoleFn = int (*)(const std::vector<std::string> &words, std::string &out);

// Registers a command; result 1 ok, 0 table full. A second registration of
// the same name replaces the first.
int Console_Register(const char *name, const char *help, ConsoleFn fn);
// A number word of a command: decimal, 0x hex or 0 octal, no sign, at most
// max. Result 1 with *out set, 0 otherwise.
int Console_ParseNumber(const std::string &word, uint32_t max, uint32_t *out);
// The same for any unsigned 32-bit value.
int Console_ParseU32(const std::string &word, uint32_t *out);
// Runs one command line in-process; result 1 ok, 0 error.
int Console_Execute(const std::string &line, std::string &out);
// Starts / stops the socket server thread; result 1 ok, 0 failure.
[[nodiscard]] int Console_Start();
void Console_Stop();
// Path of the socket.
std::string Console_SocketPath();
// Client side: sends a line to the console of the current root and gets the
// reply (without the closing line); result 1 "OK", 0 "ERR" or no server. The
// wait for the reply is generous: a monitor picture of a busy board takes
// seconds to compose and code, and the reply is complete when it ends.
constexpr int CONSOLE_REPLY_WAIT_MS = 60000;
int Console_Send(const std::string &line, std::string &reply, int timeout_ms = CONSOLE_REPLY_WAIT_MS);
