// Disk manager: finds, mounts and watches the internal disks and the USB
// sticks, frees space by deleting the earliest recordings, formats disks and
// keeps the disk error-state file. The thread pthread_diskm is the only
// writer of the disk records while it runs; the attach check and formats of
// internal disks run in the main or setup thread while it is stopped.
#pragma once
#include <cstdint>

#include "common/diskstate.h"

constexpr int DISKM_USB_SLOTS = 3;           // /usba/, /usbb/, /usbc/
constexpr uint32_t DISKM_ENOUGH_MB = 4096;   // internal disk above this: DS_ENOUGH
constexpr uint32_t DISKM_FREE_GOAL_MB = 5120;  // deletion runs until one disk is above this
constexpr char DISKM_ERROR_STATE_FILE[] = "/home/disk_error_state";
constexpr int DISKM_ERROR_STATE_BYTES = 8;   // one byte per internal disk slot
constexpr uint8_t DISKM_ERRBYTE_FAILED = 255;  // failed or unformatted at an attach check
constexpr uint8_t DISKM_ERRBYTE_KEEP_FAILED = 3;  // keep failed until formatted

// Port codes of a USB slot.
enum UsbPortCode : uint32_t {
  USB_PORT_NONE = 0,
  USB_PORT_FRONT = 1,
  USB_PORT_BACK1 = 2,
  USB_PORT_BACK2 = 3,
};
// The port of each slot: /usba/ the first back port, /usbb/ the second,
// /usbc/ the front port.
constexpr UsbPortCode DISKM_SLOT_PORTS[DISKM_USB_SLOTS] = {USB_PORT_BACK1, USB_PORT_BACK2, USB_PORT_FRONT};

// The value of the disk manager's notice LIVE_DISK_UPDATE to the menu
// thread: what happened (low byte) and the slot it concerns (next byte).
enum DiskmNoticeKind : uint32_t {
  DISKM_NOTICE_LIST = 0,           // the sticks listed changed
  DISKM_NOTICE_FORMATTED = 1,      // a stick format asked for ended well
  DISKM_NOTICE_FORMAT_FAILED = 2,  // it failed (or its slot held no stick)
};
constexpr uint32_t Diskm_NoticeValue(DiskmNoticeKind kind, int slot) { return (uint32_t)kind | (uint32_t)slot << 8; }
constexpr uint32_t Diskm_NoticeKind(uint32_t value) { return value & 0xFF; }
constexpr int Diskm_NoticeSlot(uint32_t value) { return (int)(value >> 8 & 0xFF); }

// Codes of the disk error event (low three bits of its payload byte).
enum DiskErrorCode : uint8_t {
  DISK_ERR_STATFS_IO = 0,
  DISK_ERR_STATFS_NOSYS = 1,
  DISK_ERR_MOUNT_INVAL = 2,
  DISK_ERR_MOUNT_NXIO = 3,
  DISK_ERR_MOUNT_NODEV = 4,
  DISK_ERR_READONLY = 5,
  DISK_ERR_OTHER = 7,
};

// USB sticks as the disk manager sees them. Written by the disk manager
// only; read through Diskm_GetUsbDiskInfo.
struct UsbDiskDeviceTable {
  DiskState UsbDisk[DISKM_USB_SLOTS];   // slot records (mount point /usb<a+slot>/)
  uint32_t UsbPort[DISKM_USB_SLOTS];    // UsbPortCode per slot
  uint32_t TotalNum;                    // sticks counted as attached
};

// Thread control: run 0 asks the thread to leave and waits until it has
// (up to 10 s); run 1 starts it and waits until it is ready. 1 / 0.
int Diskm_DoRun(char run);
// Attach check of the internal disks (start-up, after a format): mounts
// each disk's first partition, sets statuses, the disk light and the
// error-state file. Result 1, 0 when /proc/partitions or the error-state
// file cannot be read.
int Diskm_CheckDiskAttached();
// Space check: refreshes sizes and statuses; *needDelete = 1 when no disk
// has more than DISKM_FREE_GOAL_MB free. A disk whose device fails (statfs
// with a device error, or writes reported by Diskm_ReportWriteError) is set
// to DS_ERROR with its disk error event and looked at again by later
// checks; once statfs and a test write work it gets its space status back.
// Result 1, 0 when no disk has a known size.
int Diskm_CheckDiskSpace(int *needDelete);
// The record writer saw a write on disk `disk` fail with err (not a full
// disk): the disk manager takes the disk out of use within a step of its
// loop (about half a second). Any thread; never waits.
void Diskm_ReportWriteError(int disk, int err);
// How internal disk `disk` is mounted now, from the kernel's mount table:
// 0 read-write, EROFS read-only, ENODEV not mounted; -1 when the table
// cannot be read (errno kept). Any thread.
int Diskm_MountState(int disk);
// Deletes the earliest recording (never a file being recorded, played or
// backed up): unlinks it, then removes it from both databases, logs it.
// Result 1 / 0.
int Diskm_DeleteOneFile();
// Deletes earliest files until the space check is satisfied. 1 / 0.
int Diskm_DelFilesUntilDiskEnough();
// Formats internal disk d (d below HddNum) or USB slot d - HddNum through
// format_script. 1 success, 0 failure (also a script ended by a signal or
// with a non-zero status), 2 the device cannot be opened (a USB slot that
// lists no stick: never the device a pulled stick had).
int Diskm_FormatDisk(char disk);
// The sticks listed now: the record of each mounted slot, in slot order
// (/usba/, /usbb/, /usbc/), copied into out one after the other (a room
// for every slot, so that any number of sticks fits); the rest of out is
// left as it was. Result the number of records copied, 0 with no stick.
int Diskm_GetUsbDiskInfo(DiskState (&out)[DISKM_USB_SLOTS]);
// The slot of a listed stick's record, from its mount point
// "/usb<a+slot>/"; -1 when it names none.
int Diskm_UsbSlotOf(const DiskState &d);
// Megabytes recordings can still take on an internal disk: its free space
// above DISKM_ENOUGH_MB, below which the disk counts as full (recording
// moves on, or the earliest files give way). 0 for a full, absent or
// failed disk.
uint32_t Diskm_RecordableMb(const DiskState &d);
// Writes the disk error event (disk index, code).
void Diskm_WriteDiskErrorEvent(char disk, char code);
void Diskm_CheckReadOnlyMount();
// One step of the thread's wait: takes a disk whose writes failed out of
// use, looks again at a disk whose device failed (usable once it works: the
// record writer is woken), repairs one file the start found not closed,
// then handles one message of the mailbox.
void Diskm_ProcessSignal(int *needDelete);
int Diskm_GetUsbPort(int *slot, const char *device);
int Diskm_GetUsbDiskSpace(const char *mountPath, int slot);
int Diskm_ScanUsbDisks();
int Diskm_CheckUsbDisk();
void Diskm_SendDiskStatus();
void Diskm_SendRecordSpan();

// Files a backup is reading: never deleted while held. Hold returns 1, or
// 0 when the table is full.
int Diskm_HoldFile(const char *path);
void Diskm_ReleaseFile(const char *path);
// 1 when path is being recorded, played or held by a backup.
int Diskm_FileInUse(const char *path);

// Exact parsing of /proc/partitions fields.
// "scsi/host12/bus0/target0/lun0/disc" -> 12; 1, or 0 when the path is not
// "scsi/host<digits>" followed by '/' or its end.
int Diskm_ParseScsiHost(const char *devpath, int *host);
// 1 when the kernel name of a partition line names exactly the partition
// ("sda1" is not "sda10").
int Diskm_IsPartition(const char *kernel_name, const char *partition);
