// Firmware update from a USB stick mounted on /usba/, /usbb/ or /usbc/:
// boot (boot loaders, boot-loader environment, logos), system (kernels and
// root file systems) images written into fixed regions of the MTD flash,
// and application archives unpacked into /home. Entered by the setup
// thread (system set-up page), the board console's "update" command and
// the start (an update a power cut left); one update at a time. Images
// carry no signature: the format has none.
//
// An update is all or nothing across a power cut: it first plans (finds the
// files, checks each image's size, form and region), then stages (copies
// the images or unpacks the archives under DIR/.update/stage, checked
// again there, flushed), then marks the record "writing" in one atomic
// step, and only then writes the flash or moves the programs in. A cut
// before that step leaves everything as it was (the next start clears the
// stage); a cut after it is completed by the next start from the stage.
// Either way the update's record (update_state.h) and the system log say
// that the update was interrupted. Power-cut points for tests:
// "update.staged" (staged, not yet marked), "update.flash" (every chunk
// written to the flash) and the archive's "archive.move".
#pragma once
#include <cstdint>
#include <string>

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

// Application archives and where they are unpacked.
struct AppArchive {
  const char *file;    // name on the stick
  const char *target;  // recorder directory it is unpacked into
};
constexpr int UPDATE_APP_ARCHIVES = 2;
// The archive of index i; null for another index.
const AppArchive *Setup_AppArchive(int i);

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

// What an update of one kind would write: the files found (on the first
// of the listed sticks that holds each, in slot order) and, for flash
// images, each checked for its size, form and region (update_image.h)
// before the user is asked.
struct UpdatePlan {
  int type = -1;                         // UpdateType
  uint32_t items = 0;                    // bit i: flash image i (SYS_FILE_ID) or archive i found
  std::string paths[SYS_FILE_COUNT];     // stick path of each item
  std::string sticks;                    // the sticks looked on ("/usba/, /usbc/")
  int text = 0;                          // refused: language text of the reason (kText...)
  std::string why;                       // refused: the reason for the console and the record
};
// Plans an update of one kind. 1 when there is something to write and it
// all passed; 0 (text and why set) when no stick is listed, nothing was
// found, an image was refused, the type is wrong or an update runs: the
// refusal is the update's result (record, event log, system log).
[[nodiscard]] int Setup_PlanUpdate(int type, UpdatePlan *plan);
// A refused plan's box text in the menus' language: the reason, and for
// nothing found the sticks looked on ("No update file found on /usba/, /usbc/").
std::string Setup_UpdateRefusal(const UpdatePlan &plan);
// What a plan replaces, in the menus' language ("boot loader, environment").
std::string Setup_UpdateParts(const UpdatePlan &plan);
// Runs a planned update: stage, mark, write (see above). The watchdog
// period is raised while it runs and put back afterwards unless a system
// update succeeded (the recorder then resets). Result 1 success, 0 failure
// (the reason in the update's record and the system log).
[[nodiscard]] int Setup_RunUpdate(const UpdatePlan &plan);
// Plans and runs an update of one kind without asking (the console's
// update, and what the system page runs once the user said yes). 1 / 0.
[[nodiscard]] int Setup_UpdateSys(int type);
// At start, after the logs are open: an update a power cut left is
// cleared (cut while staging) or completed from its stage (cut while
// writing), its record and the system log say so; a completed system
// update asks for the reset that starts the new system. Result 1 when it
// found one, 0 when there was none.
int Setup_FinishCutUpdate();
// Erases the region of id and writes the image file at path (a recorder
// path) into it, verifying each chunk. Result 0 success, -1 failure.
[[nodiscard]] int Flashcp(int id, const char *path);
// Pauses around an update (before the first image, after success), in ms;
// the defaults give the panel and the person time. For tests and the
// console's quick form.
void Setup_SetUpdatePauses(int before_ms, int after_ms);
// Board console command "update" (the system set-up page's update items
// without the question; "update" alone shows the update's state).
void Setup_RegisterUpdateConsole();
