// The processes beside a Windows program that tools measure: the
// wineserver of a Wine prefix, found by the prefix its environment names,
// and what a process holds resident. Read from /proc only.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// The wineserver of the prefix, -1 for none.
inline pid_t WineServerOf(const std::string &prefix) {
  DIR *d = opendir("/proc");
  if (!d) return -1;
  pid_t found = -1;
  while (dirent *e = readdir(d)) {
    const pid_t pid = (pid_t)std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("wineserver", 0) != 0) continue;  // wineserver, or wineserver64
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    if (all.find("WINEPREFIX=" + prefix + '\0') != std::string::npos) found = pid;
  }
  closedir(d);
  return found;
}

// Resident memory of a process in KiB, -1 when it is gone.
inline long long Process_RssKb(pid_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(st, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}
