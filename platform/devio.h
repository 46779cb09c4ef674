// Device I/O of the board: open/read/write/lseek/ioctl/close on the board's
// device paths ("/dev/tw2865dev" ...), with the request numbers and records
// the board drivers define. On the host the clock chip, video decoder chips,
// watchdog, GPIO and the flash (MTD) devices are simulated drivers; any
// other path (the serial ports) is opened under the data root as a real
// descriptor.
// Entered by every thread; descriptors from Dev_Open are closed only with
// Dev_Close. Never reaches a host device outside the data root.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Opens a board device path (the board's absolute path, resolved by the
// layer). Result a descriptor (usable with poll) or -1 with errno.
[[nodiscard]] int Dev_Open(const char *path, int flags);
// Result as read(2)/write(2).
ssize_t Dev_Read(int fd, void *buf, size_t len);
ssize_t Dev_Write(int fd, const void *buf, size_t len);
// Result as lseek(2); -1 with ESPIPE on a device without a position.
off_t Dev_Lseek(int fd, off_t offset, int whence);
// Request with a pointer to the request's record; result 0 (or the driver's
// non-negative answer) or -1 with errno.
int Dev_Ioctl(int fd, unsigned long request, void *arg);
// Request whose argument is a plain value (watchdog options, keep-alive).
int Dev_IoctlValue(int fd, unsigned long request, unsigned long value);
// Result 0 or -1 with errno.
int Dev_Close(int fd);

// ---- Serial lines "/dev/ttyAMA1" (PTZ cameras), "/dev/ttyAMA3" (panel) ----
// Sets the speed and character format of an open serial line as
// tcsetattr(fd, TCSANOW, t) does; result 0 or -1 with errno. The board keeps
// the format asked for, which its line simulators read.
int Dev_SetSerial(int fd, const struct termios *t);

// ---- Clock chip "/dev/rtc_ds1307" ----------------------------------------
constexpr unsigned long RTC_REQ_GET_TIME = 1;  // RtcTime out
constexpr unsigned long RTC_REQ_SET_TIME = 2;  // RtcTime in

// The chip's time as local time.
struct [[gnu::packed]] RtcTime {
  uint32_t Second;  // 0-59
  uint32_t Minute;  // 0-59
  uint32_t Hour;    // 0-23
  uint32_t Day;     // day of month 1-31
  uint32_t Week;    // day of week 1-7, Sunday 1
  uint32_t Month;   // 1-12
  uint32_t Year;    // four digits, 2000-2099 on this chip
};
static_assert(sizeof(RtcTime) == 28);
static_assert(offsetof(RtcTime, Week) == 16);
static_assert(offsetof(RtcTime, Year) == 24);
static_assert(std::is_trivially_copyable_v<RtcTime>);

// ---- Video decoder chips "/dev/tw2865dev" --------------------------------
constexpr unsigned long TW2865_GET_CHIP_INFO = 0x8008740F;    // 8 bytes out
constexpr unsigned long TW2865_SET_VIDEO_MODE = 0x40087407;   // Tw2865ChipMode in
constexpr unsigned long TW2865_SET_WORK_MODE = 0x40087409;    // Tw2865ChipMode in
constexpr unsigned long TW2865_SET_SAMPLE_RATE = 0x4004740A;  // u32 rate code in
constexpr unsigned long TW2865_SET_IMAGE_ADJUST = 0x40107405; // Tw2865ImageAdjust in
constexpr unsigned long TW2865_GET_VIDEO_LOSS = 0xC00C7404;   // Tw2865VideoLoss in/out

constexpr uint32_t TW2865_CHIP_COUNT = 4;       // four inputs each
constexpr uint32_t TW2865_INPUTS_PER_CHIP = 4;
constexpr uint32_t TW2865_MODE_NTSC = 1;        // video mode values
constexpr uint32_t TW2865_MODE_PAL = 2;
constexpr uint32_t TW2865_WORK_MODE_1 = 1;      // the two work modes the chips take
constexpr uint32_t TW2865_WORK_MODE_3 = 3;
// Sample-rate codes: 8000, 16000, 32000, 44100, 48000 Hz.
constexpr uint32_t TW2865_RATE_8000 = 0;
constexpr uint32_t TW2865_RATE_16000 = 1;
constexpr uint32_t TW2865_RATE_32000 = 2;
constexpr uint32_t TW2865_RATE_44100 = 3;
constexpr uint32_t TW2865_RATE_48000 = 4;
// Item bits of an image adjustment: exactly one per request.
constexpr uint32_t TW2865_ITEM_HUE = 1;
constexpr uint32_t TW2865_ITEM_CONTRAST = 2;
constexpr uint32_t TW2865_ITEM_BRIGHTNESS = 4;
constexpr uint32_t TW2865_ITEM_SATURATION = 8;

struct [[gnu::packed]] Tw2865ChipInfo {
  uint8_t Bytes[8];  // byte 4: the value the recorder keeps
};
static_assert(sizeof(Tw2865ChipInfo) == 8);
constexpr size_t TW2865_CHIP_INFO_KEPT_BYTE = 4;

struct [[gnu::packed]] Tw2865ChipMode {
  uint32_t Chip;  // 0-3
  uint32_t Mode;  // video mode (1 NTSC, 2 PAL) or work mode (1, 3)
};
static_assert(sizeof(Tw2865ChipMode) == 8);

struct [[gnu::packed]] Tw2865ImageAdjust {
  uint8_t Chip;         // channel / 4
  uint8_t Input;        // channel % 4
  int16_t Hue;          // -128..127, 0 neutral
  int16_t Contrast;     // 0-255
  int16_t Brightness;   // -128..127, 0 neutral
  int16_t Saturation;   // 0-255
  uint8_t Unused[2];
  uint32_t ItemMask;    // TW2865_ITEM_*: the one field that applies
};
static_assert(sizeof(Tw2865ImageAdjust) == 16);
static_assert(offsetof(Tw2865ImageAdjust, Hue) == 2);
static_assert(offsetof(Tw2865ImageAdjust, Contrast) == 4);
static_assert(offsetof(Tw2865ImageAdjust, Brightness) == 6);
static_assert(offsetof(Tw2865ImageAdjust, Saturation) == 8);
static_assert(offsetof(Tw2865ImageAdjust, ItemMask) == 12);
static_assert(std::is_trivially_copyable_v<Tw2865ImageAdjust>);

struct [[gnu::packed]] Tw2865VideoLoss {
  uint16_t LossBits;   // bit c set: channel c+1 has lost its video
  uint8_t Unused[10];
};
static_assert(sizeof(Tw2865VideoLoss) == 12);
static_assert(std::is_trivially_copyable_v<Tw2865VideoLoss>);

// ---- Watchdog "/dev/watchdog" ----------------------------------------------
// The standard Linux watchdog requests. The board's driver takes the option
// of WDIOC_SETOPTIONS as the argument value itself (Dev_IoctlValue).
constexpr unsigned long WDIOC_SETOPTIONS = 0x80045704;  // value: WDIOS_*
constexpr unsigned long WDIOC_KEEPALIVE = 0x80045705;   // value 0
constexpr unsigned long WDIOC_SETTIMEOUT = 0xC0045706;  // pointer to int seconds
constexpr unsigned long WDIOS_DISABLECARD = 1;
constexpr unsigned long WDIOS_ENABLECARD = 2;

// ---- GPIO "/dev/hi_gpio" ----------------------------------------------------
constexpr unsigned long GPIO_REQ_READ_BIT = 3;  // GpioBit in/out
constexpr uint32_t GPIO_GROUP_COUNT = 12;
constexpr uint32_t GPIO_BITS_PER_GROUP = 8;
// The recover switch: group 1, bit 7, reads 0 while held.
constexpr uint32_t GPIO_RECOVER_GROUP = 1;
constexpr uint32_t GPIO_RECOVER_BIT = 7;

struct [[gnu::packed]] GpioBit {
  uint32_t Group;
  uint32_t Bit;
  uint32_t Value;  // level read: 0 or 1
};
static_assert(sizeof(GpioBit) == 12);
static_assert(std::is_trivially_copyable_v<GpioBit>);

// ---- Flash: MTD character devices "/dev/mtd0", "/dev/mtd1" ----------------
// The kernel's MTD interface (mtd-abi): reads and writes at the descriptor's
// position (a write can only clear bits: erase first), and the requests
// below. The block devices "/dev/mtdblock0", "/dev/mtdblock1" show the same
// flash as plain bytes: a write there rewrites whole erase blocks (the
// spare area of NAND blocks is left erased) and needs no erase first.
constexpr unsigned long MEMGETINFO = 0x80204D01;      // MtdInfoUser out
constexpr unsigned long MEMERASE = 0x40084D02;        // EraseInfoUser in
constexpr unsigned long MEMWRITEOOB = 0xC0104D03;     // MtdOobBuf in/out
constexpr unsigned long MEMGETOOBSEL = 0x80C84D0A;    // NandOobInfo out
constexpr unsigned long MEMGETBADBLOCK = 0x40084D0B;  // int64 offset in; result 1 bad, 0 good

constexpr uint8_t MTD_NORFLASH = 3;   // MtdInfoUser.type
constexpr uint8_t MTD_NANDFLASH = 4;
constexpr uint32_t MTD_NANDECC_AUTOPLACE = 2;  // NandOobInfo.useecc: automatic OOB placement

struct [[gnu::packed]] MtdInfoUser {
  uint8_t type;         // MTD_NORFLASH, MTD_NANDFLASH
  uint8_t pad0[3];
  uint32_t flags;
  uint32_t size;        // bytes of the device
  uint32_t erasesize;   // bytes of an erase block
  uint32_t writesize;   // page (NAND) or 1 (NOR)
  uint32_t oobsize;     // spare bytes per page (0 on NOR)
  uint64_t padding;
};
static_assert(sizeof(MtdInfoUser) == 32);
static_assert(offsetof(MtdInfoUser, flags) == 4);
static_assert(offsetof(MtdInfoUser, erasesize) == 12);
static_assert(offsetof(MtdInfoUser, oobsize) == 20);

struct [[gnu::packed]] EraseInfoUser {
  uint32_t start;   // offset of an erase block
  uint32_t length;  // bytes, whole erase blocks
};
static_assert(sizeof(EraseInfoUser) == 8);

// Spare-area write: start = page offset plus the position in the spare
// area, length at most the spare bytes left after that position.
struct [[gnu::packed]] MtdOobBuf {
  uint32_t start;
  uint32_t length;   // in: bytes at ptr; out: bytes written
  uint8_t *ptr;
};
static_assert(sizeof(MtdOobBuf) == 8 + sizeof(uint8_t *));
static_assert(offsetof(MtdOobBuf, ptr) == 8);

struct [[gnu::packed]] NandOobInfo {
  uint32_t useecc;          // MTD_NANDECC_AUTOPLACE or another mode
  uint32_t eccbytes;
  uint32_t oobfree[8][2];   // free spare areas {position, length}; length 0 ends the list
  uint32_t eccpos[32];
};
static_assert(sizeof(NandOobInfo) == 200);
static_assert(offsetof(NandOobInfo, oobfree) == 8);
