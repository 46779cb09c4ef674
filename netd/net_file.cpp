// Files the daemon reads for its clients (see net_file.h). Entered by any
// thread of vigilnet; reads the cached disk table under the cache mutex and
// touches no other shared state. Never opens a client's path before it has
// been resolved and found inside a usable disk's mount point.
#include "netd/net_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/record_file.h"
#include "netd/net_state.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

// Mount point of internal disk i as the board names it ("/hdda" ...).
std::string DiskMount(int i) { return std::string("/hdd") + (char)('a' + i); }

// Indexes of the usable disks, lowest first; count returned.
int UsableDisks(int out[NET_DISK_SLOTS]) {
  std::lock_guard<std::mutex> lk(gp_net_state->cache_mutex);
  int n = 0;
  for (int i = 0; i < NET_DISK_SLOTS && i < gp_net_state->dev_info.HddNum; i++)
    if (gp_net_state->disk_size_mb[i] != 0) out[n++] = i;
  return n;
}

// The canonical host path of p, "" when it does not resolve.
std::string Resolve(const std::string &p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return "";
  return buf;
}

int Lock(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;  // open-file locks need 0 here
  return fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

int NetFile_UsableDisks() {
  int d[NET_DISK_SLOTS];
  return UsableDisks(d);
}

std::string NetFile_DiskPath(const char *name) {
  int d[NET_DISK_SLOTS];
  if (UsableDisks(d) == 0) return "";
  return Root_Path(DiskMount(d[0]) + "/" + name);
}

int NetFile_ReadLock(int fd, off_t start, off_t len, int tries) {
  for (int i = 0; i < tries; i++) {
    if (Lock(fd, F_RDLCK, start, len) == 0) return 1;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return 0;
    if (i + 1 < tries) Clock_SleepMs(NET_FILE_LOCK_RETRY_MS);
  }
  return 0;
}

void NetFile_Unlock(int fd, off_t start, off_t len) { (void)Lock(fd, F_UNLCK, start, len); }

std::string NetFile_PathFromWire(const char field[64]) {
  return std::string(field, strnlen(field, NET_FILE_PATH_MAX));
}

int NetFile_OpenRecord(const std::string &path, std::string *why) {
  auto fail = [&](const char *reason) {
    if (why) *why = reason;
    return -1;
  };
  if (path.empty() || path[0] != '/') return fail("not an absolute path");
  // Root_Path refuses ".." components; the resolved path is checked again below.
  const std::string host = Root_Path(path);
  if (host.empty()) return fail("path holds a .. component");
  const std::string real = Resolve(host);
  if (real.empty()) return fail("no such file");
  int disks[NET_DISK_SLOTS];
  const int n = UsableDisks(disks);
  bool inside = false;
  for (int k = 0; k < n && !inside; k++) {
    const std::string mount = Resolve(Root_Path(DiskMount(disks[k])));
    inside = !mount.empty() && real.size() > mount.size() + 1 &&
             real.compare(0, mount.size(), mount) == 0 && real[mount.size()] == '/';
  }
  if (!inside) return fail("not on a usable record disk");
  int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail("cannot be opened");
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  RecordReader r;
  if (!RecordFile_OpenRaw(&r, fd)) {
    close(fd);
    return fail("not a record file");
  }
  return fd;
}
