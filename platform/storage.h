// Storage of the simulated board: internal disks and USB sticks are
// directories under the data root with a settable capacity. Mounting makes a
// partition's contents appear at the mount point (/hdda, /usba ...), so plain
// file code keeps working with open(Root_Path("/hdda/x")). The kernel's view
// (/proc/partitions, /proc/mounts, device nodes under /dev) is regenerated
// whenever a device or mount changes. mount(2), umount(2), statfs(2) and the
// SCSI requests of the disk manager are simulated here; the programs mount,
// umount and format_script are simulations registered with the command layer.
// Entered by any thread of vigil (disk manager, backup, console server);
// one mutex guards the device and mount tables. Never touches host devices.
#pragma once
#include <sys/statfs.h>

#include <cstdint>
#include <string>
#include <vector>

// Request numbers of the kernel's SCSI generic ioctls answered by
// Storage_DevIoctl (besides BLKGETSIZE and BLKGETSIZE64 of <sys/mount.h>).
constexpr unsigned long SCSI_IOCTL_GET_PCI = 0x5387;         // bus id of the host's parent, 20 bytes
constexpr unsigned long STORAGE_SCSI_GET_IDLUN = 0x5382;     // {int dev_id; int host_unique_id}
constexpr unsigned long STORAGE_SCSI_GET_BUS_NUMBER = 0x5386;  // int: SCSI host number
// Bytes SCSI_IOCTL_GET_PCI copies into the caller's buffer (the kernel's
// bus-id size, terminator included, zero padded).
constexpr unsigned STORAGE_BUS_ID_SIZE = 20;
// Internal disk slots of the board; SCSI host i (i below this) is internal
// disk i, USB sticks get host numbers from this on, one more per insertion.
constexpr int STORAGE_HDD_SLOTS = 2;

// Loads the board's storage for the current root, creating two formatted
// internal disks on a fresh root, and registers the simulated programs
// (mount, umount, format_script) and the console commands (disk, usb,
// iofault). Called at start-up after Root_Init; a later call reloads the
// state files (as a restart would). Result 1 ok, 0 the state cannot be
// created.
[[nodiscard]] int Storage_Init();

// mount(2): source "/dev/sda1", target "/hdda/", fstype "ext3" or "vfat",
// flags MS_RDONLY / MS_NODEV / MS_NOSUID / MS_NOEXEC; data is ignored.
// Result 0, or -1 with errno as the kernel gives it: ENOENT (no such node or
// mount point), ENOTDIR, ENOTBLK, ENXIO (device gone or no such partition, no
// medium), ENODEV (file-system type unknown), EINVAL (no valid file system of
// that type: unformatted), EBUSY (already mounted there, device busy), EIO.
// A file system with errors is mounted read-only (shown "ro" in /proc/mounts).
[[nodiscard]] int Storage_Mount(const char *source, const char *target, const char *fstype,
                                unsigned long flags, const void *data);
// umount(2) of a mount point. Result 0, or -1 with errno: EINVAL not mounted,
// ENOENT no such path, EBUSY files of the process still open below it or
// the device busy.
[[nodiscard]] int Storage_Umount(const char *target);
// statfs(2) of a recorder path ("/hdda/"): block size 4096, f_blocks the
// partition's capacity, f_bfree capacity minus the bytes stored (each file
// rounded up to whole blocks, never below 0), f_bavail less the 5 % an ext3
// file system keeps for the superuser. Paths outside any mount report the
// board's flash root file system. Result 0, or -1 with errno: ENOENT, EIO
// (device error or pulled), ENOSYS (injected).
[[nodiscard]] int Storage_Statfs(const char *path, struct statfs *out);

// Opens a device node ("/dev/sdc1") as open(2) would: ENOENT when the
// device is not attached, ENOMEDIUM without medium. Returns a descriptor to
// close with close(2), or -1.
[[nodiscard]] int Storage_DevOpen(const char *dev, int flags);
// ioctl(2) on a descriptor of a device node: SCSI_IOCTL_GET_PCI (bus id:
// "1-1:1.0" back port 1, "1-2:1.0" back port 2, "1-3:1.0" front port,
// "sata0"/"sata1" internal disks), STORAGE_SCSI_GET_IDLUN,
// STORAGE_SCSI_GET_BUS_NUMBER, BLKGETSIZE, BLKGETSIZE64. Result 0, or -1
// with errno ENOTTY (other request), ENXIO (device gone), EFAULT (null arg).
[[nodiscard]] int Storage_DevIoctl(int fd, unsigned long request, void *arg);

// ---- Simulator controls (board console and tests) ----

// One device as the simulator sees it.
struct StorageDeviceInfo {
  std::string id;           // "disk0", "disk1", or the stick's name ("usb-back1")
  bool usb = false;         // USB stick, else internal disk
  int slot = -1;            // internal disk slot, -1 for sticks
  std::string port;         // sticks: "back1", "back2", "front"
  bool attached = false;    // plugged in / connected
  std::string kernel_name;  // "sda" while attached
  int scsi_host = -1;       // while attached
  uint64_t capacity = 0;    // bytes of the data (first) partition
  uint64_t used = 0;        // bytes stored on it, block-rounded
  uint64_t free = 0;        // capacity - used, 0 when over
  std::string fs;           // file system of the data partition: "ext3", "vfat", "" none
  std::string error;        // injected error, "none" when none
  std::vector<std::string> mounts;  // mount points of its partitions
};
std::vector<StorageDeviceInfo> Storage_ListDevices();

// Device references accepted below: the id ("disk0", "usb-back1"), the
// kernel name while attached ("sdc"), an internal slot number ("0") or a
// USB port name ("back1"). Results 1 ok, 0 refused with the reason in why.

// Inserts a stick in a port ("back1", "back2", "front"). A stick of that id
// that exists (was pulled) comes back with its contents; bytes 0 keeps its
// capacity (new sticks: 1 GiB). fs for a new stick: "" or "vfat" (one FAT
// partition), "ext3" (one ext3 partition), "superfloppy" (FAT on the whole
// device), "raw" (no partition table). id "" names it "usb-<port>".
int Storage_InsertUsb(const std::string &port, uint64_t bytes, const std::string &id,
                      const std::string &fs, std::string &why);
// Pulls a stick: its nodes and partition lines vanish; a mount of it stays
// in /proc/mounts (I/O on it fails with EIO) until unmounted.
int Storage_PullUsb(const std::string &dev, std::string &why);
// Connects internal disk `slot`; bytes 0 keeps its capacity (new: the
// board.conf size). fs: "" keeps or formats (ext3), "raw" no partitions.
int Storage_AddDisk(int slot, uint64_t bytes, const std::string &fs, std::string &why);
// Disconnects internal disk `slot` (like a pulled cable).
int Storage_RemoveDisk(int slot, std::string &why);
// Sets the capacity of the data partition, in bytes (whole 4096-byte blocks).
int Storage_SetCapacity(const std::string &dev, uint64_t bytes, std::string &why);
// Injected device error: "none", "busy" (mount/umount EBUSY), "unformatted"
// (mount EINVAL), "nomedium" (mount ENXIO, open ENOMEDIUM), "nodev" (mount
// ENODEV), "readonly" (mounted read-only, writes EROFS), "io" (mount,
// statfs, reads and writes EIO), "nosys" (statfs ENOSYS). Kept across
// restarts; a successful format clears "unformatted" and "readonly".
int Storage_SetError(const std::string &dev, const std::string &error, std::string &why);
// Outcome of the next formats of the device: exit_status 0 and signal 0
// format normally; a non-zero exit status fails without touching the
// device; a signal kills the script half way (partitions gone, status
// 128 + signal, as a shell reports it).
int Storage_SetFormatResult(const std::string &dev, int exit_status, int signal, std::string &why);
