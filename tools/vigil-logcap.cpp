// vigil-logcap: keeps a program's output in a file of bounded size. Reads
// its standard input until the end and appends it to FILE; before FILE
// would pass the cap it is moved to FILE.1 (replacing the one there) and
// started anew, at a line's end where the cap leaves one, so the two files
// hold at most twice the cap. FILE starts empty and an old FILE.1 goes.
// Interrupts and terminations are ignored: it ends when the writers close
// its input, so their last lines are kept. One thread; writes only FILE
// and FILE.1.
//   vigil-logcap [--max-bytes N] FILE
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cli_args.h"
#include "platform/fileio.h"

namespace {
constexpr long long LOGCAP_DEFAULT_BYTES = 16ll << 20;
constexpr long long LOGCAP_MIN_BYTES = 1024;
constexpr size_t LOGCAP_CHUNK = 64 * 1024;

constexpr CliOption kOptions[] = {{"--max-bytes", 1}};
constexpr CliDesc kCli = Cli_Spec(
    "usage: vigil-logcap [--max-bytes N] FILE\n"
    "  copies its input to FILE; FILE at N bytes (default 16 MiB) moves to FILE.1\n",
    kOptions, 1, 1);

struct LogCap {
  std::string path;
  int fd = -1;
  long long size = 0;  // bytes in the current file
  long long max = LOGCAP_DEFAULT_BYTES;
  bool failed = false;  // a write failed: told once, the output is dropped from then on
};

int LogCap_Open(LogCap *c) {
  c->fd = open(c->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  c->size = 0;
  return c->fd >= 0 ? 1 : 0;
}

// The file is full: it becomes FILE.1 and FILE starts empty.
int LogCap_Rotate(LogCap *c) {
  close(c->fd);
  if (rename(c->path.c_str(), (c->path + ".1").c_str()) != 0)
    std::fprintf(stderr, "vigil-logcap: rename %s: %s\n", c->path.c_str(), std::strerror(errno));
  return LogCap_Open(c);
}

void LogCap_WriteAll(LogCap *c, const char *p, size_t n) {
  if (c->failed) return;
  if (FileIO_WriteFull(c->fd, p, n) != 0) {
    std::fprintf(stderr, "vigil-logcap: write %s: %s; further output dropped\n", c->path.c_str(),
                 std::strerror(errno));
    c->failed = true;
    return;
  }
  c->size += (long long)n;
}

// Writes a chunk of input, moving the file aside whenever the cap is met.
void LogCap_Put(LogCap *c, const char *p, size_t n) {
  while (n > 0 && !c->failed) {
    const long long room = c->max - c->size;
    if ((long long)n <= room) {
      LogCap_WriteAll(c, p, n);
      return;
    }
    // As much as fits, up to the last line's end in it when there is one.
    size_t take = room > 0 ? (size_t)room : 0;
    const void *nl = take > 0 ? memrchr(p, '\n', take) : nullptr;
    if (nl)
      take = (size_t)(static_cast<const char *>(nl) - p) + 1;
    else if (c->size > 0)
      take = 0;  // the line begins in the next file
    LogCap_WriteAll(c, p, take);
    p += take;
    n -= take;
    if (!LogCap_Rotate(c)) c->failed = true;
  }
}
}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  LogCap c;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--max-bytes")) {
      char *end = nullptr;
      c.max = std::strtoll(v, &end, 10);
      if (!end || *end != '\0' || c.max < LOGCAP_MIN_BYTES) {
        std::fprintf(stderr, "vigil-logcap: --max-bytes %s: not a number of at least %lld\n", v, LOGCAP_MIN_BYTES);
        return Cli_Usage(kCli);
      }
    } else if (argv[i][0] == '-' || !c.path.empty()) {
      return Cli_Usage(kCli);
    } else {
      c.path = argv[i];
    }
  }
  if (c.path.empty()) return Cli_Usage(kCli);
  // The writers' stop is the end of the input, not a signal to this process
  // (Ctrl-C reaches the whole process group).
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_IGN);
  (void)unlink((c.path + ".1").c_str());
  if (!LogCap_Open(&c)) {
    std::fprintf(stderr, "vigil-logcap: open %s: %s\n", c.path.c_str(), std::strerror(errno));
    c.failed = true;
  }
  static char buf[LOGCAP_CHUNK];
  for (;;) {
    const ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    LogCap_Put(&c, buf, (size_t)n);  // once failed, the input is still read so the writers never block
  }
  if (c.fd >= 0) close(c.fd);
  return c.failed ? 1 : 0;
}
