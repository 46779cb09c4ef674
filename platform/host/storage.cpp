// Storage device model of the host board: the devices (internal disks, USB
// sticks), their partitions and contents under <root>/board/disks, their
// state files, and the kernel's view of them (/proc/partitions,
// /proc/mounts, nodes under /dev). Entered by any vigil thread and the
// console server; g_storage_mutex guards the tables. Never writes outside
// the data root and never reaches a host device.
#include "platform/storage.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "base/vlog.h"
#include "platform/boardconf.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "platform/host/storage_internal.h"

namespace fs = std::filesystem;

std::mutex g_storage_mutex;
StState g_st;

namespace {

// Mount points of the board's root file system.
constexpr const char *kMountPoints[] = {"/hdda", "/hddb", "/usba", "/usbb", "/usbc"};
// Has the same extension as the device files beside it, so LoadState must skip it by name or it
// would be read as a device.
constexpr const char *kStorageState = "storage.state";

std::string DisksDir() { return Root_Path("/board/disks"); }

// Time of the directory itself, -1 when it cannot be read. It moves when an entry directly inside
// is added, removed or renamed, not when a file grows or a subdirectory changes.
int64_t DirMtimeNs(const std::string &dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return -1;
  return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}
// Mount links point here while their device is detached or their partition no longer exists, so
// the mount point still resolves to a directory.
std::string GoneDir() { return DisksDir() + "/.gone"; }

// Accepts a value only when all of it is a number that fits: "12x" and an overflow both give def,
// as does a missing key.
uint64_t ParseU64(const KeyValues &kv, const char *key, uint64_t def) {
  auto it = kv.find(key);
  if (it == kv.end()) return def;
  char *end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(it->second.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return def;
  return v;
}

std::string Get(const KeyValues &kv, const char *key, const std::string &def = "") {
  auto it = kv.find(key);
  return it == kv.end() ? def : it->second;
}

// Writes a generated kernel file in one piece so readers never see half.
void WriteWhole(const std::string &path, const std::string &text) {
  // The temporary file lies beside the target so that the rename stays within one file system and
  // replaces the old text in one step. On failure the old file stays as it was.
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    if (!f) {
      V_FAIL("create %s: %s\n", tmp.c_str(), std::strerror(errno));
      return;
    }
    f << text;
    // Flushing here brings out write errors such as a full disk before the old file is replaced;
    // the end of the block then closes the stream ahead of the rename.
    if (!f.flush()) {
      V_FAIL("write %s: %s\n", tmp.c_str(), std::strerror(errno));
      return;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    V_FAIL("rename %s: %s\n", path.c_str(), std::strerror(errno));
  }
}

// Counterpart of DeviceFromKeys; the key names must agree. St_Commit also compares this map with
// the last one written to decide whether a device changed, so a field left out here is neither
// kept nor able to trigger a write. The usage figures and pending sizes are not kept.
KeyValues DeviceToKeys(const StDevice &d) {
  KeyValues kv;
  kv["kind"] = d.usb ? "usb" : "hdd";
  kv["slot"] = std::to_string(d.slot);
  kv["port"] = d.port;
  kv["attached"] = d.attached ? "1" : "0";
  kv["host"] = std::to_string(d.host);
  kv["kname"] = d.kname;
  kv["capacity"] = std::to_string(d.capacity);
  kv["conf_size_mb"] = std::to_string(d.conf_size_mb);
  kv["layout"] = d.layout;
  kv["error"] = d.error;
  kv["format_exit"] = std::to_string(d.format_exit);
  kv["format_signal"] = std::to_string(d.format_signal);
  kv["epoch"] = std::to_string(d.epoch);
  // One key per partition, holding file system and size, such as part1 = "ext3 1048576". An empty
  // file system is written as "none" because the reader splits at the first space and needs a word
  // before it.
  for (const auto &p : d.parts) {
    kv["part" + std::to_string(p.index)] =
        (p.fs.empty() ? std::string("none") : p.fs) + " " + std::to_string(p.bytes);
  }
  return kv;
}

// Missing or unreadable numbers fall back to defaults. A detached device gets host -1 and no
// kernel name whatever its file says, matching what St_Detach leaves.
StDevice DeviceFromKeys(const std::string &id, const KeyValues &kv) {
  StDevice d;
  d.id = id;
  d.usb = Get(kv, "kind") == "usb";
  // A slot of -1 is written as "-1"; strtoull wraps it to the largest 64-bit value and the casts
  // bring it back to -1.
  d.slot = (int)(long long)ParseU64(kv, "slot", (uint64_t)-1);
  if (d.usb) d.slot = -1;
  d.port = Get(kv, "port");
  d.attached = Get(kv, "attached") == "1";
  d.host = d.attached ? (int)ParseU64(kv, "host", 0) : -1;
  d.kname = d.attached ? Get(kv, "kname") : std::string();
  d.capacity = St_Round(ParseU64(kv, "capacity", kStDefaultUsbBytes));
  d.conf_size_mb = (long long)ParseU64(kv, "conf_size_mb", 0);
  d.layout = Get(kv, "layout", "raw");
  d.error = Get(kv, "error", "none");
  d.format_exit = (int)ParseU64(kv, "format_exit", 0);
  d.format_signal = (int)ParseU64(kv, "format_signal", 0);
  d.epoch = (uint32_t)ParseU64(kv, "epoch", 1);
  // Index 0 is the file system of a "whole" layout and 1 to 3 are the partitions of a "hdd"
  // layout. A layout with more partitions needs a higher bound here, or the extra ones are lost at
  // the next load.
  for (int i = 0; i <= 3; i++) {
    std::string v = Get(kv, ("part" + std::to_string(i)).c_str());
    if (v.empty()) continue;
    size_t sp = v.find(' ');
    if (sp == std::string::npos) continue;
    StPart p;
    p.index = i;
    p.fs = v.substr(0, sp);
    if (p.fs == "none") p.fs.clear();
    p.bytes = St_Round(std::strtoull(v.c_str() + sp + 1, nullptr, 10));
    d.parts.push_back(p);
  }
  return d;
}

// Mount records are kept as "dev|part|flags|ro|fstype|source|target".
std::string MountToText(const StMount &m) {
  // The fields are not escaped: a bar inside one of them makes more than seven pieces, and
  // MountFromText then refuses the record.
  return m.dev_id + "|" + std::to_string(m.part) + "|" + std::to_string(m.flags) + "|" +
         (m.ro ? "1" : "0") + "|" + m.fstype + "|" + m.source + "|" + m.target;
}

// Splits at every bar and keeps empty pieces, so an empty source still counts towards the seven
// fields. The target is normalised again, which refuses a relative path or one with "..". On
// false, m may be partly filled and must be dropped.
bool MountFromText(const std::string &t, StMount &m) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t bar = t.find('|', start);
    f.push_back(t.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (f.size() != 7) return false;
  m.dev_id = f[0];
  m.part = std::atoi(f[1].c_str());
  m.flags = std::strtoul(f[2].c_str(), nullptr, 10);
  m.ro = f[3] == "1";
  m.fstype = f[4];
  m.source = f[5];
  m.target = St_NormalisePath(f[6]);
  return !m.target.empty();
}

uint64_t BackupPartBytes() {
  // Raised to at least 1 below, since a negative number would turn into a huge size in the
  // unsigned cast.
  long long mb = BoardConf_GetInt("disk_backup_mb", kStDefaultBackupMb);
  if (mb < 1) mb = 1;
  return (uint64_t)mb * kStMiB;
}

long long ConfDiskMb(int slot) {
  std::string key = "disk" + std::to_string(slot) + "_size_mb";
  long long mb = BoardConf_GetInt(key.c_str(), kStDefaultDiskMb);
  return mb < 1 ? 1 : mb;
}

}  // namespace

// Builds a formatted internal disk and deletes whatever the directory of that id held, through
// St_MakeLayout. The result is detached and not yet in g_st; the caller adds it and attaches it.
// The capacity must be set before the layout is made, because partition 1 takes its size from it.
StDevice St_NewDisk(int slot) {
  StDevice d;
  d.id = "disk" + std::to_string(slot);
  d.slot = slot;
  d.conf_size_mb = ConfDiskMb(slot);
  d.capacity = (uint64_t)d.conf_size_mb * kStMiB;
  St_MakeLayout(d, "hdd", "ext3");
  return d;
}

namespace {

void EnsureMountPoints() {
  std::error_code ec;
  for (const char *mp : kMountPoints) {
    fs::path p = Root_Path(mp);
    // Looks at the entry itself without following it: a mount link whose target is gone still
    // counts as present and is left alone.
    if (fs::symlink_status(p, ec).type() == fs::file_type::not_found) {
      fs::create_directories(p, ec);
    }
  }
  fs::create_directories(GoneDir(), ec);
}

// Identity of the last commit: every commit replaces storage.state.
int64_t StateStamp() {
  // Mixes inode and modification time, so that a replacement within the same clock tick can still
  // be told apart by its inode. Gives -1 when there is no state file.
  struct stat st;
  if (stat((DisksDir() + "/" + kStorageState).c_str(), &st) != 0) return -1;
  return (int64_t)st.st_ino * 1000003 + (int64_t)st.st_mtim.tv_sec * 1000000000 +
         st.st_mtim.tv_nsec;
}

// Reads the tables of the current root. The owner (the process that ran
// Storage_Init: vigil) repairs and rewrites what it loaded; another process
// (vigilnet, a tool) only reads, so it never overwrites a newer state.
int LoadState(bool owner) {
  // Replaces the whole table, so pointers to devices, partitions or mounts taken before a load are
  // no longer valid.
  g_st = StState{};
  g_st.root = Root_Dir();
  g_st.owner = owner;
  std::error_code ec;
  fs::create_directories(DisksDir(), ec);
  if (ec) {
    V_FAIL("create %s: %s\n", DisksDir().c_str(), ec.message().c_str());
    return 0;
  }
  EnsureMountPoints();
  KeyValues top;
  std::string top_path = DisksDir() + "/" + kStorageState;
  if (!BoardConf_ReadFile(top_path, top)) {
    // Fresh board: the internal disks of board.conf, formatted, not mounted.
    long long count = BoardConf_GetInt("disk_count", STORAGE_HDD_SLOTS);
    for (int i = 0; i < STORAGE_HDD_SLOTS && i < count; i++) {
      // Stored first and attached second: St_Attach changes the stored entry and looks through
      // g_st.devs for letters in use, so disk0 becomes sda and disk1 becomes sdb.
      g_st.devs.push_back(St_NewDisk(i));
      St_Attach(g_st.devs.back());
    }
    St_Commit();
    g_st.stamp = StateStamp();
    return 1;
  }
  // Taken before the device files are read. A commit that lands during the walk leaves a different
  // stamp behind, and a reader loads again at its next St_EnsureLoaded.
  g_st.stamp = StateStamp();
  g_st.generation = ParseU64(top, "generation", 0);
  g_st.next_host = (int)ParseU64(top, "next_host", STORAGE_HDD_SLOTS);
  // Host numbers below STORAGE_HDD_SLOTS belong to the internal disks, which use their slot as
  // host number; USB numbers start above them.
  if (g_st.next_host < STORAGE_HDD_SLOTS) g_st.next_host = STORAGE_HDD_SLOTS;
  for (auto &e : fs::directory_iterator(DisksDir(), ec)) {
    std::string name = e.path().filename().string();
    if (name == kStorageState || e.path().extension() != ".state") continue;
    KeyValues kv;
    if (!BoardConf_ReadFile(e.path().string(), kv)) continue;
    if ((int)g_st.devs.size() >= kStMaxKnown) break;
    g_st.devs.push_back(DeviceFromKeys(e.path().stem().string(), kv));
    // Keeps the keys as they stand in the file, not as parsed, so that St_Commit rewrites a device
    // whose defaults, rounding or size now differ from its file.
    g_st.written[g_st.devs.back().id] = kv;
  }
  // Directory order is unspecified; sorting by id gives the same table at each load. It has to
  // come before anything keeps a pointer into the vector.
  std::sort(g_st.devs.begin(), g_st.devs.end(),
            [](const StDevice &a, const StDevice &b) { return a.id < b.id; });
  // A changed board.conf size applies to the internal disk it names.
  for (auto &d : g_st.devs) {
    if (d.usb || d.slot < 0) continue;
    long long mb = ConfDiskMb(d.slot);
    if (mb != d.conf_size_mb) {
      d.conf_size_mb = mb;
      d.capacity = (uint64_t)mb * kStMiB;
      // Only the main partition follows the new size: index 0 for a "whole" layout, else 1. A raw
      // disk has no partition, so just its capacity changes. The contents are not touched.
      if (StPart *p = St_FindPart(d, d.layout == "whole" ? 0 : 1)) p->bytes = d.capacity;
    }
  }
  // Mount records are numbered without gaps and the first missing number ends the list. Their
  // order matters, as later mounts cover earlier ones. A record whose device is unknown is
  // dropped.
  for (int i = 0;; i++) {
    std::string v = Get(top, ("mount" + std::to_string(i)).c_str());
    if (v.empty()) break;
    StMount m;
    if (MountFromText(v, m) && St_FindById(m.dev_id)) g_st.mounts.push_back(m);
  }
  if (owner) {
    // The links are set again before the commit, as they may still point where an earlier run left
    // them.
    for (auto &d : g_st.devs) St_RetargetMounts(d);
    St_Commit();
    g_st.stamp = StateStamp();
  }
  return 1;
}

std::string PartitionsText() {
  std::string out = "major minor  #blocks  name\n\n";
  std::vector<const StDevice *> att;
  for (const auto &d : g_st.devs) {
    if (d.attached && !d.kname.empty()) att.push_back(&d);
  }
  std::sort(att.begin(), att.end(),
            [](const StDevice *a, const StDevice *b) { return a->kname < b->kname; });
  char line[160];
  for (const StDevice *d : att) {
    // The letter gives the disk number and each disk has 16 minor numbers: sdb is index 1, so the
    // disk gets minor 16 and sdb2 gets 16 + 2 = 18. Sizes are printed in blocks of 1024 bytes.
    int index = d->kname[2] - 'a';
    std::snprintf(line, sizeof line, "%4d  %4d %10llu %s scsi/host%d/bus0/target0/lun0/disc\n", 8,
                  index * 16, (unsigned long long)(St_DeviceBytes(*d) / 1024), d->kname.c_str(),
                  d->host);
    out += line;
    for (const auto &p : d->parts) {
      // Index 0 is a file system on the bare disk without a partition table; the disk's own line
      // already stands for it.
      if (p.index == 0) continue;
      std::snprintf(line, sizeof line, "%4d  %4d %10llu %s%d discs/disc%d/part%d\n", 8,
                    index * 16 + p.index, (unsigned long long)(p.bytes / 1024), d->kname.c_str(),
                    p.index, index, p.index);
      out += line;
    }
  }
  return out;
}

std::string MountsText() {
  std::string out = "rootfs / rootfs rw 0 0\nproc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n";
  for (const auto &m : g_st.mounts) {
    std::string opts = m.ro ? "ro" : "rw";
    if (m.flags & MS_SYNCHRONOUS) opts += ",sync";
    if (m.flags & MS_NOSUID) opts += ",nosuid";
    if (m.flags & MS_NODEV) opts += ",nodev";
    if (m.flags & MS_NOEXEC) opts += ",noexec";
    if (m.fstype == "vfat") {
      opts += ",fmask=0022,dmask=0022,codepage=cp437,iocharset=iso8859-1";
    } else {
      opts += ",data=ordered";
    }
    out += m.source + " " + m.target + " " + m.fstype + " " + opts + " 0 0\n";
  }
  return out;
}

// Device nodes: one empty file per attached disk and partition.
void SyncNodes() {
  // Collects the wanted names first, then removes surplus nodes and creates missing ones, so nodes
  // that stay are not touched.
  std::set<std::string> want;
  for (const auto &d : g_st.devs) {
    if (!d.attached || d.kname.empty()) continue;
    want.insert(d.kname);
    for (const auto &p : d.parts) {
      if (p.index > 0) want.insert(d.kname + std::to_string(p.index));
    }
  }
  std::error_code ec;
  fs::path dev = Root_Path("/dev");
  fs::create_directories(dev, ec);
  for (auto &e : fs::directory_iterator(dev, ec)) {
    std::string n = e.path().filename().string();
    // Only "sd", a letter in range and nothing but digits after it counts as a disk node: sda and
    // sda12 match, while console and ttyAMA1 do not and stay in place.
    bool ours = n.size() >= 3 && n.compare(0, 2, "sd") == 0 && n[2] >= 'a' &&
                n[2] < 'a' + kStMaxDevices &&
                std::all_of(n.begin() + 3, n.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ours && !want.count(n)) fs::remove(e.path(), ec);
  }
  for (const auto &n : want) {
    fs::path p = dev / n;
    if (!fs::exists(p, ec)) std::ofstream(p.string()).flush();
  }
}

}  // namespace

// ---- model helpers ----

std::string St_NormalisePath(const std::string &path) {
  // Turns a host path below the root or a board path into a plain board path: "//usba/./x/"
  // becomes "/usba/x". An empty result means refused, which happens for a relative path and for
  // any ".." part.
  std::string p = path;
  const std::string &root = Root_Dir();
  // The root must be followed by a slash: with root "/r", "/r/hdda" becomes "/hdda" but "/rx/hdda"
  // keeps its prefix. The length test comes first so that the index stays in range.
  if (!root.empty() && p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
      p[root.size()] == '/') {
    p = p.substr(root.size());
  }
  if (p.empty() || p[0] != '/') return std::string();
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') i++;
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::string();
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

std::string St_DisksDir() { return DisksDir(); }

std::string St_PartDir(const StDevice &d, int part) {
  return DisksDir() + "/" + d.id + "/part" + std::to_string(part);
}

// The pointer leads into g_st.devs and holds only until a device is added or removed or the table
// is loaded again.
StDevice *St_FindById(const std::string &id) {
  for (auto &d : g_st.devs) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Tries id, kernel name, internal slot digit and USB port, in that order, so "0" finds the disk in
// slot 0 before a USB port of that name. Detached devices are found by id, and internal ones by
// slot too; kernel name and port need an attached device.
StDevice *St_FindDevice(const std::string &ref) {
  if (ref.empty()) return nullptr;
  if (StDevice *d = St_FindById(ref)) return d;
  for (auto &d : g_st.devs) {
    if (d.attached && d.kname == ref) return &d;
  }
  if (ref.size() == 1 && ref[0] >= '0' && ref[0] < '0' + STORAGE_HDD_SLOTS) {
    for (auto &d : g_st.devs) {
      if (!d.usb && d.slot == ref[0] - '0') return &d;
    }
  }
  for (auto &d : g_st.devs) {
    if (d.usb && d.attached && d.port == ref) return &d;
  }
  return nullptr;
}

StPart *St_FindPart(StDevice &d, int index) {
  for (auto &p : d.parts) {
    if (p.index == index) return &p;
  }
  return nullptr;
}

// Splits a node name into device and partition: "sda" gives part 0, "sda1" gives part 1, "sda12"
// matches nothing. Whether the partition exists is not checked, and part stays untouched when the
// result is null.
StDevice *St_FindNode(const std::string &node, int *part) {
  for (auto &d : g_st.devs) {
    if (!d.attached || d.kname.empty() || node.compare(0, d.kname.size(), d.kname) != 0) continue;
    std::string rest = node.substr(d.kname.size());
    if (rest.empty()) {
      *part = 0;
      return &d;
    }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') {
      *part = rest[0] - '0';
      return &d;
    }
  }
  return nullptr;
}

StMount *St_FindMountTarget(const std::string &target) {
  // Searched from the newest record, since the last mount on a target is the one in effect.
  for (auto it = g_st.mounts.rbegin(); it != g_st.mounts.rend(); ++it) {
    if (it->target == target) return &*it;
  }
  return nullptr;
}

StMount *St_MountOfPath(const std::string &board_path) {
  StMount *best = nullptr;
  for (auto &m : g_st.mounts) {
    // The character after the target must be a slash, so "/usba2/x" does not count as lying under
    // "/usba".
    bool under = board_path == m.target ||
                 (board_path.size() > m.target.size() && board_path.compare(0, m.target.size(), m.target) == 0 &&
                  board_path[m.target.size()] == '/');
    // The deepest target wins, and with equal lengths the later mount, hence the >=.
    if (under && (!best || m.target.size() >= best->target.size())) best = &m;
  }
  return best;
}

// Walks the partition's directory and stores the result with the time and directory stamp that
// St_UsedMayBeStale checks. The file count includes directories and links; the byte sum takes
// regular files only, each rounded by St_Round. A missing directory gives a valid result of 0.
int64_t St_RefreshUsed(StDevice &d, StPart &p) {
  int64_t sum = 0, files = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(St_PartDir(d, p.index),
                                      fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    files++;
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    uint64_t size = (uint64_t)st.st_size;
    auto flight = p.pending.find((uint64_t)st.st_ino);
    // A file with an entry in pending counts with the larger of its size on disk and the pending
    // size, looked up by inode.
    if (flight != p.pending.end()) size = std::max(size, flight->second.first);
    sum += (int64_t)St_Round(size);
  }
  p.used = sum;
  p.files = files;
  p.used_valid = true;
  p.walk_ms = Clock_MonoMs();
  p.walk_mtime_ns = DirMtimeNs(St_PartDir(d, p.index));
  return sum;
}

bool St_UsedMayBeStale(const StDevice &d, const StPart &p) {
  // The directory stamp catches changes at the top level at once; growing files and changes in
  // subdirectories do not move it and show only after kStRewalkMs.
  return !p.used_valid || Clock_MonoMs() - p.walk_ms >= kStRewalkMs ||
         DirMtimeNs(St_PartDir(d, p.index)) != p.walk_mtime_ns;
}

// For a "hdd" layout the capacity is the size of partition 1 alone, so the device is larger than
// its capacity: the table, partition 2 and partition 3 come on top. A "whole" layout has no table,
// and a raw device is just its capacity.
uint64_t St_DeviceBytes(const StDevice &d) {
  if (d.layout == "raw") return d.capacity;
  uint64_t sum = d.layout == "whole" ? 0 : kStTableBytes;
  for (const auto &p : d.parts) sum += p.bytes;
  return sum;
}

namespace {
StPart MakePart(int index, uint64_t bytes, const std::string &fs_name) {
  StPart p;
  p.index = index;
  p.bytes = bytes;
  p.fs = fs_name;
  return p;
}
}  // namespace

void St_MakeLayout(StDevice &d, const std::string &layout, const std::string &fs_name) {
  // Destroys the contents of the device and leaves empty partition directories. It neither commits
  // nor moves mount links; both are left to the caller. The "hdd" layout is ext3 throughout and
  // ignores fs_name; an unknown layout name ends as "raw" without partitions.
  std::error_code ec;
  fs::remove_all(DisksDir() + "/" + d.id, ec);
  d.parts.clear();
  d.layout = layout;
  // Rounded before the partitions are made, because they copy this value.
  d.capacity = St_Round(d.capacity);
  if (layout == "hdd") {
    d.parts.push_back(MakePart(1, d.capacity, "ext3"));
    d.parts.push_back(MakePart(2, kStAuxBytes, "ext3"));
    d.parts.push_back(MakePart(3, BackupPartBytes(), "ext3"));
  } else if (layout == "usb") {
    d.parts.push_back(MakePart(1, d.capacity, fs_name.empty() ? "vfat" : fs_name));
  } else if (layout == "whole") {
    d.parts.push_back(MakePart(0, d.capacity, fs_name.empty() ? "vfat" : fs_name));
  } else {
    d.layout = "raw";
  }
  for (const auto &p : d.parts) fs::create_directories(St_PartDir(d, p.index), ec);
  d.epoch++;
}

void St_Attach(StDevice &d) {
  // Attaching twice changes nothing: letter, host number and epoch stay.
  if (d.attached) return;
  std::set<char> taken;
  for (const auto &o : g_st.devs) {
    if (o.attached && o.kname.size() == 3) taken.insert(o.kname[2]);
  }
  // Takes the lowest free letter: with sda and sdc in use the next device becomes sdb.
  char letter = 'a';
  while (taken.count(letter) && letter < 'a' + kStMaxDevices - 1) letter++;
  d.kname = std::string("sd") + letter;
  // A USB device gets a new host number at every attach, while an internal disk keeps its slot
  // number.
  d.host = d.usb ? g_st.next_host++ : d.slot;
  d.attached = true;
  d.epoch++;
}

void St_Detach(StDevice &d) {
  // Mount records stay in the table; a following St_RetargetMounts sends their links to the gone
  // directory. The usage figures are marked invalid so that the next use walks the directory
  // again.
  d.attached = false;
  d.kname.clear();
  d.host = -1;
  d.epoch++;
  for (auto &p : d.parts) p.used_valid = false;
}

void St_RetargetMounts(StDevice &d) {
  std::error_code ec;
  fs::create_directories(GoneDir(), ec);
  for (const auto &m : g_st.mounts) {
    if (m.dev_id != d.id) continue;
    std::string to = d.attached && St_FindPart(d, m.part) ? St_PartDir(d, m.part) : GoneDir();
    fs::create_directories(to, ec);
    std::string link = Root_Path(m.target);
    std::string tmp = link + ".mnt-tmp";
    // A link left by an interrupted run would make create_symlink fail.
    fs::remove(tmp, ec);
    fs::create_symlink(to, tmp, ec);
    // Renaming over an existing link swaps it in one step, so the mount point is never missing for
    // a thread that resolves it meanwhile.
    if (!ec) fs::rename(tmp, link, ec);
    if (ec) V_FAIL("point %s at %s: %s\n", m.target.c_str(), to.c_str(), ec.message().c_str());
  }
}

const char *St_ErrName(int err) {
  switch (err) {
    case 0: return "ok";
    case ENOENT: return "ENOENT";
    case ENOTDIR: return "ENOTDIR";
    case ENOTBLK: return "ENOTBLK";
    case ENXIO: return "ENXIO";
    case ENODEV: return "ENODEV";
    case EINVAL: return "EINVAL";
    case EBUSY: return "EBUSY";
    case EIO: return "EIO";
    case EROFS: return "EROFS";
    case ENOSPC: return "ENOSPC";
    case ENOSYS: return "ENOSYS";
    case ENOMEDIUM: return "ENOMEDIUM";
    case EXDEV: return "EXDEV";
    default: return "error";
  }
}

void St_Commit() {
  // The order matters: device files go first and storage.state last, so a reader that notices the
  // new stamp finds the device files already written. The /proc files and nodes are derived from
  // memory and follow even when a state file could not be written.
  std::error_code ec;
  fs::create_directories(DisksDir(), ec);
  for (const auto &d : g_st.devs) {
    KeyValues kv = DeviceToKeys(d);
    auto known = g_st.written.find(d.id);
    if (known != g_st.written.end() && known->second == kv) continue;
    if (!BoardConf_WriteFile(DisksDir() + "/" + d.id + ".state", kv)) {
      V_FAIL("write state of %s: %s\n", d.id.c_str(), std::strerror(errno));
      // The device is not noted as written, so the next commit tries it again.
      continue;
    }
    g_st.written[d.id] = kv;
  }
  // storage.state is replaced at every commit: readers notice the change.
  KeyValues top;
  top["generation"] = std::to_string(++g_st.generation);
  top["next_host"] = std::to_string(g_st.next_host);
  for (size_t i = 0; i < g_st.mounts.size(); i++) {
    top["mount" + std::to_string(i)] = MountToText(g_st.mounts[i]);
  }
  if (!BoardConf_WriteFile(DisksDir() + "/" + kStorageState, top)) {
    V_FAIL("write %s: %s\n", kStorageState, std::strerror(errno));
  }
  // Taken from the file just written, so that this process does not mistake its own commit for a
  // foreign one.
  g_st.stamp = StateStamp();
  fs::create_directories(Root_Path("/proc"), ec);
  WriteWhole(Root_Path("/proc/partitions"), PartitionsText());
  WriteWhole(Root_Path("/proc/mounts"), MountsText());
  SyncNodes();
}

int St_EnsureLoaded() {
  // To be called before looking anything up, since a reload invalidates earlier pointers. Gives 0
  // without a root or when the load fails. The owner does not compare stamps, as its memory is the
  // source of the files.
  if (Root_Dir().empty()) return 0;
  if (g_st.root != Root_Dir()) return LoadState(false);
  // A reader process follows the owner's commits.
  if (!g_st.owner && StateStamp() != g_st.stamp) return LoadState(false);
  return 1;
}

// ---- public ----

int Storage_Init() {
  {
    // Root_Init must have run before. The lock ends with this block, so the programs and console
    // commands are registered without holding it.
    std::lock_guard<std::mutex> lock(g_storage_mutex);
    if (Root_Dir().empty() || !LoadState(true)) return 0;
  }
  St_RegisterPrograms();
  St_RegisterConsole();
  return 1;
}
