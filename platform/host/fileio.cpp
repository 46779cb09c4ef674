// File layer of the host: wraps the recorder's file calls, applies injected
// fault rules and asks the storage simulator about capacity and device state.
// Owns the descriptor table (path and partition of each descriptor opened
// here) and the fault rules; any thread enters it. Never writes more than it
// was asked to, never retries behind the caller's back (FileIO_WriteFull and
// streams retry short counts, as documented).
#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/root.h"
#include "platform/host/storage_internal.h"

namespace {

// Puts the same three stages around the host's file calls: fault rules first, then the storage
// simulator, then the system call. FileIO_Open records each descriptor's board path, partition and
// file identity; later calls fetch that entry through Lookup, and descriptors without one go
// straight to the host. Writes take the longest path: WriteFault limits the size, St_PrepareWrite
// fits it to the partition, and St_FinishWrite and ConsumeWritten book what really moved. Streams
// reach the same functions through cookie callbacks. The descriptor mutex and the fault mutex are
// not held together, and neither is held during a host write or read.
struct FdInfo {
  std::string board_path;   // recorder path at open ("" for a relative path)
  StBinding b;        // partition the file lives on
  bool append = false;
  dev_t dev = 0;      // identity, to notice a descriptor closed behind our back
  ino_t ino = 0;
};

// The count in f is live state: a positive one drops as the rule acts, 0 means spent, a negative
// one never runs out. A spent rule stays in g_rules, and counts towards kMaxRules, until it is
// removed.
struct FaultRule {
  int id = 0;
  FileIoFault f;
  int64_t remaining = -1;  // bytes still let through (after_bytes rules)
};

constexpr size_t kMaxRules = 64;

std::mutex g_fd_mutex;                        // guards g_fds and g_streams
std::unordered_map<int, FdInfo> g_fds;        // descriptors opened through the layer
std::unordered_map<FILE *, int> g_streams;    // streams of FileIO_Fopen -> descriptor

std::mutex g_fault_mutex;                     // guards g_rules and g_next_rule
std::vector<FaultRule> g_rules;
int g_next_rule = 1;
// Must be stored after each change of g_rules, still under g_fault_mutex; a stale 0 would switch
// all rules off.
std::atomic<int> g_rule_count{0};             // lets calls skip the lock when no rule is set

// Compares characters, not path components: prefix "/a/b" also covers "/a/bc". An empty prefix
// covers everything, including relative paths, whose board path is empty.
bool Under(const std::string &board_path, const std::string &prefix) {
  return board_path.compare(0, prefix.size(), prefix) == 0;
}

// Recorder path and host path of an argument; false (errno set) when the
// path leaves the root.
bool Resolve(const char *path, std::string &board_path, std::string &host) {
  if (!path) {
    errno = EFAULT;
    return false;
  }
  // A relative path is used as given, outside the root mapping. Its empty board path later means
  // no partition binding and no match with a non-empty prefix.
  if (path[0] != '/') {
    board_path.clear();
    host = path;
    return true;
  }
  board_path = St_NormalisePath(path);
  if (board_path.empty()) {
    errno = ENOENT;
    return false;
  }
  host = Root_Path(board_path);
  return !host.empty();
}

// errno a rule imposes on a non-write operation, 0 for none.
int FaultFor(unsigned op, const std::string &board_path) {
  if (g_rule_count.load() == 0) return 0;
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  for (auto &r : g_rules) {
    // The first matching rule in order of adding decides; later ones are neither looked at nor
    // counted down.
    if (!(r.f.ops & op) || r.f.count == 0 || !Under(board_path, r.f.prefix)) continue;
    if (r.f.count > 0) r.f.count--;
    return r.f.err;
  }
  return 0;
}

// Bytes a write of n may move under the rules (n, fewer, or -1 with *err);
// the ids of byte-counting rules go to counted.
int64_t WriteFault(const std::string &board_path, size_t n, int *err, std::vector<int> &counted) {
  if (g_rule_count.load() == 0) return (int64_t)n;
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  // Unlike FaultFor, this goes on through the rules after a match, so each rule sees the size
  // already reduced by those before it and the tightest limit wins.
  int64_t allowed = (int64_t)n;
  for (auto &r : g_rules) {
    if (!(r.f.ops & FILEIO_OP_WRITE) || r.f.count == 0 || !Under(board_path, r.f.prefix)) continue;
    // Example with after_bytes 100, no count limit and writes of 60: the first passes whole and
    // leaves 40, the second is cut to 40 and leaves 0, the third fails with the rule's errno. The
    // budget itself is lowered only in ConsumeWritten, once the bytes are known to have moved.
    if (r.f.after_bytes >= 0) {
      if (r.remaining >= allowed) {
        counted.push_back(r.id);
        continue;
      }
      if (r.f.count > 0) r.f.count--;
      if (r.remaining > 0) {
        allowed = r.remaining;
        counted.push_back(r.id);
        continue;
      }
      *err = r.f.err;
      return -1;
    }
    if (r.f.short_max > 0) {
      // A write that already fits under short_max passes without using up the count.
      if (r.f.short_max < allowed) {
        allowed = r.f.short_max;
        if (r.f.count > 0) r.f.count--;
      }
      continue;
    }
    if (r.f.count > 0) r.f.count--;
    *err = r.f.err;
    return -1;
  }
  return allowed;
}

// Charges the bytes that really moved, which may be fewer than WriteFault allowed. Rules are found
// again by id because the lock was dropped in between and the vector may have changed. The floor
// of 0 covers two writers that were both let through on the same remaining budget.
void ConsumeWritten(const std::vector<int> &counted, int64_t written) {
  if (counted.empty() || written <= 0) return;
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  for (auto &r : g_rules) {
    if (std::find(counted.begin(), counted.end(), r.id) != counted.end()) {
      r.remaining = std::max<int64_t>(0, r.remaining - written);
    }
  }
}

// Descriptor entry and the file's current status; false when the
// descriptor was not opened here (or was reused since).
bool Lookup(int fd, FdInfo &info, struct stat &st) {
  {
    // The entry is copied out so that the lock is not held during fstat or anything the caller
    // does next.
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    auto it = g_fds.find(fd);
    if (it == g_fds.end()) return false;
    info = it->second;
  }
  if (fstat(fd, &st) != 0) return false;
  // Another file behind the same number means the descriptor was closed and reused outside the
  // layer. The stale entry is dropped, so the new file does not inherit the old path's rules or
  // partition.
  if (st.st_dev != info.dev || st.st_ino != info.ino) {
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    g_fds.erase(fd);
    return false;
  }
  return true;
}

// Common body of all writes; off counts only when positional. The result may be short because of a
// rule, the partition or the host, and the caller has to deal with that.
ssize_t DoWrite(int fd, const void *buf, size_t n, off_t off, bool positional) {
  FdInfo info;
  struct stat st;
  // Empty writes and unknown descriptors meet no rule and no accounting.
  if (n == 0 || !Lookup(fd, info, st)) {
    return positional ? pwrite(fd, buf, n, off) : write(fd, buf, n);
  }
  int err = 0;
  std::vector<int> counted;
  int64_t allowed = WriteFault(info.board_path, n, &err, counted);
  if (allowed < 0) {
    errno = err;
    return -1;
  }
  uint64_t cur = (uint64_t)st.st_size;
  uint64_t start;
  if (positional) {
    start = (uint64_t)off;
  } else if (info.append) {
    // With O_APPEND the kernel writes at the end whatever the current position is, so the
    // simulator must be told the end too.
    start = cur;
  } else {
    off_t pos = lseek(fd, 0, SEEK_CUR);
    // A descriptor that cannot seek, such as a pipe, has no position; the size stands in for it.
    start = pos < 0 ? cur : (uint64_t)pos;
  }
  // Changes only this call's copy; the entry in g_fds keeps its binding.
  if (!S_ISREG(st.st_mode)) info.b.bound = false;
  StWrite sw;
  sw.ino = (uint64_t)st.st_ino;
  sw.cur = cur;
  sw.off = start;
  int64_t fit = St_PrepareWrite(info.b, sw, (uint64_t)allowed, &err);
  if (fit < 0) {
    errno = err;
    return -1;
  }
  ssize_t w = positional ? pwrite(fd, buf, (size_t)fit, off) : write(fd, buf, (size_t)fit);
  // The bookkeeping below may overwrite errno, which the caller needs when the host write failed.
  int saved = errno;
  St_FinishWrite(info.b, sw, w);
  ConsumeWritten(counted, w);
  errno = saved;
  return w;
}

// Rule first, then device state, so an injected errno wins over the simulator's. Descriptors not
// in the table are read directly.
ssize_t DoRead(int fd, void *buf, size_t n, off_t off, bool positional) {
  FdInfo info;
  struct stat st;
  if (Lookup(fd, info, st)) {
    int e = FaultFor(FILEIO_OP_READ, info.board_path);
    if (!e) e = St_CheckAccess(info.b, false);
    if (e) {
      errno = e;
      return -1;
    }
  }
  return positional ? pread(fd, buf, n, off) : read(fd, buf, n);
}

// Both kinds of sync answer to the one FILEIO_OP_FSYNC rule bit.
int DoSync(int fd, bool data_only) {
  FdInfo info;
  struct stat st;
  if (Lookup(fd, info, st)) {
    int e = FaultFor(FILEIO_OP_FSYNC, info.board_path);
    if (!e) e = St_CheckAccess(info.b, false);
    if (e) {
      errno = e;
      return -1;
    }
  }
  return data_only ? fdatasync(fd) : fsync(fd);
}

// Writes all n bytes (at off + progress when positional), retrying short
// counts and EINTR; *done gets the bytes written. 0, or -1 with errno (a
// write that moves nothing is EIO).
int WriteLoop(int fd, const void *buf, size_t n, off_t off, bool positional, size_t *done) {
  const char *p = static_cast<const char *>(buf);
  *done = 0;
  while (*done < n) {
    // Each turn passes through the rules again: if 60 bytes are cut to 40, the next turn asks for
    // the last 20 and meets the failure itself. The advancing offset is ignored for non-positional
    // writes, where the descriptor's own position moves.
    ssize_t w = DoWrite(fd, p + *done, n - *done, off + (off_t)*done, positional);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    // Without this a write that keeps moving nothing would loop forever.
    if (w == 0) {
      errno = EIO;
      return -1;
    }
    *done += (size_t)w;
  }
  return 0;
}

// ---- streams ----

struct StreamCookie {
  int fd;
};

ssize_t CookieRead(void *c, char *buf, size_t n) {
  return FileIO_Read(static_cast<StreamCookie *>(c)->fd, buf, n);
}

// Like the kernel-backed stream: short counts are retried, and a failure
// after some progress reports the progress (the stream then flags an error).
ssize_t CookieWrite(void *c, const char *buf, size_t n) {
  // Returns 0 rather than -1 when nothing was written, because fopencookie forbids a negative
  // result from its write callback.
  size_t done = 0;
  (void)WriteLoop(static_cast<StreamCookie *>(c)->fd, buf, n, 0, false, &done);
  return (ssize_t)done;
}

int CookieSeek(void *c, off64_t *off, int whence) {
  off_t r = lseek(static_cast<StreamCookie *>(c)->fd, (off_t)*off, whence);
  if (r < 0) return -1;
  *off = r;
  return 0;
}

// Runs from fclose. The g_streams entry goes before the descriptor is closed, since afterwards
// another stream could own the same number. The inner scope must end first because FileIO_Close
// takes g_fd_mutex too.
int CookieClose(void *c) {
  auto *cookie = static_cast<StreamCookie *>(c);
  int fd = cookie->fd;
  delete cookie;
  {
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    for (auto it = g_streams.begin(); it != g_streams.end(); ++it) {
      if (it->second == fd) {
        g_streams.erase(it);
        break;
      }
    }
  }
  return FileIO_Close(fd) == 0 ? 0 : EOF;
}

// Turns an fopen mode into open flags; letters it does not know, such as 'b', are ignored. The
// access mode is kept apart until the end because O_RDONLY, O_WRONLY and O_RDWR are values to
// replace, not bits to combine. "w+e" gives O_RDWR with O_CREAT, O_TRUNC and O_CLOEXEC.
bool ModeToFlags(const char *mode, int *flags) {
  if (!mode) return false;
  int acc;
  switch (mode[0]) {
    case 'r': acc = O_RDONLY; *flags = 0; break;
    case 'w': acc = O_WRONLY; *flags = O_CREAT | O_TRUNC; break;
    case 'a': acc = O_WRONLY; *flags = O_CREAT | O_APPEND; break;
    default: return false;
  }
  for (const char *p = mode + 1; *p; p++) {
    if (*p == '+') acc = O_RDWR;
    else if (*p == 'e') *flags |= O_CLOEXEC;
    else if (*p == 'x') *flags |= O_EXCL;
  }
  *flags |= acc;
  return true;
}

}  // namespace

// ---- wrappers ----

int FileIO_Open(const char *path, int flags, mode_t mode) {
  std::string board_path, host;
  if (!Resolve(path, board_path, host)) return -1;
  int e = FaultFor(FILEIO_OP_OPEN, board_path);
  if (e) {
    errno = e;
    return -1;
  }
  StBinding b = board_path.empty() ? StBinding{} : St_Bind(board_path);
  // Taken before the open, since O_TRUNC would already have wiped the old size that is given back
  // below.
  struct stat before;
  bool exists = stat(host.c_str(), &before) == 0;
  // Truncating or creating counts as writing even with O_RDONLY; O_CREAT on a file that exists
  // does not.
  bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) ||
                ((flags & O_CREAT) && !exists);
  e = St_CheckAccess(b, writes);
  if (e) {
    errno = e;
    return -1;
  }
  int fd = open(host.c_str(), flags, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) return fd;
  if ((flags & O_TRUNC) && exists && S_ISREG(before.st_mode) && (flags & O_ACCMODE) != O_RDONLY) {
    St_AdjustUsed(b, -(int64_t)St_Round((uint64_t)before.st_size));
  }
  FdInfo info;
  info.board_path = board_path;
  info.b = b;
  info.append = (flags & O_APPEND) != 0;
  info.dev = st.st_dev;
  info.ino = st.st_ino;
  std::lock_guard<std::mutex> lock(g_fd_mutex);
  // Assignment, not insertion, so an entry left by a close outside the layer is replaced.
  g_fds[fd] = info;
  return fd;
}

ssize_t FileIO_Write(int fd, const void *buf, size_t n) { return DoWrite(fd, buf, n, 0, false); }

ssize_t FileIO_Pwrite(int fd, const void *buf, size_t n, off_t off) {
  return DoWrite(fd, buf, n, off, true);
}

ssize_t FileIO_Read(int fd, void *buf, size_t n) { return DoRead(fd, buf, n, 0, false); }

ssize_t FileIO_Pread(int fd, void *buf, size_t n, off_t off) {
  return DoRead(fd, buf, n, off, true);
}

// Needs no bookkeeping: DoWrite asks the kernel for the position each time.
off_t FileIO_Lseek(int fd, off_t off, int whence) { return lseek(fd, off, whence); }

int FileIO_Fsync(int fd) { return DoSync(fd, false); }

int FileIO_Fdatasync(int fd) { return DoSync(fd, true); }

// Only FILEIO_OP_TRUNCATE rules apply, so growing a file uses up no write budget.
int FileIO_Ftruncate(int fd, off_t len) {
  FdInfo info;
  struct stat st;
  // The host call sets the errno for a negative length.
  if (len < 0 || !Lookup(fd, info, st)) return ftruncate(fd, len);
  int e = FaultFor(FILEIO_OP_TRUNCATE, info.board_path);
  if (e) {
    errno = e;
    return -1;
  }
  uint64_t cur = (uint64_t)st.st_size;
  uint64_t want = (uint64_t)len;
  if (want <= cur) {
    e = St_CheckAccess(info.b, true);
    if (e) {
      errno = e;
      return -1;
    }
    int r = ftruncate(fd, len);
    // The difference of the rounded sizes is booked, in the same unit FileIO_Open and
    // FileIO_Unlink give back.
    if (r == 0) St_AdjustUsed(info.b, (int64_t)St_Round(want) - (int64_t)St_Round(cur));
    return r;
  }
  // Growing counts against the capacity like a write of the new bytes.
  StWrite sw;
  sw.ino = (uint64_t)st.st_ino;
  sw.cur = cur;
  sw.off = cur;
  int64_t fit = St_PrepareWrite(info.b, sw, want - cur, &e);
  // A write may be cut short but a length change may not, so growth that fits only in part is
  // refused whole and booked as 0 bytes.
  if (fit < 0 || (uint64_t)fit < want - cur) {
    St_FinishWrite(info.b, sw, 0);
    errno = fit < 0 ? e : ENOSPC;
    return -1;
  }
  int r = ftruncate(fd, len);
  int saved = errno;
  St_FinishWrite(info.b, sw, r == 0 ? (int64_t)(want - cur) : 0);
  errno = saved;
  return r;
}

// The entry is erased before close(fd), because another thread may get the same number right after
// it. A rule only changes the result: the descriptor is really closed even when -1 comes back.
int FileIO_Close(int fd) {
  std::string board_path;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    auto it = g_fds.find(fd);
    if (it != g_fds.end()) {
      board_path = it->second.board_path;
      known = true;
      g_fds.erase(it);
    }
  }
  int e = known ? FaultFor(FILEIO_OP_CLOSE, board_path) : 0;
  int r = close(fd);
  if (e) {
    errno = e;
    return -1;
  }
  return r;
}

int FileIO_Unlink(const char *path) {
  std::string board_path, host;
  if (!Resolve(path, board_path, host)) return -1;
  int e = FaultFor(FILEIO_OP_UNLINK, board_path);
  StBinding b = board_path.empty() ? StBinding{} : St_Bind(board_path);
  if (!e) e = St_CheckAccess(b, true);
  if (e) {
    errno = e;
    return -1;
  }
  struct stat st;
  // Must be read before the unlink. Only the last link of a regular file frees space, and lstat
  // keeps a symbolic link from being taken for its target.
  bool counted = lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  int r = unlink(host.c_str());
  if (r == 0 && counted) St_AdjustUsed(b, -(int64_t)St_Round((uint64_t)st.st_size));
  return r;
}

int FileIO_Rename(const char *from, const char *to) {
  std::string fpath, fhost, tpath, thost;
  if (!Resolve(from, fpath, fhost) || !Resolve(to, tpath, thost)) return -1;
  // Rules are matched against the source path only.
  int e = FaultFor(FILEIO_OP_RENAME, fpath);
  StBinding bf = fpath.empty() ? StBinding{} : St_Bind(fpath);
  StBinding bt = tpath.empty() ? StBinding{} : St_Bind(tpath);
  // As with rename(2), a move between partitions, or between a bound and an unbound path, is
  // EXDEV. Past this point both sides share one partition, so one access check is enough.
  if (!e && (bf.bound != bt.bound ||
             (bf.bound && (bf.dev_id != bt.dev_id || bf.part != bt.part)))) {
    e = EXDEV;
  }
  if (!e) e = St_CheckAccess(bf, true);
  if (e) {
    errno = e;
    return -1;
  }
  struct stat fst, tst;
  // A replaced target gives its space back, except when both names are the same file: rename then
  // does nothing.
  bool replaces = lstat(thost.c_str(), &tst) == 0 && S_ISREG(tst.st_mode) && tst.st_nlink == 1 &&
                  !(lstat(fhost.c_str(), &fst) == 0 && fst.st_ino == tst.st_ino &&
                    fst.st_dev == tst.st_dev);
  int r = rename(fhost.c_str(), thost.c_str());
  if (r == 0 && replaces) St_AdjustUsed(bt, -(int64_t)St_Round((uint64_t)tst.st_size));
  return r;
}

// On failure part of the data may already be in the file, and the caller is not told how much.
int FileIO_WriteFull(int fd, const void *buf, size_t n) {
  size_t done = 0;
  return WriteLoop(fd, buf, n, 0, false, &done);
}

int FileIO_PwriteFull(int fd, const void *buf, size_t n, off_t off) {
  size_t done = 0;
  return WriteLoop(fd, buf, n, off, true, &done);
}

// Starts writing dirty pages out without waiting and without metadata, so it does not replace
// FileIO_Fsync. A length of 0 is skipped because sync_file_range reads it as "to the end of the
// file".
void FileIO_StartWriteBack(int fd, off_t off, off_t len) {
  if (fd >= 0 && off >= 0 && len > 0) (void)sync_file_range(fd, off, len, SYNC_FILE_RANGE_WRITE);
}

// Makes a new or renamed entry durable by syncing its directory. Takes a host path and passes no
// rule: "/a/b" syncs "/a", "/a" syncs "/", and "a" syncs ".".
int FileIO_SyncDirOf(const std::string &host_path) {
  const size_t slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : host_path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int r = fsync(fd);
  const int e = errno;
  close(fd);
  // EINVAL comes from file systems that cannot sync a directory and counts as done.
  if (r != 0 && e != EINVAL) {
    errno = e;
    return -1;
  }
  return 0;
}

FILE *FileIO_Fopen(const char *path, const char *mode) {
  int flags = 0;
  if (!ModeToFlags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = FileIO_Open(path, flags, 0666);
  if (fd < 0) return nullptr;
  auto *cookie = new StreamCookie{fd};
  cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
  FILE *f = fopencookie(cookie, mode, io);
  // No stream exists yet, so CookieClose will not run; cookie and descriptor are released here.
  if (!f) {
    int e = errno;
    delete cookie;
    FileIO_Close(fd);
    errno = e;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_fd_mutex);
  g_streams[f] = fd;
  return f;
}

// A cookie stream has no descriptor that fileno could report, hence the lookup in g_streams.
int FileIO_Fileno(FILE *f) {
  if (!f) return -1;
  {
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    auto it = g_streams.find(f);
    if (it != g_streams.end()) return it->second;
  }
  return fileno(f);
}

// ---- fault rules ----

int FileIO_AddFault(const FileIoFault &fault) {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  // Ids start at 1, so 0 can only mean refused.
  if (g_rules.size() >= kMaxRules) return 0;
  FaultRule r;
  r.id = g_next_rule++;
  r.f = fault;
  r.remaining = fault.after_bytes;
  g_rules.push_back(r);
  g_rule_count.store((int)g_rules.size());
  return r.id;
}

int FileIO_FailWritesAfter(const char *prefix, int64_t bytes, int err) {
  FileIoFault f;
  f.prefix = prefix ? prefix : "";
  f.ops = FILEIO_OP_WRITE;
  f.err = err;
  // A negative after_bytes would mean no byte counting at all; at 0 the very first write fails.
  f.after_bytes = bytes < 0 ? 0 : bytes;
  return FileIO_AddFault(f);
}

int FileIO_ShortWrites(const char *prefix, int64_t max_bytes, int count) {
  FileIoFault f;
  f.prefix = prefix ? prefix : "";
  f.ops = FILEIO_OP_WRITE;
  // WriteFault treats only a short_max above 0 as a short-write rule.
  f.short_max = max_bytes < 1 ? 1 : max_bytes;
  f.count = count;
  return FileIO_AddFault(f);
}

int FileIO_FailOps(const char *prefix, unsigned ops, int err, int count) {
  FileIoFault f;
  f.prefix = prefix ? prefix : "";
  f.ops = ops;
  f.err = err;
  f.count = count;
  return FileIO_AddFault(f);
}

void FileIO_RemoveFault(int id) {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  g_rules.erase(std::remove_if(g_rules.begin(), g_rules.end(),
                               [id](const FaultRule &r) { return r.id == id; }),
                g_rules.end());
  g_rule_count.store((int)g_rules.size());
}

// Numbering restarts, so an id kept from before may later name a different rule.
void FileIO_ClearFaults() {
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  g_rules.clear();
  g_next_rule = 1;
  g_rule_count.store(0);
}

std::string FileIO_DescribeFaults() {
  // Position i names operation bit 1 << i; the order must follow the FILEIO_OP_ values.
  static constexpr const char *kOpNames[] = {"open",     "write",  "read",   "fsync",
                                             "truncate", "unlink", "rename", "close"};
  std::lock_guard<std::mutex> lock(g_fault_mutex);
  std::string out;
  for (const auto &r : g_rules) {
    std::string ops;
    for (unsigned i = 0; i < 8; i++) {
      if (r.f.ops & (1u << i)) ops += (ops.empty() ? "" : ",") + std::string(kOpNames[i]);
    }
    out += "id=" + std::to_string(r.id) + " prefix=" + (r.f.prefix.empty() ? "*" : r.f.prefix) +
           " ops=" + ops + " err=" + St_ErrName(r.f.err);
    // Shows the budget still left, not the one the rule was set with.
    if (r.f.after_bytes >= 0) out += " after=" + std::to_string(r.remaining);
    if (r.f.short_max > 0) out += " short=" + std::to_string(r.f.short_max);
    out += " count=" + std::to_string(r.f.count) + "\n";
  }
  return out;
}
