// Board console server: a thread accepting one connection at a time on
// <root>/board/console.sock, one command line per request. Commands come
// from the registry that subsystems fill at set-up. Never blocks the
// recorder: handlers only set simulator state or read it.
#include "platform/console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/root.h"

namespace {

// A table entry keeps the name and help pointers as given, without copying the text, so strings
// passed to Console_Register must outlive the entry; literals do.
struct ConsoleCmd {
  const char *name;
  const char *help;
  ConsoleFn fn;
};

constexpr size_t kMaxCommands = 128;
constexpr size_t kMaxLine = 4096;
std::mutex g_console_mutex;               // guards the command table
ConsoleCmd g_commands[kMaxCommands];      // registered commands
size_t g_command_count = 0;
std::atomic<bool> g_console_stop{false};  // asks the server thread to end
// Holds -1 whenever no server is listening.
std::atomic<int> g_listen_fd{-1};
std::thread g_console_thread;

// Splits at whitespace, with a run of blanks counting as one gap. There is no quoting, so an
// argument can't contain a space.
std::vector<std::string> SplitWords(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream ss(line);
  std::string w;
  while (ss >> w) words.push_back(w);
  return words;
}

int CmdHelp(const std::vector<std::string> &, std::string &out) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  for (size_t i = 0; i < g_command_count; i++) {
    out += g_commands[i].name;
    out += "  ";
    out += g_commands[i].help;
    out += '\n';
  }
  return 1;
}

// "2026-01-01 08:00:00.250 +0800": a wall time in this process's zone,
// which in the recorder is the zone of the System section (its files are
// named in it).
std::string LocalTimeText(int64_t ms) {
  // Whole seconds go through the calendar and the remainder is printed as milliseconds:
  // 1767225600250 gives 1767225600 and ".250", which at +0800 reads 2026-01-01 08:00:00.250.
  const time_t t = (time_t)(ms / 1000);
  struct tm tmv {};
  char date[32] = "?", zone[8] = "";
  if (localtime_r(&t, &tmv)) {
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tmv);
    std::strftime(zone, sizeof zone, "%z", &tmv);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03d %s", date, (int)(ms % 1000), zone);
  return text;
}

// events [module]: the event log, whole or one module's lines, with local
// times. An unknown module is refused with the list of modules.
int CmdEvents(const std::vector<std::string> &w, std::string &out) {
  const std::string module = w.size() > 1 ? w[1] : "";
  if (!module.empty() && !Event_KnownCategory(module.c_str())) {
    out = "unknown module '" + module + "'; modules:";
    for (int i = 0; i < EVENT_CATEGORY_COUNT; i++) out += std::string(" ") + EVENT_CATEGORIES[i];
    return 0;
  }
  for (const EventLine &e : Event_Read(module.c_str())) {
    out += LocalTimeText(e.ms);
    // The category is shown only in the whole log; in a one-module listing it would be the same on
    // every line.
    if (module.empty()) out += " " + e.category;
    out += " " + e.text + "\n";
  }
  return 1;
}

// clock [get | set <epoch seconds>]
int CmdClock(const std::vector<std::string> &w, std::string &out) {
  // Any other form, including "set" without a value, falls through and just prints the clock.
  if (w.size() >= 3 && w[1] == "set") {
    char *end = nullptr;
    long long t = std::strtoll(w[2].c_str(), &end, 10);
    // Trailing characters make the word invalid, so "12x" is refused before the clock is touched.
    if (!end || *end != '\0') {
      out = "bad time";
      return 0;
    }
    Clock_SetWall((time_t)t);
    Event_Write("clock", "set %lld", t);
  }
  out = std::to_string((long long)Clock_WallNow()) + "\n";
  return 1;
}

// Reached from both Console_Start and Console_Execute, so the built-in commands work even where no
// server runs. Running once matters: a repeat would replace a handler registered later under the
// same name.
void RegisterBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    Console_Register("help", "list the commands", CmdHelp);
    Console_Register("events", "[module]  print the board event log (recorder's local time)",
                     CmdEvents);
    Console_Register("clock", "[set <epoch>]  read or set the board clock", CmdClock);
  });
}

bool WriteAll(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    // MSG_NOSIGNAL turns a client that has hung up into an error return; without it SIGPIPE could
    // end the process. A partial send continues from off.
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += (size_t)n;
  }
  return true;
}

// Reads one byte at a time up to the newline, runs the line and sends the reply. The caller keeps
// ownership of fd and closes it, whichever way this returns.
void ServeClient(int fd) {
  std::string line;
  char c;
  for (;;) {
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 2000);
    if (r <= 0) return;  // a silent client is dropped
    ssize_t n = recv(fd, &c, 1, 0);
    if (n <= 0) return;
    if (c == '\n') break;
    // A line may hold 4096 bytes; one more before the newline drops the connection without a
    // reply.
    if (line.size() >= kMaxLine) return;
    line += c;
  }
  std::string out;
  int ok = Console_Execute(line, out);
  // Puts the closing OK on a line of its own, which Console_Send checks for: "disc 1" goes out as
  // "disc 1\nOK\n".
  if (!out.empty() && out.back() != '\n' && ok) out += '\n';
  if (ok) {
    out += "OK\n";
  } else {
    // An error must stay on one line, since the reply format ends with a single ERR line.
    for (char &ch : out) {
      if (ch == '\n') ch = ' ';
    }
    out = "ERR " + out + "\n";
  }
  WriteAll(fd, out);
}

void ServerLoop() {
  pthread_setname_np(pthread_self(), "board_console");
  while (!g_console_stop.load()) {
    struct pollfd p{g_listen_fd.load(), POLLIN, 0};
    // The 200 ms limit lets an idle loop notice the stop flag, so Console_Stop isn't left waiting
    // for a next client.
    int r = poll(&p, 1, 200);
    if (r <= 0) continue;
    int fd = accept(g_listen_fd.load(), nullptr, nullptr);
    if (fd < 0) continue;
    ServeClient(fd);
    close(fd);
  }
}

bool FillAddr(struct sockaddr_un &addr) {
  std::string path = Console_SocketPath();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string Console_SocketPath() { return Root_Path("/board/console.sock"); }

int Console_Register(const char *name, const char *help, ConsoleFn fn) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  for (size_t i = 0; i < g_command_count; i++) {
    // A known name has its entry replaced, so registering again uses no further slot and succeeds
    // even with a full table.
    if (std::strcmp(g_commands[i].name, name) == 0) {
      g_commands[i] = ConsoleCmd{name, help, fn};
      return 1;
    }
  }
  if (g_command_count >= kMaxCommands) return 0;
  g_commands[g_command_count++] = ConsoleCmd{name, help, fn};
  return 1;
}

int Console_ParseNumber(const std::string &word, uint32_t max, uint32_t *out) {
  // strtoull would accept a sign and wrap "-1" to a huge value, so signs are refused first.
  if (word.empty() || word[0] == '-' || word[0] == '+' || word[0] == ' ') return 0;
  char *end = nullptr;
  errno = 0;
  // Base 0 follows the prefix: "0x10" is 16, "010" is 8. Overflow shows only in errno, hence the
  // reset above; on failure *out is left unchanged.
  unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno || !end || *end != '\0' || v > max) return 0;
  *out = (uint32_t)v;
  return 1;
}

int Console_ParseU32(const std::string &word, uint32_t *out) { return Console_ParseNumber(word, UINT32_MAX, out); }

int Console_Execute(const std::string &line, std::string &out) {
  RegisterBuiltins();
  std::vector<std::string> words = SplitWords(line);
  if (words.empty()) {
    out = "empty command";
    return 0;
  }
  ConsoleFn fn = nullptr;
  {
    // The lock covers only the lookup. The handler runs after its release because CmdHelp takes
    // the same non-recursive mutex and would deadlock.
    std::lock_guard<std::mutex> lock(g_console_mutex);
    for (size_t i = 0; i < g_command_count && !fn; i++) {
      if (words[0] == g_commands[i].name) fn = g_commands[i].fn;
    }
  }
  if (!fn) {
    out = "unknown command " + words[0];
    return 0;
  }
  return fn(words, out);
}

int Console_Start() {
  RegisterBuiltins();
  struct sockaddr_un addr;
  if (!FillAddr(addr)) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // bind fails on an existing path, so a socket file left by an earlier run has to go first.
  unlink(addr.sun_path);
  if (bind(fd, (struct sockaddr *)&addr, sizeof addr) < 0 || listen(fd, 8) < 0) {
    close(fd);
    return 0;
  }
  // Descriptor and stop flag are set before the thread starts, because ServerLoop reads both at
  // once; clearing the flag allows a start after a stop.
  g_listen_fd.store(fd);
  g_console_stop.store(false);
  g_console_thread = std::thread(ServerLoop);
  return 1;
}

void Console_Stop() {
  if (!g_console_thread.joinable()) return;
  g_console_stop.store(true);
  // Joining before the close keeps the thread from polling a descriptor that is already closed and
  // perhaps reused.
  g_console_thread.join();
  close(g_listen_fd.exchange(-1));
  unlink(Console_SocketPath().c_str());
}

int Console_Send(const std::string &line, std::string &reply, int timeout_ms) {
  reply.clear();
  struct sockaddr_un addr;
  if (!FillAddr(addr)) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0 || !WriteAll(fd, line + "\n")) {
    close(fd);
    reply = "no console on this root";
    return 0;
  }
  std::string all;
  char buf[4096];
  // One deadline spans all reads, so a reply arriving in pieces can't extend the wait. Reading
  // normally ends when the server closes the connection.
  int64_t end = Clock_MonoMs() + timeout_ms;
  for (;;) {
    int left = (int)(end - Clock_MonoMs());
    struct pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, (size_t)n);
  }
  close(fd);
  // The reply ends with "OK\n" or "ERR ...\n".
  if (all.size() >= 3 && all.compare(all.size() - 3, 3, "OK\n") == 0 &&
      (all.size() == 3 || all[all.size() - 4] == '\n')) {
    // Only "OK\n" is cut off; the output keeps its own final newline.
    reply = all.substr(0, all.size() - 3);
    return 1;
  }
  // Without an OK ending, the text after the last "ERR " becomes the reply; a timeout or a dropped
  // connection with neither marker gives "no reply".
  size_t pos = all.rfind("ERR ");
  reply = pos == std::string::npos ? "no reply" : all.substr(pos + 4);
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return 0;
}
