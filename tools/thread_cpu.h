// CPU time of a benchmark's own threads by name: what the scheduler counted
// for every thread of this process whose name (comm) is `name`. Used by the
// benchmarks that set a thread's cost beside a baseline; reads /proc only.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Calls fn with the /proc directory of every thread of this process named
// `name` (its comm).
template <typename Fn>
void Tool_ForThreadsNamed(const char *name, Fn fn) {
  DIR *d = opendir("/proc/self/task");
  if (!d) return;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    char comm[64] = "";
    if (FILE *f = std::fopen((task + "/comm").c_str(), "re")) {
      if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
      std::fclose(f);
    }
    comm[std::strcspn(comm, "\n")] = 0;
    if (std::strcmp(comm, name) == 0) fn(task);
  }
  closedir(d);
}

// Run time in ns of the threads of this process named `name` (summed), from
// their schedstat, else their user and system ticks; -1 when none is found.
inline int64_t Tool_ThreadCpuNs(const char *name) {
  int64_t total = -1;
  Tool_ForThreadsNamed(name, [&](const std::string &task) {
    int64_t ns = -1;
    unsigned long long run = 0;
    if (FILE *f = std::fopen((task + "/schedstat").c_str(), "re")) {
      if (std::fscanf(f, "%llu", &run) == 1) ns = (int64_t)run;
      std::fclose(f);
    }
    if (ns < 0) {
      if (FILE *f = std::fopen((task + "/stat").c_str(), "re")) {
        char line[1024];
        unsigned long long ut = 0, st = 0;
        // Fields after the name in parentheses: state is field 3, utime 14, stime 15.
        if (std::fgets(line, sizeof line, f)) {
          const char *p = std::strrchr(line, ')');
          if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut,
                               &st) == 2)
            ns = (int64_t)((ut + st) * (1000000000ull / (unsigned long long)sysconf(_SC_CLK_TCK)));
        }
        std::fclose(f);
      }
    }
    if (ns >= 0) total = (total < 0 ? 0 : total) + ns;
  });
  return total;
}

// The run time of the threads named `name` that exist when Open is called,
// read cheaply again and again (their schedstat files stay open), so that
// a benchmark can take it at the moment something happened rather than
// later. Threads made after Open are not counted.
struct ThreadCpuWatch {
  std::vector<int> fds;
  ThreadCpuWatch() = default;
  ThreadCpuWatch(const ThreadCpuWatch &) = delete;
  ThreadCpuWatch &operator=(const ThreadCpuWatch &) = delete;
  ~ThreadCpuWatch() { Close(); }
  void Close() {
    for (int fd : fds) ::close(fd);
    fds.clear();
  }
  // Adds the threads named `name`; the number found.
  int Open(const char *name) {
    int found = 0;
    Tool_ForThreadsNamed(name, [&](const std::string &task) {
      const int fd = ::open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fds.push_back(fd), found++;
    });
    return found;
  }
  // Run time of the threads so far, ns (a thread gone counts no more).
  int64_t Ns() const {
    int64_t total = 0;
    for (int fd : fds) {
      char text[96];
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n <= 0) continue;
      text[n] = 0;
      total += (int64_t)std::strtoull(text, nullptr, 10);
    }
    return total;
  }
};
