// Kernel side of the storage simulator: mount(2), umount(2), statfs(2),
// device open/ioctl, and the checks the file layer makes before a write
// (device state, read-only mount, capacity). A mount point becomes a link to
// the partition's directory; the directory there is kept aside until umount.
// Any vigil thread; g_storage_mutex guards every table access. Never calls
// the host's mount or touches a host device.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/vlog.h"
#include "platform/boardconf.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "platform/host/storage_internal.h"

namespace fs = std::filesystem;

namespace {

// Mounting is acted out with symbolic links: Storage_Mount checks the request against the device
// table, swaps the mount point for a link to the partition's directory and records an StMount in
// g_st, and unmounting reverses both. The public calls take g_storage_mutex themselves, while the
// Locked helpers expect it to be held. File access goes through an StBinding from St_Bind, which
// remembers device, partition and epoch so that later checks notice a changed device. A growing
// write is bracketed by St_PrepareWrite, which reserves space, and St_FinishWrite, which corrects
// the reservation to what was written.
constexpr long kExt3Magic = 0xEF53;
constexpr long kMsdosMagic = 0x4d44;
constexpr long kJffs2Magic = 0x72b6;    // the board's flash root file system
// Storage_Statfs reports one inode for this many bytes, so a 1 GiB partition shows 1073741824 /
// 16384 = 65536 inodes.
constexpr uint64_t kExt3InodeBytes = 16384;
constexpr long long kDefaultRootfsMb = 64;
constexpr int kExt3ReservedPercent = 5;

// The whole path becomes one flat name: the directory of /mnt/usb1 is kept as .covered/%mnt%usb1.
std::string CoveredPath(const std::string &target) {
  std::string enc = target;
  std::replace(enc.begin(), enc.end(), '/', '%');
  return St_DisksDir() + "/.covered/" + enc;
}

// Makes the mount point show `to`: the directory there goes aside and a
// link takes its place. Result 0 or an errno.
int CoverTarget(const std::string &target, const std::string &to) {
  std::string host = Root_Path(target);
  std::string covered = CoveredPath(target);
  std::string tmp = covered + ".link";
  std::error_code ec;
  fs::create_directories(fs::path(covered).parent_path(), ec);
  // Leftovers under either name would break the steps below: symlink fails on an existing name,
  // and a directory cannot be renamed onto one that is not empty.
  fs::remove_all(covered, ec);
  fs::remove(tmp, ec);
  if (symlink(to.c_str(), tmp.c_str()) != 0) return errno;
  // The exchange is atomic, so other threads see either the directory or the link. Afterwards the
  // temporary name holds the old directory, which the next rename moves aside.
  if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE) == 0) {
    if (rename(tmp.c_str(), covered.c_str()) != 0) return errno;
    return 0;
  }
  // Host without exchange: a short moment without the mount point.
  if (rename(host.c_str(), covered.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return e;
  }
  if (rename(tmp.c_str(), host.c_str()) != 0) return errno;
  return 0;
}

// Puts the directory kept aside back at the mount point.
void UncoverTarget(const std::string &target) {
  std::string host = Root_Path(target);
  std::string covered = CoveredPath(target);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(covered, ec))) {
    if (renameat2(AT_FDCWD, covered.c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE) == 0) {
      // After the swap this name holds the mount link, and removing a link leaves the partition's
      // files alone.
      unlink(covered.c_str());
      return;
    }
    unlink(host.c_str());
    if (rename(covered.c_str(), host.c_str()) == 0) return;
  }
  // When no directory could be put back, an empty one replaces the link so that the mount point
  // still exists.
  unlink(host.c_str());
  fs::create_directories(host, ec);
}

// True when this process holds a descriptor (or its working directory)
// below dir: the kernel refuses to unmount a file system in use.
bool ProcessUses(const std::string &dir) {
  // The slash after the prefix matters: for /d/p1, the path /d/p1/a is below but /d/p10 is not.
  auto below = [&](const std::string &p) {
    return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 &&
                        p[dir.size()] == '/');
  };
  char buf[4096];
  ssize_t n = readlink("/proc/self/cwd", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    if (below(buf)) return true;
  }
  DIR *d = opendir("/proc/self/fd");
  if (!d) return false;
  bool used = false;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    buf[n] = '\0';
    if (below(buf)) {
      used = true;
      break;
    }
  }
  closedir(d);
  return used;
}

// An ext3 partition also mounts as ext2 and a vfat one as msdos. Any other partition type matches
// nothing, so its mount ends in EINVAL.
bool FsMatches(const std::string &part_fs, const std::string &fstype) {
  if (part_fs == "ext3") return fstype == "ext3" || fstype == "ext2";
  if (part_fs == "vfat") return fstype == "vfat" || fstype == "msdos";
  return false;
}

// Returns 0 or an errno; the caller holds g_storage_mutex. The order of the checks decides which
// error is seen when several apply: an unknown type comes before a busy target, and that before a
// missing device.
int MountLocked(const std::string &source, const std::string &target_in, std::string fstype,
                unsigned long flags) {
  if (!St_EnsureLoaded()) return EIO;
  std::string target = St_NormalisePath(target_in);
  if (target.empty() || target == "/") return ENOENT;
  bool autodetect = fstype.empty() || fstype == "auto";
  if (!autodetect && fstype != "ext3" && fstype != "ext2" && fstype != "vfat" &&
      fstype != "msdos") {
    return ENODEV;
  }
  std::string host_target = Root_Path(target);
  if (St_FindMountTarget(target)) return EBUSY;
  struct stat st;
  if (stat(host_target.c_str(), &st) != 0) return ENOENT;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  std::string src = St_NormalisePath(source);
  if (src.compare(0, 5, "/dev/") != 0) {
    return access(Root_Path(src).c_str(), F_OK) == 0 ? ENOTBLK : ENOENT;
  }
  if (access(Root_Path(src).c_str(), F_OK) != 0) return ENOENT;
  int part_index = 0;
  StDevice *d = St_FindNode(src.substr(5), &part_index);
  if (!d) return ENXIO;
  StPart *p = St_FindPart(*d, part_index);
  if (!p) return ENXIO;
  if (d->error == "busy") return EBUSY;
  if (d->error == "nomedium") return ENXIO;
  if (d->error == "nodev") return ENODEV;
  if (d->error == "io") return EIO;
  if (d->error == "unformatted") return EINVAL;
  // With autodetection the type is the partition's own, so the match below fails only for one that
  // is neither ext3 nor vfat.
  if (autodetect) fstype = p->fs;
  if (!FsMatches(p->fs, fstype)) return EINVAL;
  // The link is made before the record is added, so a failure here leaves the mount table as it
  // was.
  int e = CoverTarget(target, St_PartDir(*d, part_index));
  if (e) return e;
  StMount m;
  m.source = source;
  m.target = target;
  m.fstype = fstype;
  m.dev_id = d->id;
  m.part = part_index;
  m.flags = flags & (MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_SYNCHRONOUS);
  // A device in the readonly state still mounts, but is marked read-only even without MS_RDONLY.
  m.ro = (flags & MS_RDONLY) || d->error == "readonly";
  g_st.mounts.push_back(m);
  // Makes the first growing write measure the used space anew instead of relying on a count from
  // before the mount.
  p->used_valid = false;
  St_Commit();
  return 0;
}

int UmountLocked(const std::string &target_in, bool lazy) {
  if (!St_EnsureLoaded()) return EIO;
  std::string target = St_NormalisePath(target_in);
  if (target.empty()) return ENOENT;
  StMount *m = St_FindMountTarget(target);
  if (!m) {
    struct stat st;
    return stat(Root_Path(target).c_str(), &st) == 0 ? EINVAL : ENOENT;
  }
  StDevice *d = St_FindById(m->dev_id);
  if (!lazy) {
    if (d && d->error == "busy") return EBUSY;
    // With the device gone from the table there is no directory to test, so the unmount goes
    // ahead.
    std::string dir = d ? St_PartDir(*d, m->part) : std::string();
    if (!dir.empty() && ProcessUses(dir)) return EBUSY;
  }
  UncoverTarget(target);
  for (auto it = g_st.mounts.end(); it != g_st.mounts.begin();) {
    --it;
    if (it->target == target) {
      g_st.mounts.erase(it);
      break;
    }
  }
  St_Commit();
  return 0;
}

StPart *PartOf(const StBinding &b, StDevice **dev) {
  StDevice *d = St_FindById(b.dev_id);
  if (dev) *dev = d;
  return d ? St_FindPart(*d, b.part) : nullptr;
}

// Adds up the regular files below the root. The iterator does not follow directory links by
// default, so a mounted partition, being a link, is not counted. Storage_Statfs runs this walk
// under the lock, so its cost holds up other callers.
int64_t RootfsUsed() {
  int64_t sum = 0;
  std::error_code ec;
  std::string board = Root_Path("/board");
  fs::recursive_directory_iterator it(Root_Dir(), fs::directory_options::skip_permission_denied,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A separate error code lets one unreadable file be passed over, whereas an error in ec ends
    // the walk.
    std::error_code ec2;
    if (it->path() == board) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->symlink_status(ec2).type() != fs::file_type::regular) continue;
    uintmax_t sz = it->file_size(ec2);
    if (!ec2) sum += (int64_t)St_Round(sz);
  }
  return sum;
}

}  // namespace

// ---- kernel calls ----

int Storage_Mount(const char *source, const char *target, const char *fstype,
                  unsigned long flags, const void *data) {
  (void)data;
  if (!source || !target || !fstype) {
    errno = EFAULT;
    return -1;
  }
  int e;
  {
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    e = MountLocked(source, target, fstype, flags);
  }
  // The lock is released by now, and errno is set only after the event is written, so logging
  // cannot overwrite it.
  Event_Write("disk", "mount %s %s %s -> %s", source, target, fstype, St_ErrName(e));
  if (e) {
    errno = e;
    return -1;
  }
  return 0;
}

int Storage_Umount(const char *target) {
  if (!target) {
    errno = EFAULT;
    return -1;
  }
  int e;
  {
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    e = UmountLocked(target, false);
  }
  Event_Write("disk", "umount %s -> %s", target, St_ErrName(e));
  if (e) {
    errno = e;
    return -1;
  }
  return 0;
}

int Storage_Statfs(const char *path, struct statfs *out) {
  if (!path || !out) {
    errno = EFAULT;
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  std::string board_path = St_EnsureLoaded() ? St_NormalisePath(path) : std::string();
  struct stat st;
  if (board_path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::memset(out, 0, sizeof *out);
  out->f_bsize = (long)kStBlock;
  out->f_frsize = (long)kStBlock;
  out->f_namelen = 255;
  StMount *m = St_MountOfPath(board_path);
  if (!m) {
    if (stat(Root_Path(board_path).c_str(), &st) != 0) return -1;
    uint64_t cap = (uint64_t)BoardConf_GetInt("rootfs_size_mb", kDefaultRootfsMb) * kStMiB;
    uint64_t used = (uint64_t)RootfsUsed();
    out->f_type = kJffs2Magic;
    out->f_blocks = cap / kStBlock;
    out->f_bfree = out->f_bavail = used < cap ? (cap - used) / kStBlock : 0;
    return 0;
  }
  StDevice *d = St_FindById(m->dev_id);
  StPart *p = d ? St_FindPart(*d, m->part) : nullptr;
  if (!d || !p || !d->attached || d->error == "io" || d->error == "nomedium") {
    errno = EIO;
    return -1;
  }
  if (d->error == "nosys") {
    errno = ENOSYS;
    return -1;
  }
  // Tested after the device state, so a failed device answers EIO even for a path that does not
  // exist.
  if (stat(Root_Path(board_path).c_str(), &st) != 0) return -1;
  uint64_t used = (uint64_t)St_RefreshUsed(*d, *p);
  uint64_t blocks = p->bytes / kStBlock;
  uint64_t used_blocks = used / kStBlock;
  uint64_t bfree = blocks > used_blocks ? blocks - used_blocks : 0;
  out->f_blocks = blocks;
  out->f_bfree = bfree;
  // Drive letter and partition make the number: sdb with partition 1 gives 1 * 16 + 1 = 17.
  out->f_fsid.__val[0] = d->kname.size() == 3 ? (d->kname[2] - 'a') * 16 + m->part : 0;
  out->f_fsid.__val[1] = 8;
  out->f_flags = (m->ro ? ST_RDONLY : 0) | ((m->flags & MS_NODEV) ? ST_NODEV : 0) |
                 ((m->flags & MS_NOSUID) ? ST_NOSUID : 0) | ((m->flags & MS_NOEXEC) ? ST_NOEXEC : 0);
  if (m->fstype == "vfat" || m->fstype == "msdos") {
    out->f_type = kMsdosMagic;
    out->f_bavail = bfree;
  } else {
    out->f_type = kExt3Magic;
    // The reserve lowers f_bavail but not f_bfree: of 1000 blocks 50 are held back, so 200 free
    // leave 150 available and 30 free leave none.
    uint64_t reserved = blocks * kExt3ReservedPercent / 100;
    out->f_bavail = bfree > reserved ? bfree - reserved : 0;
    out->f_files = std::max<uint64_t>(p->bytes / kExt3InodeBytes, 16);
    uint64_t in_use = (uint64_t)p->files + 11;  // the first inodes are the file system's own
    out->f_ffree = out->f_files > in_use ? out->f_files - in_use : 0;
  }
  return 0;
}

int Storage_DevOpen(const char *dev, int flags) {
  if (!dev) {
    errno = EFAULT;
    return -1;
  }
  std::string node;
  {
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    std::string board_path = St_EnsureLoaded() ? St_NormalisePath(dev) : std::string();
    if (board_path.compare(0, 5, "/dev/") != 0) {
      errno = ENOENT;
      return -1;
    }
    int part = 0;
    StDevice *d = St_FindNode(board_path.substr(5), &part);
    if (!d || (part != 0 && !St_FindPart(*d, part))) {
      errno = ENOENT;
      return -1;
    }
    if (d->error == "nomedium") {
      errno = ENOMEDIUM;
      return -1;
    }
    node = Root_Path(board_path);
  }
  // Without O_CREAT, a node that vanished since the check gives an error and not a new plain file.
  // The open runs outside the lock, and the caller owns the descriptor.
  return open(node.c_str(), (flags & ~(O_CREAT | O_TRUNC | O_APPEND)) | O_CLOEXEC);
}

// Finds the device from the path behind the descriptor, so no table of open devices is needed. The
// buffer at arg must fit the answer, up to STORAGE_BUS_ID_SIZE bytes for the bus name.
int Storage_DevIoctl(int fd, unsigned long request, void *arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) {
    errno = EBADF;
    return -1;
  }
  buf[n] = '\0';
  std::string path = buf;
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  std::string devdir = Root_Dir() + "/dev/";
  if (!St_EnsureLoaded() || path.compare(0, devdir.size(), devdir) != 0) {
    errno = ENOTTY;
    return -1;
  }
  int part = 0;
  StDevice *d = St_FindNode(path.substr(devdir.size()), &part);
  // The kernel adds this text to the link of a descriptor whose file was removed, so a node taken
  // away while open gives ENXIO.
  if (!d || path.find(" (deleted)") != std::string::npos) {
    errno = ENXIO;
    return -1;
  }
  StPart *p = St_FindPart(*d, part);
  // A partition that no longer exists counts as 0 bytes, and the size requests still succeed.
  uint64_t bytes = part == 0 ? St_DeviceBytes(*d) : (p ? p->bytes : 0);
  if (request == SCSI_IOCTL_GET_PCI) {
    char id[STORAGE_BUS_ID_SIZE] = {};
    std::string bus = !d->usb              ? "sata" + std::to_string(d->slot)
                      : d->port == "back1" ? "1-1:1.0"
                      : d->port == "back2" ? "1-2:1.0"
                                           : "1-3:1.0";
    std::memcpy(id, bus.c_str(), std::min(bus.size(), sizeof id - 1));
    std::memcpy(arg, id, sizeof id);
    return 0;
  }
  if (request == STORAGE_SCSI_GET_IDLUN) {
    // The host number's low byte goes to the top of the first word: host 2 gives 0x02000000. The
    // second word holds the number in full.
    int32_t v[2] = {(int32_t)((uint32_t)(d->host & 0xff) << 24), d->host};
    std::memcpy(arg, v, sizeof v);
    return 0;
  }
  if (request == STORAGE_SCSI_GET_BUS_NUMBER) {
    int32_t h = d->host;
    std::memcpy(arg, &h, sizeof h);
    return 0;
  }
  if (request == BLKGETSIZE64) {
    std::memcpy(arg, &bytes, sizeof bytes);
    return 0;
  }
  if (request == BLKGETSIZE) {
    unsigned long sectors = (unsigned long)(bytes / 512);
    std::memcpy(arg, &sectors, sizeof sectors);
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

// Used by the umount program: lazy unmount ignores a busy file system.
int St_UmountForProgram(const std::string &target, bool lazy) {
  int e;
  {
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    e = UmountLocked(target, lazy);
  }
  Event_Write("disk", "umount %s -> %s", target.c_str(), St_ErrName(e));
  return e;
}

// ---- file-layer hooks ----

StBinding St_Bind(const std::string &board_path) {
  // The early returns hand this back without setting bound, and the other hooks then let the file
  // pass unchecked.
  StBinding b;
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  if (!St_EnsureLoaded()) return b;
  StMount *m = St_MountOfPath(board_path);
  if (!m) return b;
  StDevice *d = St_FindById(m->dev_id);
  if (!d) return b;
  b.bound = true;
  b.dev_id = d->id;
  b.part = m->part;
  // A later change of the device's epoch makes AccessLocked answer EIO for this binding, even if
  // the same device is attached again.
  b.epoch = d->epoch;
  b.ro = m->ro;
  return b;
}

namespace {
int AccessLocked(const StBinding &b, bool write) {
  if (!b.bound) return 0;
  StDevice *d = nullptr;
  StPart *p = PartOf(b, &d);
  if (!d || !p || !d->attached || d->epoch != b.epoch) return EIO;
  if (d->error == "io" || d->error == "nomedium") return EIO;
  if (!write) return 0;
  if (d->error == "readonly") return EROFS;
  // Write access follows the mount table as it is now, not b.ro. After a lazy unmount no record
  // matches, so writes get EROFS while reads still pass.
  for (const auto &m : g_st.mounts) {
    if (m.dev_id == b.dev_id && m.part == b.part && !m.ro) return 0;
  }
  return EROFS;
}
}  // namespace

int St_CheckAccess(const StBinding &b, bool write) {
  if (!b.bound) return 0;
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  return AccessLocked(b, write);
}

namespace {
constexpr uint64_t kFatFileMax = 0xFFFFFFFFull;  // largest file of a FAT file system
}  // namespace

// Returns how many of the n bytes may be written, or -1 with the reason in *err. The caller must
// pass the same w to St_FinishWrite afterwards, with off and cur unchanged, or the reservation
// stays booked.
int64_t St_PrepareWrite(const StBinding &b, StWrite &w, uint64_t n, int *err) {
  w.reserved = 0;
  w.pending = false;
  if (!b.bound) return (int64_t)n;
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  int e = AccessLocked(b, true);
  if (e) {
    *err = e;
    return -1;
  }
  // A write that ends within the current size needs no new space, so nothing is reserved and
  // St_FinishWrite has nothing to settle.
  if (w.off + n <= w.cur || n == 0) return (int64_t)n;
  StDevice *d = nullptr;
  StPart *p = PartOf(b, &d);
  // FAT keeps a file's size in 32 bits: no byte at or past 4 GiB - 1.
  if (p->fs == "vfat" && w.off + n > kFatFileMax) {
    if (w.off >= kFatFileMax) {
      *err = EFBIG;
      return -1;
    }
    // Shortens a write that crosses the limit: from offset 4294967290, 5 bytes still fit.
    n = kFatFileMax - w.off;
  }
  if (!p->used_valid) St_RefreshUsed(*d, *p);
  // Space is counted in rounded sizes. If a block were 4096 bytes, growing a file from 1000 to
  // 6000 bytes would take 8192 - 4096 = 4096 more.
  uint64_t growth = St_Round(w.off + n) - St_Round(w.cur);
  // Before refusing, measure again: files may have gone behind the layer.
  if ((uint64_t)p->used + growth > p->bytes && St_UsedMayBeStale(*d, *p)) St_RefreshUsed(*d, *p);
  uint64_t fit = n;
  if ((uint64_t)p->used + growth > p->bytes) {
    // Full: the kernel writes what fits and then refuses.
    uint64_t room = p->bytes > (uint64_t)p->used ? p->bytes - (uint64_t)p->used : 0;
    // The file can fill its last block and then take whole free blocks. With 4096-byte blocks, cur
    // and off at 1000 and 5000 bytes of room, the end is 4096 + 4096 = 8192, so 7192 bytes fit.
    uint64_t max_end = St_Round(w.cur) + room / kStBlock * kStBlock;
    if (max_end <= w.off) {
      *err = ENOSPC;
      return -1;
    }
    fit = std::min<uint64_t>(n, max_end - w.off);
    growth = St_Round(w.off + fit) - St_Round(w.cur);
  }
  // Booked before the data is written, so that two writers cannot both be promised the same room.
  p->used += (int64_t)growth;
  w.reserved = (int64_t)growth;
  w.end = w.off + fit;
  // Per inode, first is the furthest end among the writes in flight and second is their number;
  // St_FinishWrite drops the entry with the last one.
  auto &flight = p->pending[w.ino];
  flight.first = std::max(flight.first, w.end);
  flight.second++;
  w.pending = true;
  return (int64_t)fit;
}

void St_FinishWrite(const StBinding &b, StWrite &w, int64_t written) {
  if (!b.bound || !w.pending) return;
  uint64_t end = written > 0 ? std::max<uint64_t>(w.cur, w.off + (uint64_t)written) : w.cur;
  int64_t actual = (int64_t)(St_Round(end) - St_Round(w.cur));
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StPart *p = PartOf(b, nullptr);
  if (!p) return;
  // Replaces the reservation with the real growth: a failed write that had reserved 4096 bytes
  // gives all 4096 back.
  p->used += actual - w.reserved;
  auto flight = p->pending.find(w.ino);
  if (flight != p->pending.end() && --flight->second.second <= 0) p->pending.erase(flight);
  w.pending = false;
}

void St_AdjustUsed(const StBinding &b, int64_t delta) {
  if (!b.bound || delta == 0) return;
  std::lock_guard<std::mutex> lock(g_storage_mutex);
  StPart *p = PartOf(b, nullptr);
  // Without a valid count there is nothing to correct, since the next measurement reads the files
  // themselves. The floor at 0 keeps a large negative delta from making the count negative.
  if (p && p->used_valid) p->used = std::max<int64_t>(0, p->used + delta);
}
