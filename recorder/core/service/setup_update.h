// Firmware update from a USB stick mounted on /usba/, /usbb/ or /usbc/:
// boot (boot loaders, boot-loader environment, logos), system (kernels and
// root file systems) images written into fixed regions of the MTD flash,
// and application archives unpacked into /home. Entered by the setup
// thread (system set-up page) or the board console's "update" command; one
// update at a time. Images carry no signature: the format has none.
#pragma once
#include <cstdint>

// Flash images and their regions (table in setup_update.cpp).
enum SYS_FILE_ID : int {
  SYS_FILE_MASTER_BOOT = 0,
  SYS_FILE_MASTER_KERNEL = 1,
  SYS_FILE_MASTER_ROOTFS = 2,  // JFFS2: clean markers in every erased block
  SYS_FILE_SLAVE_BOOT = 3,
  SYS_FILE_SLAVE_KERNEL = 4,
  SYS_FILE_SLAVE_ROOTFS = 5,
  SYS_FILE_UBOOT_ENV = 6,      // rebuilt as an environment block with its CRC
  SYS_FILE_CVBS_LOGO = 7,
  SYS_FILE_VGA_LOGO = 8,
  SYS_FILE_COUNT = 9
};

// Update kinds of Setup_UpdateSys.
enum UpdateType : int { UPDATE_BOOT = 0, UPDATE_SYSTEM = 1, UPDATE_APP = 2 };

// One flash region.
struct SysFileRegion {
  const char *file;       // name on the stick
  int type;               // UpdateType
  int mtd;                // /dev/mtdN erased, /dev/mtdblockN written
  uint32_t offset;        // region start in the device
  uint32_t size;          // region bytes
  const char *message;    // printed when the image starts
};
// The region of an id; null for an unknown id.
const SysFileRegion *Setup_SysFileRegion(int id);

// Boot-loader environment block: u32 CRC-32 (little-endian) of the data
// area, then the first min(size, 1024) bytes of the environment file and
// zeros.
constexpr uint32_t UPDATE_ENV_BLOCK_SIZE = 0x20000;
constexpr uint32_t UPDATE_ENV_DATA_MAX = 1024;
// Bytes written and read back at a time; a chunk that does not read back
// equal is written again at most this many times before the image fails.
constexpr uint32_t UPDATE_CHUNK = 1024;
constexpr int UPDATE_CHUNK_REWRITES = 3;
// Watchdog period (10 s units) while an update runs.
constexpr uint8_t UPDATE_WATCHDOG_VALUE = 90;

// Runs an update of one kind (UpdateType). Every image of the kind is found
// (first stick in letter order) and checked (present, readable, not empty,
// fitting its region) before anything is erased; an image that fails ends
// the update. The watchdog period is raised while it runs and put back
// afterwards unless a system update succeeded (the recorder then resets).
// Result 1 success, 0 failure, nothing found, wrong type or an update
// already running.
[[nodiscard]] int Setup_UpdateSys(int type);
// Erases the region of id and writes the image file at path (a recorder
// path) into it, verifying each chunk. Result 0 success, -1 failure.
[[nodiscard]] int Flashcp(int id, const char *path);
// Pauses around an update (before the first image, after success), in ms;
// the defaults give the panel and the person time. For tests and the
// console's quick form.
void Setup_SetUpdatePauses(int before_ms, int after_ms);
// Board console command "update" (the system set-up page's update items).
void Setup_RegisterUpdateConsole();
