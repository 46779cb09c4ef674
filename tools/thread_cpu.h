// CPU time of a benchmark's own threads by name: what the scheduler counted
// for every thread of this process whose name (comm) is `name`. Used by the
// benchmarks that set a thread's cost beside a baseline; reads /proc only.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Run time in ns of the threads of this process named `name` (summed), from
// their schedstat, else their user and system ticks; -1 when none is found.
inline int64_t Tool_ThreadCpuNs(const char *name) {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int64_t total = -1;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    char comm[64] = "";
    if (FILE *f = std::fopen((task + "/comm").c_str(), "re")) {
      if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
      std::fclose(f);
    }
    comm[std::strcspn(comm, "\n")] = 0;
    if (std::strcmp(comm, name) != 0) continue;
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
  }
  closedir(d);
  return total;
}
