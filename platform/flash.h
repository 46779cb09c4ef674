// Flash of the simulated board: two MTD devices (mtd0, mtd1) kept as files
// under <root>/board/flash/ (mtdN.img the data, mtdN.oob the spare area of
// a NAND device), reached by the recorder through the device-I/O layer
// (/dev/mtdN and /dev/mtdblockN, see platform/devio.h). These controls let
// a person or a test choose the geometry, read what was written, mark NAND
// blocks bad and make operations fail; the board console command "flash"
// shows each device, what was erased and written, and the faults set.
// Any thread (one mutex inside); nothing outside the root is touched.
#pragma once
#include <cstdint>
#include <string>

constexpr int FLASH_DEVICES = 2;                     // mtd0, mtd1
constexpr uint32_t FLASH_DEVICE_SIZE = 16u << 20;    // bytes of each device

// board.conf keys (read when a device is first opened on a root):
//   flash0_type, flash1_type   nor | nand  (defaults: mtd0 nor, mtd1 nand)
//   flash_nand_oob             spare bytes per page of NAND: 64 (2048-byte
//                              pages, 128 KiB blocks), 16 (512, 16 KiB) or
//                              8 (256, 4 KiB); default 64
//   flash_nand_autoplace       1 (default) reports automatic OOB placement
struct FlashGeometry {
  uint8_t type = 0;            // MTD_NORFLASH, MTD_NANDFLASH
  uint32_t size = FLASH_DEVICE_SIZE;
  uint32_t erase_size = 0;     // bytes of an erase block
  uint32_t page_size = 1;      // NAND page, 1 on NOR
  uint32_t oob_size = 0;       // spare bytes per page, 0 on NOR
  int autoplace = 0;           // MEMGETOOBSEL reports automatic placement
  uint32_t oobfree_pos = 0;    // its first free spare area
  uint32_t oobfree_len = 0;    // (length 0: no free area)
};

// Geometry of device dev on the current root.
FlashGeometry Flash_Geometry(int dev);
// Replaces the geometry of dev (the same size) and erases the device; for
// tests that need a layout board.conf does not name. Result 1, 0 refused.
int Flash_SetGeometry(int dev, const FlashGeometry &g, std::string *why = nullptr);
// Reads data bytes of dev; result 1, 0 outside the device.
int Flash_Read(int dev, uint32_t offset, void *buf, uint32_t len);
// Reads the spare bytes of the page at page_offset (NAND); result 1 / 0.
int Flash_ReadOob(int dev, uint32_t page_offset, void *buf, uint32_t len);
// Marks erase block `block` of a NAND device bad (its bad-block byte in the
// spare area of the first page); result 1, 0 refused (NOR, no such block).
int Flash_MarkBad(int dev, uint32_t block, std::string *why = nullptr);

// Faults, each acting `count` times (-1: until cleared) on the erase block
// or byte at offset:
//   ERASE  MEMERASE of the block fails (EIO)
//   WRITE  a character-device write touching the block fails (EIO)
//   OOB    MEMWRITEOOB into the block fails (EIO)
//   FLIP   a block-device write covering the byte stores it with its lowest
//          bit inverted (the read-back differs)
enum FlashFaultKind { FLASH_FAULT_ERASE, FLASH_FAULT_WRITE, FLASH_FAULT_OOB, FLASH_FAULT_FLIP };
// Result 1, 0 refused (bad device or offset, table full).
int Flash_AddFault(int dev, FlashFaultKind kind, uint32_t offset, int count);
// Clears the faults and the record of what was erased and written.
void Flash_ClearFaults();

// Counters of one device since the root was taken or Flash_ClearFaults.
struct FlashActivity {
  uint32_t erases = 0;          // erase blocks erased
  uint32_t char_writes = 0;     // character-device writes
  uint32_t oob_writes = 0;      // MEMWRITEOOB requests that wrote
  uint64_t block_bytes = 0;     // bytes written through the block device
  std::string erased;           // ranges erased, "0x0-0x80000,..." ("-" none)
  std::string written;          // ranges written through the block device
};
FlashActivity Flash_GetActivity(int dev);
// The devices, their activity and faults, as the console shows them.
std::string Flash_Describe();
// Registers the console command "flash".
void Flash_RegisterConsole();
