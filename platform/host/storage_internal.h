// Storage simulator internals shared by the device model (storage.cpp), the
// kernel calls and programs (storage_mount.cpp), the console commands
// (storage_console.cpp) and the file layer (fileio.cpp).
// Everything here is guarded by g_storage_mutex unless a function says it
// takes the lock itself. Nothing here touches paths outside the data root.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

constexpr uint64_t kStBlock = 4096;            // block size of every simulated file system
constexpr uint64_t kStMiB = 1024ull * 1024ull;
constexpr uint64_t kStTableBytes = kStMiB;     // room before the first partition
constexpr uint64_t kStAuxBytes = 16 * kStMiB;  // second partition of a disk
constexpr long long kStDefaultDiskMb = 16384;  // internal disk data partition (above the 5 GiB low mark)
constexpr long long kStDefaultBackupMb = 1024; // third partition (CD image work area)
constexpr uint64_t kStDefaultUsbBytes = 1024 * kStMiB;
constexpr int kStMaxDevices = 16;              // attached at once: kernel names sda .. sdp
constexpr int kStMaxKnown = 32;                // disks and sticks the board remembers
constexpr int64_t kStRewalkMs = 1000;          // a full partition is measured again at most this often
                                               // unless its top directory changed

// One partition (index 1..3) or the whole device (index 0, no table).
struct StPart {
  int index = 0;
  uint64_t bytes = 0;   // capacity
  std::string fs;       // "ext3", "vfat", "" (no valid file system)
  int64_t used = 0;     // cached bytes stored (block-rounded file sizes)
  int64_t files = 0;    // entries (files and directories) at the last walk
  bool used_valid = false;
  std::map<uint64_t, std::pair<uint64_t, int>> pending;  // inode -> (end reserved, writes) in flight
  int64_t walk_ms = 0;  // monotonic time of the last walk
  int64_t walk_mtime_ns = 0;  // modification time of the top directory then
};

struct StDevice {
  std::string id;            // stable name: "disk0", "usb-back1" ...
  bool usb = false;
  int slot = -1;             // internal slot (= SCSI host), -1 for sticks
  std::string port;          // sticks: back1, back2, front
  bool attached = false;
  int host = -1;             // SCSI host while attached
  std::string kname;         // kernel name while attached
  uint64_t capacity = 0;     // data partition bytes
  long long conf_size_mb = 0;  // board.conf size last applied (internal disks)
  std::string layout;        // "hdd" 3 partitions, "usb" 1, "whole" fs on the device, "raw" none
  std::vector<StPart> parts;
  std::string error = "none";
  int format_exit = 0;
  int format_signal = 0;
  uint32_t epoch = 1;        // changes when contents are replaced (format, pull)
};

struct StMount {
  std::string source;   // as given ("/dev/sda1")
  std::string target;   // normalised recorder path ("/hdda")
  std::string fstype;   // as mounted
  std::string dev_id;
  int part = 0;
  unsigned long flags = 0;  // MS_* flags asked
  bool ro = false;
};

struct StState {
  std::string root;              // data root the tables belong to
  std::vector<StDevice> devs;
  std::vector<StMount> mounts;
  int next_host = 2;             // SCSI host number of the next stick
  bool owner = false;            // loaded by Storage_Init: this process writes the state
  uint64_t generation = 0;       // commits so far (kept in storage.state)
  std::map<std::string, std::map<std::string, std::string>> written;  // device files as on disk
  int64_t stamp = -1;            // identity of storage.state when last read or written
};

extern std::mutex g_storage_mutex;
extern StState g_st;

// Loads the tables of the current root when they belong to another root
// (or none). Caller holds g_storage_mutex. Result 1 ok, 0 failure.
int St_EnsureLoaded();
// Writes every state file and regenerates /proc/partitions, /proc/mounts
// and the device nodes. Caller holds the mutex.
void St_Commit();

// Lookups (caller holds the mutex); null when not found.
StDevice *St_FindDevice(const std::string &ref);
StDevice *St_FindById(const std::string &id);
StPart *St_FindPart(StDevice &d, int index);
// Device and partition index of a node name ("sdc1" -> stick, 1).
StDevice *St_FindNode(const std::string &node, int *part);
StMount *St_FindMountTarget(const std::string &target);
// Mount that holds a normalised recorder path (longest target prefix).
StMount *St_MountOfPath(const std::string &board_path);

// Host directory of a partition's contents.
std::string St_PartDir(const StDevice &d, int part);
// Directory of the board's storage state and contents.
std::string St_DisksDir();
// Bytes stored in a partition (walks its directory, refreshes the cache).
int64_t St_RefreshUsed(StDevice &d, StPart &p);
// True when files may have changed behind the file layer since the last
// walk (top directory changed, or a second passed).
bool St_UsedMayBeStale(const StDevice &d, const StPart &p);
// Block-rounded size.
inline uint64_t St_Round(uint64_t n) { return (n + kStBlock - 1) / kStBlock * kStBlock; }
// Normalised recorder path: "/hdda//x/" -> "/hdda/x"; a host path under the
// root is turned back into the recorder path. Empty when unsafe or relative.
std::string St_NormalisePath(const std::string &path);
// Whole device size in bytes (partitions and table).
uint64_t St_DeviceBytes(const StDevice &d);
// Partition layout of a format ("hdd", "usb") for a device.
void St_MakeLayout(StDevice &d, const std::string &layout, const std::string &fs);
// A new internal disk for a slot, sized by board.conf, formatted.
StDevice St_NewDisk(int slot);
// Attaches / detaches a device: kernel name, host number, nodes.
void St_Attach(StDevice &d);
void St_Detach(StDevice &d);
// Points the mount points of a device's mounts at an empty directory (the
// device went away) or back at the partition.
void St_RetargetMounts(StDevice &d);
// Text of an errno value for messages ("EBUSY").
const char *St_ErrName(int err);

// Unmount for the umount program (lazy ignores a busy file system); result
// 0 or an errno. Takes the mutex.
int St_UmountForProgram(const std::string &target, bool lazy);

// Registers the programs and the console commands (storage_mount.cpp,
// storage_console.cpp).
void St_RegisterPrograms();
void St_RegisterConsole();

// ---- File-layer hooks (take the mutex themselves) ----

// What a file belongs to: a partition of a device while mounted.
struct StBinding {
  bool bound = false;     // false: flash root file system, no checks
  std::string dev_id;
  int part = 0;
  uint32_t epoch = 0;
  bool ro = false;
};
StBinding St_Bind(const std::string &board_path);
// Checks the device behind a binding for an access; 0 ok or an errno.
int St_CheckAccess(const StBinding &b, bool write);
// One write (or growing truncate) between its check and its end. The room
// it reserved counts for the file until it finishes, so a walk of the
// partition meanwhile neither misses nor doubles it.
struct StWrite {
  uint64_t ino = 0;      // file written
  uint64_t cur = 0;      // its size before
  uint64_t off = 0;      // where the write starts
  uint64_t end = 0;      // end of the reserved range
  int64_t reserved = 0;  // bytes added to the partition's count
  bool pending = false;  // registered in the partition's in-flight table
};
// Before writing n bytes as described by w (ino, cur, off filled): returns
// the bytes that fit (n, fewer, or -1 with *err = ENOSPC/EIO/EROFS) and
// reserves their room.
int64_t St_PrepareWrite(const StBinding &b, StWrite &w, uint64_t n, int *err);
// After the write: settles the reservation with what was really written.
void St_FinishWrite(const StBinding &b, StWrite &w, int64_t written);
// A file of the binding shrank or grew by delta block-rounded bytes.
void St_AdjustUsed(const StBinding &b, int64_t delta);
