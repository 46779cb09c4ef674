// Board settings reader: parses key = value text files (board.conf and the
// simulators' state files). Any thread; keeps no state of its own and never
// writes board.conf itself.
#include "platform/boardconf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/fileio.h"
#include "platform/root.h"

namespace {

// The npos test has to come before the last lines: substr with a start of npos would throw.
// Carriage returns count as blanks, so files with CRLF line ends read the same.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The map is emptied first, so a file that cannot be opened leaves it empty with result 0. Lines
// without '=' or with an empty key are skipped, and a repeated key keeps its last value.
int BoardConf_ReadFile(const std::string &path, KeyValues &out) {
  out.clear();
  std::ifstream f(path);
  if (!f) return 0;
  std::string line;
  while (std::getline(f, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    std::string val = Trim(t.substr(eq + 1));
    // Strips one pair of matching quotes; a lone quote character is shorter than 2 and stays as it
    // is.
    if (val.size() >= 2 && (val[0] == '\'' || val[0] == '"') && val.back() == val[0]) {
      val = val.substr(1, val.size() - 2);
    }
    if (!key.empty()) out[key] = val;
  }
  return 1;
}

// Writes a temporary file beside the target and renames it over the path, so readers meet either
// the old text or the complete new one.
int BoardConf_WriteFile(const std::string &path, const KeyValues &kv) {
  std::string text;
  for (const auto &[k, v] : kv) text += k + "=" + v + "\n";
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  if (FileIO_WriteFull(fd, text.data(), text.size()) != 0) {
    close(fd);
    unlink(tmp.c_str());
    return 0;
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    unlink(tmp.c_str());
    return 0;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return 0;
  }
  return FileIO_SyncDirOf(path) == 0 ? 1 : 0;
}

std::string BoardConf_Path() { return Root_Path("/board/board.conf"); }

// The whole value must be decimal: "0x20" stops at the 'x' and gives def, as do an empty value and
// an overflow.
long long BoardConf_GetInt(const char *key, long long def) {
  KeyValues kv;
  if (!BoardConf_ReadFile(BoardConf_Path(), kv)) return def;
  auto it = kv.find(key);
  if (it == kv.end() || it->second.empty()) return def;
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(it->second.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return def;
  return v;
}

std::string BoardConf_GetString(const char *key, const std::string &def) {
  KeyValues kv;
  if (!BoardConf_ReadFile(BoardConf_Path(), kv)) return def;
  auto it = kv.find(key);
  return it == kv.end() ? def : it->second;
}
