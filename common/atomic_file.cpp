// Atomic settings-file writer: temporary file, full write loop, fsync,
// rename, directory fsync. Entered by any thread (each call uses its own
// temporary file). A crash may lose the new contents, never the old file;
// it may leave a "<name>.tmp-XXXXXX" file beside the target, which no
// reader opens.
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/vlog.h"
#include "platform/fileio.h"

namespace {
std::atomic<int> g_file_fault{FILE_FAULT_NONE};  // test crash point, set by File_InjectFault
std::atomic<int> g_fault_skip{0};                // writes that still pass the crash point

// True when the write reaching crash point `at` is the one to stop at.
bool CrashHere(FileFault at) { return g_file_fault.load() == at && g_fault_skip.fetch_sub(1) <= 0; }
}  // namespace

void File_InjectFault(FileFault fault, int skip) {
  g_fault_skip.store(skip);
  g_file_fault.store(fault);
}

int File_WriteTemp(const std::string &path, const void *data, size_t len, mode_t mode,
                   std::string *tmp_path) {
  std::string tmpl = path + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    V_FAIL("create temporary file for %s: %s\n", path.c_str(), strerror(e));
    errno = e;
    return -1;
  }
  const char *step = nullptr;
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (fchmod(fd, mode) != 0) {
    step = "chmod";
  } else if (CrashHere(FILE_FAULT_CRASH_MID_WRITE)) {
    if (FileIO_WriteFull(fd, bytes, len / 2) == 0) fsync(fd);
    _exit(FILE_FAULT_EXIT_CODE);
  } else if (FileIO_WriteFull(fd, bytes, len) != 0) {
    step = "write";
  } else if (fsync(fd) != 0) {
    step = "fsync";
  }
  int e = errno;
  if (close(fd) != 0 && !step) {
    step = "close";
    e = errno;
  }
  if (step) {
    unlink(name.data());
    V_FAIL("%s %s: %s\n", step, name.data(), strerror(e));
    errno = e;
    return -1;
  }
  *tmp_path = name.data();
  return 0;
}

int File_CommitTemp(const std::string &tmp_path, const std::string &path) {
  if (CrashHere(FILE_FAULT_CRASH_BEFORE_RENAME)) _exit(FILE_FAULT_EXIT_CODE);
  if (rename(tmp_path.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp_path.c_str());
    V_FAIL("rename %s to %s: %s\n", tmp_path.c_str(), path.c_str(), strerror(e));
    errno = e;
    return -1;
  }
  if (FileIO_SyncDirOf(path) != 0) {
    int e = errno;
    V_FAIL("fsync directory of %s: %s\n", path.c_str(), strerror(e));
    errno = e;
    return -1;
  }
  return 0;
}

int File_WriteAtomic(const std::string &path, const void *data, size_t len, mode_t mode) {
  std::string tmp;
  if (File_WriteTemp(path, data, len, mode, &tmp) != 0) return -1;
  return File_CommitTemp(tmp, path);
}

long File_ReadBounded(const std::string &path, void *buf, size_t max) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  auto *p = static_cast<uint8_t *>(buf);
  size_t got = 0;
  while (got < max) {
    ssize_t r = read(fd, p + got, max - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (r == 0) break;
    got += (size_t)r;
  }
  close(fd);
  return (long)got;
}
