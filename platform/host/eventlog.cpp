// Board event log: appends one line per event with a single write(2) on an
// O_APPEND descriptor, so lines of several processes never interleave.
// Entered by every thread of every process on the root.
#include "platform/eventlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/clock.h"
#include "platform/root.h"

namespace {
std::mutex g_event_mutex;       // guards g_event_fd and g_event_root
int g_event_fd = -1;            // open log, reopened when the root changes
std::string &g_event_root = *new std::string;  // root of the descriptor; never destroyed
constexpr size_t kEventLineMax = 2048;
}  // namespace

std::string Event_LogPath() { return Root_Path("/board/events.log"); }

void Event_Write(const char *category, const char *fmt, ...) {
  char line[kEventLineMax];
  struct timespec ts = Clock_WallSpec();
  int n = std::snprintf(line, sizeof line, "%lld.%03ld %s ", (long long)ts.tv_sec,
                        ts.tv_nsec / 1000000, category);
  if (n < 0) return;
  va_list ap;
  va_start(ap, fmt);
  int m = std::vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, ap);
  va_end(ap);
  size_t len = (size_t)n + (m < 0 ? 0 : std::min((size_t)m, sizeof line - (size_t)n - 2));
  // Keep one event per line whatever the text held.
  for (size_t i = (size_t)n; i < len; i++) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line[len++] = '\n';

  std::lock_guard<std::mutex> lock(g_event_mutex);
  if (g_event_fd < 0 || g_event_root != Root_Dir()) {
    if (g_event_fd >= 0) close(g_event_fd);
    g_event_root = Root_Dir();
    g_event_fd = open(Event_LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (g_event_fd >= 0) {
    ssize_t w = write(g_event_fd, line, len);
    (void)w;  // the event log is best effort; the recorder never depends on it
  }
}

std::vector<std::string> Event_ReadLines(const char *category) {
  std::vector<std::string> out;
  std::ifstream f(Event_LogPath());
  std::string line;
  size_t clen = category ? std::strlen(category) : 0;
  while (std::getline(f, line)) {
    if (clen == 0) {
      out.push_back(line);
      continue;
    }
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    if (line.compare(sp + 1, clen, category) == 0 && line.size() > sp + 1 + clen &&
        line[sp + 1 + clen] == ' ') {
      out.push_back(line.substr(sp + 2 + clen));
    }
  }
  return out;
}
