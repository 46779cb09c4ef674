// Temporary roots and child processes for tests.
#include "tests/support/test_support.h"

#include "common/dvrsetup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Gives tests a throwaway directory tree, control over the programs run on it, and small probes of
// files, threads and sockets. A started child writes its output to one file, which the output
// checks read back whole. The child's pid is the shared state: starting sets it, reaping puts it
// to -1, and signals are sent only while it is positive. Declare a root before its children, so
// that they are killed before the tree goes.
constexpr int kRootIpcKeys = 16;  // ftok project ids the programs use
}  // namespace

TempRoot::TempRoot() {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vigil-test-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable, terminated copy. If it fails, dir
  // stays empty and the destructor does nothing.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char *d = mkdtemp(buf.data());
  dir = d ? d : "";
}

TempRoot::~TempRoot() {
  if (dir.empty()) return;
  // System V objects of programs that ran on this root (rings, semaphores,
  // queues) outlive them, as on the board; a test root takes them along.
  std::string console = dir + "/dev/console";
  // ftok derives each key from the console file itself, so this must run before the tree is
  // deleted.
  for (int n = 1; n <= kRootIpcKeys; n++) {
    key_t key = ftok(console.c_str(), n);
    if (key == -1) break;
    // Without IPC_CREAT these calls only look up existing objects. One key can name a segment, a
    // semaphore set and a queue at once, hence three lookups.
    int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    id = semget(key, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
    id = msgget(key, 0);
    if (id >= 0) msgctl(id, IPC_RMID, nullptr);
  }
  if (std::getenv("VIGIL_KEEP_TEST_ROOT")) return;
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  // The iterator yields a directory before descending into it, so rights a test took away are
  // restored in time to list and empty it.
  for (auto &e : fs::recursive_directory_iterator(dir, ec)) {
    if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir, ec);
}

ChildProcess::~ChildProcess() { Kill(); }

const std::string &TestBinDir() {
  static const std::string dir = VIGIL_BIN_DIR;
  return dir;
}

const std::string &TestSourceDir() {
  static const std::string dir = VIGIL_SOURCE_DIR;
  return dir;
}

const std::string &TestPython3() {
  static const std::string program = VIGIL_PYTHON3;
  return program;
}

// Returns false only when fork fails. Later failures show up as exit statuses: 124 for the
// parent-death setup, 125 for the change of user, 126 for a failed exec.
bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &args,
                         const std::string &out_path, const std::vector<std::string> &env) {
  out = out_path;
  std::string bin = TestBinDir() + "/" + program;
  // Truncate here, not in the child: a reader must never see the output of
  // an earlier run once Start has returned.
  int trunc_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (trunc_fd >= 0) close(trunc_fd);
  // Taken before the fork: if the test dies early, the child is reparented and its getppid no
  // longer matches this value.
  const pid_t parent = getpid();
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int nul = open("/dev/null", O_RDONLY);
    if (nul >= 0) dup2(nul, 0);
    // putenv keeps the pointer it is given, so each entry needs a copy that lasts until the exec.
    for (const auto &e : env) putenv(strdup(e.c_str()));
    // The group changes first, because after setuid the process may no longer have the right to
    // change it.
    if (run_as_uid >= 0 && (setgid((gid_t)run_as_uid) != 0 || setuid((uid_t)run_as_uid) != 0)) _exit(125);
    // A test that ends without its teardown (an abort, the runner's timeout)
    // must not leave a recorder recording into its root for good: the child
    // gets an orderly stop when the test ends. Set after the change of user,
    // which clears it; a test ended before this line is caught by the check.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(124);
    std::vector<char *> argv;
    argv.push_back(strdup(bin.c_str()));
    for (const auto &a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(126);
  }
  return true;
}

void ChildProcess::Signal(int sig) {
  // The guard matters: kill with pid -1 would signal every process the test may signal, and with 0
  // its own process group.
  if (pid > 0) kill(pid, sig);
}

namespace {
// True when every thread of the process is in the stopped state, as the
// kernel lists them (the state follows the command's closing parenthesis).
bool AllThreadsStopped(pid_t pid) {
  std::error_code ec;
  int threads = 0;
  for (const auto &t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string stat = ReadFileBytes(t.path().string() + "/stat");
    // The command name may itself hold spaces or parentheses: in "7 (a) b) T 1" only the last one
    // ends it, and the state is two characters on.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') return false;
    threads++;
  }
  return !ec && threads > 0;
}
}  // namespace

// SIGSTOP takes effect asynchronously, so this polls until all threads have stopped. The process
// stays stopped afterwards, even after a timeout, until it gets SIGCONT.
bool ChildProcess::Freeze(int timeout_ms) {
  if (pid <= 0) return false;
  Signal(SIGSTOP);
  return WaitFor([&] { return AllThreadsStopped(pid); }, timeout_ms);
}

// True at once when there is no child left to reap, leaving status as it was. The child is polled
// before the deadline is checked, so a timeout of 0 still tests once. status holds the raw waitpid
// value.
bool ChildProcess::Wait(int timeout_ms) {
  if (pid <= 0) return true;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pid = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Kill() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

std::string ChildProcess::Output() const { return ReadFileBytes(out); }

std::string LastBytes(const std::string &s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

uint32_t Ipv4Of(const char *dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted, &a) == 1 ? a.s_addr : 0;
}

// Counts IPv4 sockets in CLOSE_WAIT: the peer has closed, this end has not. Ports are in hex in
// the table, so 1F90 matches 8080.
int ClosedByClientOnly(uint16_t port) {
  constexpr unsigned kCloseWait = 0x08;
  std::ifstream f("/proc/net/tcp");
  std::string line;
  int n = 0;
  std::getline(f, line);  // the head line
  while (std::getline(f, line)) {
    unsigned local_port = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%*x %x", &local_port, &state) == 2 && local_port == port &&
        state == kCloseWait)
      n++;
  }
  return n;
}

size_t CountOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". An empty search text counts 0 instead of
  // looping forever.
  for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + what.size()))
    n++;
  return n;
}

// Searches everything written since Start, so a text printed before this call matches at once.
bool ChildProcess::WaitOutput(const std::string &text, int timeout_ms) const {
  return WaitFor([&] { return Output().find(text) != std::string::npos; }, timeout_ms);
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string ReadFileHead(const std::string &path, size_t n) {
  std::ifstream f(path, std::ios::binary);
  std::string s(n, '\0');
  f.read(s.data(), (std::streamsize)n);
  // A short read sets the fail state, and gcount gives the real length: 5 bytes of a 5-byte file
  // when 16 were asked for, none when it cannot be opened.
  s.resize(f ? n : (size_t)f.gcount());
  return s;
}

// The kernel cuts thread names to 15 characters, so a longer name never matches.
int ThreadsNamed(const std::string &name) {
  int n = 0;
  std::error_code ec;
  for (const auto &t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(t.path() / "comm");
    std::string comm;
    if (std::getline(f, comm) && comm == name) n++;
  }
  return n;
}

// Each call resets and returns the same object, so pointers from earlier calls see the reset too.
DVRSETUP *Test_FreshSetup() {
  static DVRSETUP setup;
  setup = DVRSETUP{};
  return &setup;
}

extern char **environ;

// Blocks without a time limit. Returns the exit code, or -1 when the program could not be spawned
// or died from a signal.
int RunProgram(const std::vector<std::string> &argv, const std::string &out_path) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int r = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

ScopedTimeZone::ScopedTimeZone(const char *zone) {
  const char *tz = std::getenv("TZ");
  // An unset TZ and an empty one mean different things, so presence is saved apart from the value.
  had = tz != nullptr;
  saved = tz ? tz : "";
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

std::string RecinfoFailures(const std::string &path, const std::vector<std::string> &flags, const std::string &tz) {
  std::vector<std::string> args = flags;
  args.push_back(path);
  std::vector<std::string> env;
  if (!tz.empty()) env.push_back("TZ=" + tz);
  ChildProcess info;
  if (!info.Start("recinfo", args, path + ".recinfo", env)) return "recinfo did not start";
  if (!info.Wait(kWaitContentMs)) return "recinfo did not end within its wait";
  // The status shown is the raw wait value: exit code 1 appears as 256.
  return WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0 ? "" : info.Output() + "(exit status " + std::to_string(info.status) + ")";
}

bool HaveProgram(const char *name) {
  return RunProgram({"sh", "-c", std::string("command -v ") + name}, "/dev/null") == 0;
}

int ListenOnLoopback(int backlog, int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
  // back. On success the caller owns the descriptor.
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}
