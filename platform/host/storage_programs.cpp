// Storage programs of the board, simulated for the command layer: mount and
// umount (messages and exit statuses of util-linux: 0 ok, 1 bad usage, 32
// per failed mount point) and format_script (partitions and formats a
// device: "hdd" gives three ext3 partitions, "usb" one FAT partition).
// Entered by whichever thread runs the command; takes g_storage_mutex for
// table access. Messages go to stderr like the real programs' output.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/vlog.h"
#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "platform/host/storage_internal.h"

namespace {

// Each command handler parses its arguments, does the work through the storage layer, and turns
// the resulting errno into a message and an exit status. SimMount and SimUmount go through calls
// that take g_storage_mutex themselves, so they must not hold it at that point. SimFormat takes
// the lock for FormatLocked, which edits the device table directly and refuses a disk with a
// mounted partition. St_RegisterPrograms ties the handlers to their command names.
constexpr int kExitUsage = 1;     // util-linux: incorrect invocation
constexpr int kExitFail = 32;     // util-linux: mount failure
constexpr int kExitMax = 255;
constexpr int kShellSignalBase = 128;  // status of a command killed by a signal

bool PathExists(const std::string &board_path) {
  struct stat st;
  return !board_path.empty() && stat(Root_Path(board_path).c_str(), &st) == 0;
}

// Options apply from left to right, so "ro,rw" ends up writable. An unknown word sets *bad but
// does not stop the parsing; *bad is not cleared here, so the caller must start it at false.
unsigned long ParseOptions(const std::string &opts, bool *bad) {
  unsigned long flags = 0;
  size_t start = 0;
  while (start <= opts.size() && !opts.empty()) {
    size_t comma = opts.find(',', start);
    std::string o = opts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (o == "ro") flags |= MS_RDONLY;
    else if (o == "rw") flags &= ~(unsigned long)MS_RDONLY;
    else if (o == "nodev") flags |= MS_NODEV;
    else if (o == "nosuid") flags |= MS_NOSUID;
    else if (o == "noexec") flags |= MS_NOEXEC;
    else if (o == "sync") flags |= MS_SYNCHRONOUS;
    else if (o != "defaults" && !o.empty()) *bad = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return flags;
}

// Prints the first four of six fields from the board's own /proc/mounts. If that file is absent,
// nothing is printed and the status is still 0.
int ListMounts() {
  std::ifstream f(Root_Path("/proc/mounts"));
  std::string src, dir, type, opts, a, b;
  while (f >> src >> dir >> type >> opts >> a >> b) {
    std::printf("%s on %s type %s (%s)\n", src.c_str(), dir.c_str(), type.c_str(), opts.c_str());
  }
  std::fflush(stdout);
  return 0;
}

void MountMessage(int err, const std::string &src, const std::string &tgt,
                  const std::string &type) {
  const char *t = tgt.c_str();
  const char *s = src.c_str();
  switch (err) {
    case EBUSY:
      std::fprintf(stderr, "mount: %s: %s already mounted or mount point busy.\n", t, s);
      break;
    case ENOENT:
      // ENOENT can mean the target or the source, so the target is looked up again to choose the
      // message.
      if (!PathExists(tgt)) {
        std::fprintf(stderr, "mount: %s: mount point does not exist.\n", t);
      } else {
        std::fprintf(stderr, "mount: %s: special device %s does not exist.\n", t, s);
      }
      break;
    case ENOTDIR: std::fprintf(stderr, "mount: %s: mount point is not a directory.\n", t); break;
    case ENOTBLK: std::fprintf(stderr, "mount: %s: %s is not a block device.\n", t, s); break;
    case ENXIO: std::fprintf(stderr, "mount: %s: %s is not a valid block device.\n", t, s); break;
    case ENODEV:
      std::fprintf(stderr, "mount: %s: unknown filesystem type '%s'.\n", t, type.c_str());
      break;
    case EINVAL:
      std::fprintf(stderr,
                   "mount: %s: wrong fs type, bad option, bad superblock on %s, missing codepage "
                   "or helper program, or other error.\n",
                   t, s);
      break;
    case EIO: std::fprintf(stderr, "mount: %s: can't read superblock on %s.\n", t, s); break;
    default:
      std::fprintf(stderr, "mount: %s: mount(2) system call failed: %s.\n", t, std::strerror(err));
  }
}

// mount [-t type] [-o options] [-r|-w] device dir; without arguments it
// lists the mounted file systems.
int SimMount(const CmdArgs &a) {
  std::string type, opts;
  bool ro = false, rw = false;
  std::vector<std::string> pos;
  for (size_t i = 1; i < a.size(); i++) {
    // As the last argument, -t or -o has no value and falls through to the bad usage branch.
    if ((a[i] == "-t" || a[i] == "-o") && i + 1 < a.size()) {
      (a[i] == "-t" ? type : opts) = a[i + 1];
      i++;
    } else if (a[i] == "-r") {
      ro = true;
    } else if (a[i] == "-w") {
      rw = true;
    } else if (a[i] == "-v" || a[i] == "-n") {
    } else if (!a[i].empty() && a[i][0] == '-') {
      std::fprintf(stderr, "mount: bad usage\nTry 'mount --help' for more information.\n");
      return kExitUsage;
    } else {
      pos.push_back(a[i]);
    }
  }
  if (pos.empty() && type.empty() && opts.empty()) return ListMounts();
  if (pos.size() == 1) {
    std::fprintf(stderr, "mount: %s: can't find in /etc/fstab.\n", pos[0].c_str());
    return kExitUsage;
  }
  if (pos.size() != 2) {
    std::fprintf(stderr, "mount: bad usage\nTry 'mount --help' for more information.\n");
    return kExitUsage;
  }
  bool bad = false;
  unsigned long flags = ParseOptions(opts, &bad);
  // Applied after the -o list, so these switches override it; with both -r and -w given, -w wins.
  if (ro) flags |= MS_RDONLY;
  if (rw) flags &= ~(unsigned long)MS_RDONLY;
  std::string tgt = St_NormalisePath(pos[1]);
  if (tgt.empty()) tgt = pos[1];
  int err = 0;
  // An unknown option is reported as EINVAL without trying the mount.
  if (bad) {
    err = EINVAL;
  } else if (Storage_Mount(pos[0].c_str(), pos[1].c_str(), type.empty() ? "auto" : type.c_str(),
                           flags, nullptr) != 0) {
    err = errno;
  }
  if (!err) return 0;
  MountMessage(err, pos[0], tgt, type);
  return kExitFail;
}

// umount [-l] [-f] dir|device ...: each failed one adds 32 to the status,
// as util-linux does.
int SimUmount(const CmdArgs &a) {
  bool lazy = false;
  std::vector<std::string> pos;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i] == "-l") {
      lazy = true;
    } else if (a[i] == "-f" || a[i] == "-v" || a[i] == "-n") {
    } else if (!a[i].empty() && a[i][0] == '-') {
      std::fprintf(stderr, "umount: bad usage\nTry 'umount --help' for more information.\n");
      return kExitUsage;
    } else {
      pos.push_back(a[i]);
    }
  }
  if (pos.empty()) {
    std::fprintf(stderr, "umount: bad usage\nTry 'umount --help' for more information.\n");
    return kExitUsage;
  }
  int rc = 0;
  for (const auto &p : pos) {
    std::string t = St_NormalisePath(p);
    // Messages keep the name the user gave, even when a device is replaced by its mount point
    // below.
    std::string shown = t.empty() ? p : t;
    if (t.compare(0, 5, "/dev/") == 0) {
      // A device names its most recent mount.
      std::lock_guard<std::mutex> lock(g_storage_mutex);
      if (St_EnsureLoaded()) {
        for (const auto &m : g_st.mounts) {
          if (St_NormalisePath(m.source) == t) t = m.target;
        }
      }
    }
    // The lock taken above has ended with its block. St_UmountForProgram takes the same mutex,
    // which is not recursive, so holding it here would deadlock.
    int err = t.empty() ? ENOENT : St_UmountForProgram(t, lazy);
    if (!err) continue;
    // A device without a mount also lands here: its node exists but is no mount point, so it is
    // shown as not mounted.
    if (err == EINVAL && PathExists(t)) {
      std::fprintf(stderr, "umount: %s: not mounted.\n", shown.c_str());
    } else if (err == EINVAL || err == ENOENT) {
      std::fprintf(stderr, "umount: %s: no mount point specified.\n", shown.c_str());
    } else if (err == EBUSY) {
      std::fprintf(stderr, "umount: %s: target is busy.\n", shown.c_str());
    } else {
      std::fprintf(stderr, "umount: %s: umount failed: %s.\n", shown.c_str(), std::strerror(err));
    }
    rc += kExitFail;
  }
  // Three failures give 96. Eight would give 256, which wraps to 0 in an eight-bit exit status and
  // would look like success, hence the cap.
  return rc > kExitMax ? kExitMax : rc;
}

// Returns the exit status and puts a short reason in what for the event log. The caller holds
// g_storage_mutex. All refusals come before the first change to the layout, so a refused disk
// keeps its partitions.
int FormatLocked(const std::string &kind, const std::string &disk, std::string &what) {
  if (!St_EnsureLoaded()) return 1;
  std::string board_path = St_NormalisePath(disk);
  int part = 0;
  StDevice *d = board_path.compare(0, 5, "/dev/") == 0 ? St_FindNode(board_path.substr(5), &part) : nullptr;
  // Only a whole disk can be formatted; a partition node such as /dev/sda1 is turned away like a
  // missing device.
  if (!d || part != 0) {
    std::fprintf(stderr, "format_script: cannot open %s: No such file or directory\n",
                 disk.c_str());
    what = "no device";
    return 1;
  }
  if (d->error == "io" || d->error == "nomedium") {
    std::fprintf(stderr, "format_script: %s: %s\n", disk.c_str(),
                 d->error == "io" ? "Input/output error" : "No medium found");
    what = d->error;
    return 1;
  }
  if (d->error == "busy") {
    std::fprintf(stderr,
                 "format_script: %s is apparently in use by the system; will not make a "
                 "filesystem here!\n",
                 disk.c_str());
    what = "busy";
    return 1;
  }
  // One mounted partition is enough to block the whole disk, since the new layout would replace
  // the directories in use.
  for (const auto &m : g_st.mounts) {
    if (m.dev_id == d->id) {
      std::fprintf(stderr, "format_script: %s is mounted; will not make a filesystem here!\n",
                   m.source.c_str());
      what = "mounted on " + m.target;
      return 1;
    }
  }
  // Tested before the signal, so when both are set the exit code wins and the old layout stays.
  if (d->format_exit != 0) {
    std::fprintf(stderr, "format_script: formatting %s failed\n", disk.c_str());
    what = "injected exit " + std::to_string(d->format_exit);
    return d->format_exit;
  }
  if (d->format_signal != 0) {
    // Killed half way: the old partitions are gone, the new ones not made.
    St_MakeLayout(*d, "raw", "");
    St_Commit();
    what = "killed by signal " + std::to_string(d->format_signal);
    // Follows the shell's convention: signal 9 gives 128 + 9 = 137.
    return kShellSignalBase + d->format_signal;
  }
  St_MakeLayout(*d, kind == "hdd" ? "hdd" : "usb", kind == "hdd" ? "ext3" : "vfat");
  // A successful format ends these two states, so the next mount is no longer refused as
  // unformatted or forced to read-only. Other error states are left as they are.
  if (d->error == "unformatted" || d->error == "readonly") d->error = "none";
  St_Commit();
  what = "formatted " + kind;
  return 0;
}

// format_script hdd|usb <disk> <part1> <part2> [<part3>]
int SimFormat(const CmdArgs &a) {
  // The count includes the program name. Partition arguments are not passed on: the kind alone
  // decides the layout.
  if (a.size() < 4 || (a[1] != "hdd" && a[1] != "usb")) {
    std::fprintf(stderr, "usage: format_script hdd|usb <disk> <part1> <part2> [<part3>]\n");
    return kExitUsage;
  }
  std::string what;
  int status;
  {
    // The inner block frees the lock before the event is written.
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    status = FormatLocked(a[1], a[2], what);
  }
  Event_Write("disk", "format %s %s -> %d (%s)", a[1].c_str(), a[2].c_str(), status, what.c_str());
  return status;
}

}  // namespace

void St_RegisterPrograms() {
  // The chain stops at the first name that cannot be registered, so the ones after it are not
  // tried.
  if (!Cmd_RegisterSim("mount", SimMount) || !Cmd_RegisterSim("umount", SimUmount) ||
      !Cmd_RegisterSim("format_script", SimFormat)) {
    V_FAIL("command table full\n");
  }
}
