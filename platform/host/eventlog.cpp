// Board event log: appends one line per event with a single write(2) on an
// O_APPEND descriptor, so lines of several processes never interleave.
// Entered by every thread of every process on the root. A log at its cap is
// moved aside by the first writer that finds it so (under an flock on it,
// so two processes never move it twice); the others see that the path
// names another file and reopen it. Never lets the log grow past its cap
// by more than the lines written in the same moment.
#include "platform/eventlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
std::atomic<int64_t> g_event_max{EVENT_LOG_MAX_BYTES};

// The descriptor's file is at the cap: it is moved to events.log.1 unless
// another process did so already, and the path is opened anew. Under
// g_event_mutex.
void Event_RotateLocked() {
  const std::string path = Event_LogPath();
  if (flock(g_event_fd, LOCK_EX) == 0) {
    struct stat held, named;
    if (fstat(g_event_fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      (void)rename(path.c_str(), Event_OldLogPath().c_str());
    (void)flock(g_event_fd, LOCK_UN);
  }
  close(g_event_fd);
  g_event_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}
}  // namespace

std::string Event_LogPath() { return Root_Path("/board/events.log"); }
std::string Event_OldLogPath() { return Root_Path("/board/events.log.1"); }

void Event_SetMaxBytes(int64_t bytes) { g_event_max.store(bytes > 0 ? bytes : EVENT_LOG_MAX_BYTES); }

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
  struct stat st;
  if (g_event_fd >= 0 && fstat(g_event_fd, &st) == 0 && st.st_size >= g_event_max.load()) Event_RotateLocked();
  if (g_event_fd >= 0) {
    ssize_t w = write(g_event_fd, line, len);
    (void)w;  // the event log is best effort; the recorder never depends on it
  }
}

const char *const EVENT_CATEGORIES[] = {
    "archive", "board", "clock", "cmd",   "dhcp",  "disk",  "diskm", "flash", "gpio",
    "httpd",   "input", "log",   "mail",  "main",  "manager", "mpp", "net",   "panel", "power",
    "ptz",     "rtc",   "setup", "tw2865", "update", "upnp", "vdec", "watchdog",
};
const int EVENT_CATEGORY_COUNT = (int)(sizeof EVENT_CATEGORIES / sizeof EVENT_CATEGORIES[0]);

namespace {
// Appends the lines of f of category want (empty: all) to out.
void Event_ReadFile(std::istream &f, const std::string &want, std::vector<EventLine> *out) {
  std::string line;
  while (std::getline(f, line)) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    size_t cat_end = line.find(' ', sp + 1);
    if (cat_end == std::string::npos) cat_end = line.size();
    const size_t cat_len = cat_end - sp - 1;
    // Other modules' lines are passed over before anything is copied.
    if (cat_len == 0 || (!want.empty() && line.compare(sp + 1, cat_len, want) != 0)) continue;
    EventLine e;
    e.category = line.substr(sp + 1, cat_len);
    // "<s>.<ms>" as Event_Write puts it.
    char *end = nullptr;
    const long long sec = std::strtoll(line.c_str(), &end, 10);
    long ms = 0;
    if (end && *end == '.') {
      char *ms_end = nullptr;
      ms = std::strtol(end + 1, &ms_end, 10);
      end = ms_end;
    }
    if (end != line.c_str() + sp || ms < 0 || ms > 999) continue;
    e.ms = (int64_t)sec * 1000 + ms;
    e.text = cat_end < line.size() ? line.substr(cat_end + 1) : std::string();
    out->push_back(std::move(e));
  }
}
}  // namespace

std::vector<EventLine> Event_Read(const char *category) {
  std::vector<EventLine> out;
  // The log before the old one: a move in between repeats lines, never loses them.
  std::ifstream log(Event_LogPath());
  std::ifstream old_log(Event_OldLogPath());
  const std::string want = category ? category : "";
  Event_ReadFile(old_log, want, &out);
  Event_ReadFile(log, want, &out);
  return out;
}

std::vector<std::string> Event_ReadLines(const char *category) {
  std::vector<std::string> out;
  if (!category || !*category) {
    std::ifstream log(Event_LogPath());
    std::ifstream old_log(Event_OldLogPath());
    std::string line;
    for (std::ifstream *f : {&old_log, &log})
      while (std::getline(*f, line)) out.push_back(line);
    return out;
  }
  for (EventLine &e : Event_Read(category)) out.push_back(std::move(e.text));
  return out;
}

int Event_KnownCategory(const char *category) {
  if (!category || !*category) return 0;
  for (int i = 0; i < EVENT_CATEGORY_COUNT; i++)
    if (std::strcmp(EVENT_CATEGORIES[i], category) == 0) return 1;
  return Event_Read(category).empty() ? 0 : 1;
}
