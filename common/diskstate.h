// DiskState: the 288-byte per-disk record kept by the disk manager for each
// internal disk and USB slot. Copied whole into the status snapshot, which
// crosses to the network daemon and onto the network, so its offsets are
// fixed. Little-endian, packed. Strings are NUL-terminated within their
// arrays; readers must still bound them by sizeof.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Status word of a disk record.
enum DiskStatus : uint32_t {
  DS_NODISK = 1,    // nothing attached (also the value after start)
  DS_ERROR = 2,     // attached but failed (mount, file system, read-only)
  DS_ENOUGH = 3,    // mounted with enough free space
  DS_LOWSPACE = 4,  // mounted, low on space (also right after a mount)
  DS_UNFORMAT = 5,  // attached, first partition not mountable
};

struct [[gnu::packed]] DiskState {
  uint32_t Type;             // 0: internal disk: 1 once its first partition was found
  uint32_t Status;           // 4: DiskStatus
  uint32_t TotalSize;        // 8: capacity of the mounted file system, MB
  uint32_t UsedSize;         // 12: TotalSize minus free MB
  uint32_t Temperature;      // 16: not measured, always 0
  char Description[128];     // 20: USB sticks: port text; internal disks: empty
  char MountPath[128];       // 148: mount point with trailing slash
  char DevicePath[12];       // 276: device node of the whole disk
};
static_assert(sizeof(DiskState) == 288);
static_assert(offsetof(DiskState, Type) == 0);
static_assert(offsetof(DiskState, Status) == 4);
static_assert(offsetof(DiskState, TotalSize) == 8);
static_assert(offsetof(DiskState, UsedSize) == 12);
static_assert(offsetof(DiskState, Temperature) == 16);
static_assert(offsetof(DiskState, Description) == 20);
static_assert(offsetof(DiskState, MountPath) == 148);
static_assert(offsetof(DiskState, DevicePath) == 276);
static_assert(std::is_trivially_copyable_v<DiskState>);
