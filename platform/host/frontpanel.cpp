// Front-panel port of the host: a pseudo-terminal whose slave the recorder
// opens through <root>/dev/ttyAMA3, and whose far side goes to the
// in-process panel engine or, in external mode, to an outside simulator
// that attaches on <root>/board/panel.sock (the far side's descriptor is
// passed over the socket; the connection then carries "panel" console
// commands). Entered by main (start/stop), the console thread and the
// engine or service thread. Never blocks the console longer than a reply.
#include "platform/frontpanel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/boardsim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/sim/frontpanel_engine.h"
#include "platform/host/pty_port.h"
#include "platform/root.h"

namespace {

// Carries the recorder's panel port to one of two peers: an engine thread in this process, or an
// outside program that receives the port's descriptor over a Unix socket. The external flag picks
// the thread at start, and later picks where each console command goes, so it has to be settled
// before the start. Commands run either directly in the engine or as a text exchange on the
// attached link. Start and stop run under the port mutex, and the link has its own mutex, which
// stop takes second. The attach function at the end is the client half of the same handshake.
constexpr const char *kPortPath = "/dev/ttyAMA3";
constexpr const char *kServicePath = "/board/panel.sock";
constexpr int kReplyTimeoutMs = 3000;  // outside simulator's answer to a command
// Counts the closing status line too; a reply that would pass this size costs the simulator its
// link.
constexpr size_t kReplyMax = 8192;
// Both ends of the handshake use this array. It travels without its terminating zero, so sizeof
// gives 15 but 14 bytes are sent and expected.
constexpr char kHello[] = "vigil-panel 1\n";

struct PanelPort {
  PtyPort pty;             // the port and its far side
  int stop_fd;             // eventfd that ends the engine or service thread
  int listen_fd;           // external mode: service socket
  std::thread thread;      // engine or service
};
std::mutex g_port_mutex;  // guards g_port, g_started (start/stop)
PanelPort g_port = {PtyPort(), -1, -1, std::thread()};
bool g_started = false;
std::atomic<int> g_external{0};   // far side left to an outside program
std::mutex g_link_mutex;          // guards g_link_fd and the exchange on it
int g_link_fd = -1;               // connection of the attached outside simulator

// Takes the descriptor by reference so that it is left at -1, the value tested elsewhere for
// "none"; a second call then does nothing.
void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int CreatePort(PanelPort &p) {
  if (!PtyPort_Create(kPortPath, &p.pty)) return 0;
  Event_Write("panel", "port %s -> %s", kPortPath, p.pty.slave_name.c_str());
  return 1;
}

bool FillAddr(struct sockaddr_un &addr) {
  std::string path = Root_Path(kServicePath);
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so one exactly as long as sun_path is refused;
  // with Linux's 108 bytes the limit is 107 characters.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Sends the hello line with the far side's descriptor attached.
bool SendPort(int sock, int port_fd) {
  // A stream socket needs at least one ordinary byte to carry a descriptor with it, and the hello
  // line supplies that.
  struct iovec iov{const_cast<char *>(kHello), sizeof kHello - 1};
  alignas(struct cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
  std::memset(ctrl, 0, sizeof ctrl);
  struct msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = ctrl;
  msg.msg_controllen = sizeof ctrl;
  struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserved in the buffer; the receiver
  // compares against this same length.
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &port_fd, sizeof port_fd);
  // The kernel gives the receiver its own duplicate, so the descriptor here stays open and still
  // belongs to the port. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
  return sendmsg(sock, &msg, MSG_NOSIGNAL) == (ssize_t)iov.iov_len;
}

void ServiceLoop(int listen_fd, int stop_fd, int master) {
  pthread_setname_np(pthread_self(), "panel_service");
  for (;;) {
    struct pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The stop event is tested before accepting, so a stop wins over a connection that is waiting
    // at the same moment.
    if (r < 0 || p[1].revents) return;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The handover is done before the link is touched, so a client that fails here never displaces
    // a working one.
    if (!SendPort(fd, master)) {
      close(fd);
      continue;
    }
    // The newest outside simulator wins; the previous one sees its link close.
    std::lock_guard<std::mutex> lock(g_link_mutex);
    if (g_link_fd >= 0) Event_Write("panel", "outside simulator replaced");
    CloseFd(g_link_fd);
    g_link_fd = fd;
    // Drops bytes queued in both directions, such as traffic left over from the previous
    // simulator.
    tcflush(master, TCIOFLUSH);
    Event_Write("panel", "outside simulator attached");
  }
}

void EngineLoop(int master, int stop_fd) {
  pthread_setname_np(pthread_self(), "panel_sim");
  // Both descriptors are borrowed: stop joins this thread before closing them, so the engine has
  // to return once stop_fd is signalled.
  FrontPanel_RunEngine(master, stop_fd);
}

int StartService(PanelPort &p) {
  struct sockaddr_un addr;
  if (!FillAddr(addr)) return 0;
  p.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (p.listen_fd < 0) return 0;
  // A socket file left by an earlier run would make bind fail with "address in use".
  unlink(addr.sun_path);
  if (bind(p.listen_fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(p.listen_fd, 2) != 0) {
    CloseFd(p.listen_fd);
    return 0;
  }
  p.thread = std::thread(ServiceLoop, p.listen_fd, p.stop_fd, p.pty.master);
  return 1;
}

// Sends a command line to the attached outside simulator and collects its
// reply up to "OK" or "ERR <reason>".
int ForwardCommand(const std::vector<std::string> &w, std::string &out) {
  // Held for the whole exchange, so replies stay paired with their commands and the service thread
  // cannot swap the link midway. An attaching simulator may therefore wait for the reply timeout.
  std::lock_guard<std::mutex> lock(g_link_mutex);
  if (g_link_fd < 0) {
    out = "no outside panel simulator attached (start panelsim)";
    return 0;
  }
  std::string line;
  for (const auto &s : w) line += (line.empty() ? "" : " ") + s;
  line += '\n';
  // A partly sent line would run into the next command, so a short send also ends the link.
  if (send(g_link_fd, line.data(), line.size(), MSG_NOSIGNAL) != (ssize_t)line.size()) {
    CloseFd(g_link_fd);
    out = "outside panel simulator went away";
    return 0;
  }
  std::string all;
  // One deadline covers the whole reply; data arriving in small pieces does not extend it.
  int64_t end = Clock_MonoMs() + kReplyTimeoutMs;
  for (;;) {
    // The end is looked for only when the data stops at a newline. For "keys_sent=5\nOK\n" the
    // last inner newline is at 11, so last is "OK" and out becomes "keys_sent=5\n". A bare "OK\n"
    // gives an empty out.
    if (!all.empty() && all.back() == '\n') {
      std::string body = all.substr(0, all.size() - 1);
      size_t prev = body.rfind('\n');
      std::string last = prev == std::string::npos ? body : body.substr(prev + 1);
      if (last == "OK") {
        out = prev == std::string::npos ? std::string() : body.substr(0, prev + 1);
        return 1;
      }
      if (last.rfind("ERR ", 0) == 0) {
        out = last.substr(4);
        return 0;
      }
    }
    int left = (int)(end - Clock_MonoMs());
    struct pollfd p{g_link_fd, POLLIN, 0};
    char buf[1024];
    ssize_t n = -1;
    if (left > 0 && poll(&p, 1, left) > 0) n = recv(g_link_fd, buf, sizeof buf, 0);
    // n is still -1 after a timeout and 0 when the peer has closed. The link is dropped in each
    // case, because a late answer would otherwise be read as the reply to the next command.
    if (n <= 0 || all.size() + (size_t)n > kReplyMax) {
      CloseFd(g_link_fd);
      out = "outside panel simulator did not answer";
      return 0;
    }
    all.append(buf, (size_t)n);
  }
}

int CmdPanel(const std::vector<std::string> &w, std::string &out) {
  if (g_external.load()) return ForwardCommand(w, out);
  return FrontPanel_Command(w, out);
}

// "key <name>" and "sensor <n> <0|1>" / "sensor levels <lo> <hi>": short
// forms of the panel subcommands.
int CmdKey(const std::vector<std::string> &w, std::string &out) {
  if (w.size() != 2) {
    out = "usage: key <name>";
    return 0;
  }
  // Rewritten as a full panel command so that one path serves both modes; "key play" becomes
  // "panel keyname play". The name itself is not checked here.
  return CmdPanel({"panel", "keyname", w[1]}, out);
}

int CmdSensor(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 4 && w[1] == "levels") return CmdPanel({"panel", "sensors", w[2], w[3]}, out);
  if (w.size() == 3) return CmdPanel({"panel", "sensor", w[1], w[2]}, out);
  out = "usage: sensor <input 1-16> <0|1> | sensor levels <lo> <hi>";
  return 0;
}

}  // namespace

// Takes the mode from the environment, then lets the command line override it, the last option
// winning. Used options are squeezed out in place: {prog, --panel, external, -v} becomes {prog,
// -v} with a count of 2. A final "--panel" without a value stays in the list. Needs a count of at
// least 1.
void FrontPanel_TakeOptions(int *argc, char **argv) {
  const char *env = std::getenv("VIGIL_PANEL");
  std::string mode = env ? env : "";
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    if (std::strcmp(argv[i], "--panel") == 0 && i + 1 < *argc) {
      mode = argv[++i];
      continue;
    }
    if (std::strncmp(argv[i], "--panel=", 8) == 0) {
      mode = argv[i] + 8;
      continue;
    }
    argv[out++] = argv[i];
  }
  argv[out] = nullptr;
  *argc = out;
  g_external.store(mode == "external" ? 1 : 0);
}

void FrontPanel_SetExternal(int external) { g_external.store(external ? 1 : 0); }

int FrontPanel_IsExternal() { return g_external.load(); }

int FrontPanel_StartSimulator() {
  std::lock_guard<std::mutex> lock(g_port_mutex);
  if (g_started) return 1;
  BoardSim_Load();
  Console_Register("panel",
                   "[status | version <n> | output <v> | key <code> | sensors <lo> <hi> | query | "
                   "raw <byte>...]  the front panel",
                   CmdPanel);
  Console_Register("key",
                   "<name>  presses a front-panel key: 0-9 ch1-ch16 plus10 rew stepback play "
                   "stepfwd ff split up down left right enter record menu ptzenter log audio info",
                   CmdKey);
  Console_Register("sensor", "<input 1-16> <0|1> | levels <lo> <hi>  alarm-input levels on the panel",
                   CmdSensor);
  FrontPanel_ResetState();
  PanelPort &p = g_port;
  if (!CreatePort(p)) return 0;
  p.stop_fd = eventfd(0, EFD_CLOEXEC);
  bool ok = p.stop_fd >= 0;
  if (ok && g_external.load()) {
    ok = StartService(p) != 0;
    if (ok) Event_Write("panel", "far side left to an outside simulator (%s)", kServicePath);
  } else if (ok) {
    // The engine is told the port before its thread starts running.
    PanelEngine_SetPort(p.pty.master);
    p.thread = std::thread(EngineLoop, p.pty.master, p.stop_fd);
  }
  // No thread exists on this path, and StartService has already closed its own socket, so only the
  // event and the port remain to be undone.
  if (!ok) {
    CloseFd(p.stop_fd);
    PtyPort_Close(&p.pty);
    return 0;
  }
  g_started = true;
  return 1;
}

void FrontPanel_Stop() {
  std::lock_guard<std::mutex> lock(g_port_mutex);
  if (!g_started) return;
  PanelPort &p = g_port;
  uint64_t one = 1;
  if (write(p.stop_fd, &one, sizeof one) != (ssize_t)sizeof one) {
    // eventfd writes of 8 bytes do not fail short; nothing else to do
  }
  // Joined before any descriptor is closed, since the thread polls them. The link is closed after
  // the join too, as the service thread could otherwise still install a new one.
  if (p.thread.joinable()) p.thread.join();
  {
    std::lock_guard<std::mutex> link_lock(g_link_mutex);
    CloseFd(g_link_fd);
  }
  // Set only in external mode, so the socket file is removed only by a process that created it.
  if (p.listen_fd >= 0) {
    CloseFd(p.listen_fd);
    unlink(Root_Path(kServicePath).c_str());
  }
  CloseFd(p.stop_fd);
  PtyPort_Close(&p.pty);
  g_started = false;
}

int FrontPanel_KeysSent(uint64_t *n) {
  if (!g_external.load()) {
    *n = PanelEngine_KeysSent();
    return 1;
  }
  std::string status;
  if (!ForwardCommand({"panel", "status"}, status)) return 0;
  // The status line "keys_sent=N".
  static const std::string kKey = "\nkeys_sent=";
  // The leading newline ties the match to the start of a line. In "a=1\nkeys_sent=42\n" the key is
  // found at 3, the digits begin at 14 and the next newline at 16 gives "42". On failure *n is
  // left unchanged.
  const size_t at = status.find(kKey);
  if (at == std::string::npos) return 0;
  const size_t from = at + kKey.size();
  uint32_t v = 0;
  if (!Console_ParseU32(status.substr(from, status.find('\n', from) - from), &v)) return 0;
  *n = v;
  return 1;
}

// Reports the recorded link without probing it; a departed peer is noticed at the next command.
// May wait for an exchange in progress.
int FrontPanel_ExternalAttached() {
  std::lock_guard<std::mutex> lock(g_link_mutex);
  return g_link_fd >= 0;
}

// On success the caller owns two descriptors: the returned port and the link. On failure both are
// -1, and why, which may be null, gets the reason.
int FrontPanel_Attach(int *link_fd, std::string *why) {
  *link_fd = -1;
  struct sockaddr_un addr;
  if (!FillAddr(addr)) {
    if (why) *why = "socket path too long";
    return -1;
  }
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || connect(sock, (struct sockaddr *)&addr, sizeof addr) != 0) {
    if (why) *why = std::string("no panel service at ") + addr.sun_path + ": " + std::strerror(errno);
    if (sock >= 0) close(sock);
    return -1;
  }
  char hello[sizeof kHello];
  // Asks for exactly the hello's length, so commands that follow it stay in the socket for the
  // caller.
  struct iovec iov{hello, sizeof kHello - 1};
  alignas(struct cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
  struct msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = ctrl;
  msg.msg_controllen = sizeof ctrl;
  struct pollfd p{sock, POLLIN, 0};
  ssize_t n = -1;
  if (poll(&p, 1, kReplyTimeoutMs) > 0) n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
  int port_fd = -1;
  struct cmsghdr *c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
  if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
      c->cmsg_len == CMSG_LEN(sizeof(int))) {
    std::memcpy(&port_fd, CMSG_DATA(c), sizeof port_fd);
  }
  if (n != (ssize_t)(sizeof kHello - 1) || std::memcmp(hello, kHello, sizeof kHello - 1) != 0 ||
      port_fd < 0) {
    // A descriptor that came with a wrong greeting is already open in this process and would leak
    // if left.
    if (port_fd >= 0) close(port_fd);
    close(sock);
    if (why) *why = "the panel service did not hand over the port";
    return -1;
  }
  *link_fd = sock;
  return port_fd;
}
