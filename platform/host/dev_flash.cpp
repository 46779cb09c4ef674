// Simulated flash of the board: MTD character devices /dev/mtd0, /dev/mtd1
// (erase, bad blocks, spare-area writes, bit-clearing writes) and block
// devices /dev/mtdblock0, /dev/mtdblock1 (whole bytes, as the kernel's
// mtdblock rewrites its erase blocks), over image files under
// <root>/board/flash/. Every erase and spare-area write goes to the event
// log ("flash"); block-device writes are logged as ranges when the
// descriptor closes. Entered by the recorder's threads and the console; one
// mutex guards the state. Never touches a file outside the root.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/boardconf.h"
#include "platform/boardsim.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/flash.h"
#include "platform/host/devio_driver.h"
#include "platform/root.h"

namespace {

constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kNorEraseSize = 64u << 10;
constexpr size_t kMaxFaults = 32;
// BadPos picks between these two by page size.
constexpr uint32_t kLargePageBadPos = 0;  // bad-block byte in the spare area
constexpr uint32_t kSmallPageBadPos = 5;

// Byte ranges [start, end) merged as they are added.
using Ranges = std::map<uint32_t, uint32_t>;

// Keeps the ranges disjoint and not even touching: adding 0x100-0x200 to 0x0-0x100 leaves the
// single range 0x0-0x200. An empty range is ignored.
void AddRange(Ranges &r, uint32_t start, uint32_t end) {
  if (start >= end) return;
  auto it = r.upper_bound(start);
  // Among the ranges that begin at or before start, only the last can reach it, since they do not
  // overlap. If it does, it is taken out and its bounds are folded into the new range.
  if (it != r.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= start) {
      start = prev->first;
      if (prev->second > end) end = prev->second;
      it = r.erase(prev);
    }
  }
  // Swallows each following range that begins inside the new one or right at its end; end may grow
  // on the way and so reach further ranges.
  while (it != r.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    it = r.erase(it);
  }
  r[start] = end;
}

// Gives text such as "0x0-0x10000,0x20000-0x30000", with the ends exclusive, or "-" for no ranges.
std::string RangesText(const Ranges &r) {
  if (r.empty()) return "-";
  std::string s;
  char buf[48];
  for (const auto &[a, b] : r) {
    std::snprintf(buf, sizeof buf, "%s0x%x-0x%x", s.empty() ? "" : ",", a, b);
    s += buf;
  }
  return s;
}

// offset is a byte address in the device. A positive count goes down with each use; at 0 the entry
// no longer acts but keeps its slot until the table is emptied.
struct Fault {
  int dev;
  FlashFaultKind kind;
  uint32_t offset;
  int count;  // -1 unlimited
};

// Both descriptors are -1 until DeviceLocked opens the images on first use. act and the two range
// maps add up over all users of the device, while OpenFile::written covers a single descriptor.
struct Device {
  FlashGeometry geo;
  int data_fd = -1;   // mtdN.img
  int oob_fd = -1;    // mtdN.oob (NAND)
  FlashActivity act;
  Ranges erased, written;
};

// Holds the device number, not a pointer, so each call looks the device up again and meets its
// present geometry and image files.
struct OpenFile {
  int dev;
  bool block;      // /dev/mtdblockN
  off_t pos;
  Ranges written;  // block-device writes since open, logged at close
};

struct FlashState {
  std::string root;  // root the devices belong to
  Device dev[FLASH_DEVICES];
  Fault faults[kMaxFaults];
  size_t fault_count = 0;
  std::map<int, OpenFile> open;  // placeholder descriptor -> file
};

// Driver entry points and the Flash_ functions take this lock; helpers named ...Locked expect it
// to be held. std::mutex is not recursive, so a helper must not call back into a function that
// locks.
std::mutex g_flash_mutex;  // guards g_flash
FlashState g_flash;

const char *TypeName(uint8_t type) { return type == MTD_NANDFLASH ? "nand" : "nor"; }

// Sets the type and erase size; the other fields keep the defaults of FlashGeometry.
FlashGeometry NorGeometry() {
  FlashGeometry g;
  g.type = MTD_NORFLASH;
  g.erase_size = kNorEraseSize;
  return g;
}

// The spare-area size selects the whole layout. A value other than 8 or 16 falls to the large-page
// case, which also overwrites oob_size: 32 becomes 64, with 2048-byte pages and 128 KiB blocks.
FlashGeometry NandGeometry(uint32_t oob, int autoplace) {
  FlashGeometry g;
  g.type = MTD_NANDFLASH;
  g.oob_size = oob;
  g.autoplace = autoplace;
  if (oob == 8) {
    g.page_size = 256;
    g.erase_size = 4u << 10;
    g.oobfree_pos = 3;
    g.oobfree_len = 2;
  } else if (oob == 16) {
    g.page_size = 512;
    g.erase_size = 16u << 10;
    g.oobfree_pos = 8;
    g.oobfree_len = 8;
  } else {
    g.oob_size = 64;
    g.page_size = 2048;
    g.erase_size = 128u << 10;
    g.oobfree_pos = 2;
    g.oobfree_len = 38;
  }
  return g;
}

// Without configuration device 0 is NOR and the other NAND. Any type string except "nand" gives
// NOR.
FlashGeometry ConfiguredGeometry(int dev) {
  std::string key = "flash" + std::to_string(dev) + "_type";
  std::string type = BoardConf_GetString(key.c_str(), dev == 0 ? "nor" : "nand");
  if (type != "nand") return NorGeometry();
  return NandGeometry((uint32_t)BoardConf_GetInt("flash_nand_oob", 64),
                      BoardConf_GetInt("flash_nand_autoplace", 1) != 0 ? 1 : 0);
}

std::string ImagePath(int dev, const char *ext) {
  return Root_Path("/board/flash/mtd" + std::to_string(dev) + ext);
}

// With 2048-byte pages and 64 spare bytes, each MiB of data has 512 pages and so takes 32 KiB in
// the .oob file. NOR has no spare area and gives 0.
uint64_t OobBytes(const FlashGeometry &g) {
  return g.type == MTD_NANDFLASH ? (uint64_t)(g.size / g.page_size) * g.oob_size : 0;
}

// Writes `len` erased bytes at off of a backing file.
bool FillErased(int fd, uint64_t off, uint64_t len) {
  // One shared 64 KiB buffer serves all calls, so erasing a 128 KiB block takes two writes. A
  // short write counts as failure.
  static const std::vector<uint8_t> ones(64u << 10, kErased);
  while (len > 0) {
    size_t n = len < ones.size() ? (size_t)len : ones.size();
    if (pwrite(fd, ones.data(), n, (off_t)off) != (ssize_t)n) return false;
    off += n;
    len -= n;
  }
  return true;
}

// Opens (creating erased when missing or of another size) one backing file.
int OpenBacking(const std::string &path, uint64_t bytes) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // A file of the expected size is taken as it is, which is how flash contents survive a restart.
  // Any other size, including a newly made empty file, is cut to zero and filled with erased
  // bytes.
  if (fstat(fd, &st) == 0 && (uint64_t)st.st_size == bytes) return fd;
  if (ftruncate(fd, 0) != 0 || !FillErased(fd, 0, bytes)) {
    close(fd);
    return -1;
  }
  return fd;
}

void CloseDevice(Device &d) {
  if (d.data_fd >= 0) close(d.data_fd);
  if (d.oob_fd >= 0) close(d.oob_fd);
  // The -1 values make DeviceLocked open the files again on the next use and keep a second close
  // from hitting a reused descriptor number.
  d.data_fd = d.oob_fd = -1;
}

// Takes the current root: a flash of another root (an earlier test) is put away.
void EnsureRootLocked() {
  // Runs before device state is used. On a change of root the faults and counters are dropped and
  // the geometry is read from the board configuration again, so a geometry from Flash_SetGeometry
  // does not carry over to another root.
  if (g_flash.root == Root_Dir()) return;
  for (Device &d : g_flash.dev) {
    // The files must be closed before Device{} overwrites their descriptors, or the descriptors
    // would leak.
    CloseDevice(d);
    d = Device{};
  }
  g_flash.fault_count = 0;
  g_flash.root = Root_Dir();
  for (int i = 0; i < FLASH_DEVICES; i++) g_flash.dev[i].geo = ConfiguredGeometry(i);
}

// The device with its backing files open; null with errno when they cannot be made.
Device *DeviceLocked(int dev) {
  EnsureRootLocked();
  if (dev < 0 || dev >= FLASH_DEVICES) {
    errno = ENODEV;
    return nullptr;
  }
  Device &d = g_flash.dev[dev];
  // Testing data_fd is enough: when the spare-area file of a NAND device cannot be opened, the
  // failure path below closes both, so an open data file means the pair is complete.
  if (d.data_fd >= 0) return &d;
  std::string dir = Root_Path("/board/flash");
  if (dir.empty() || (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) return nullptr;
  d.data_fd = OpenBacking(ImagePath(dev, ".img"), d.geo.size);
  if (d.data_fd >= 0 && d.geo.type == MTD_NANDFLASH)
    d.oob_fd = OpenBacking(ImagePath(dev, ".oob"), OobBytes(d.geo));
  if (d.data_fd < 0 || (d.geo.type == MTD_NANDFLASH && d.oob_fd < 0)) {
    // errno is saved first because close may change it.
    int e = errno;
    CloseDevice(d);
    errno = e ? e : EIO;
    return nullptr;
  }
  return &d;
}

uint32_t BadPos(const FlashGeometry &g) {
  return g.page_size >= 2048 ? kLargePageBadPos : kSmallPageBadPos;
}

// Maps a data address to the start of its page's spare bytes in the .oob file: 0x20000 with
// 2048-byte pages is page 64, and 64 * 64 gives 4096.
uint64_t OobOffset(const FlashGeometry &g, uint32_t page_offset) {
  return (uint64_t)(page_offset / g.page_size) * g.oob_size;
}

// block_offset must be the start of an erase block, because the mark is looked up in the spare
// area of the block's first page. Any value other than 0xFF there means bad.
bool BlockBadLocked(const Device &d, uint32_t block_offset) {
  if (d.geo.type != MTD_NANDFLASH) return false;
  uint8_t b = kErased;
  if (pread(d.oob_fd, &b, 1, (off_t)(OobOffset(d.geo, block_offset) + BadPos(d.geo))) != 1)
    return true;  // a spare area that cannot be read counts as bad
  return b != kErased;
}

// Takes one use of a matching fault; true when it acts.
bool TakeFaultLocked(int dev, FlashFaultKind kind, uint32_t start, uint32_t end) {
  for (size_t i = 0; i < g_flash.fault_count; i++) {
    Fault &f = g_flash.faults[i];
    if (f.dev != dev || f.kind != kind || f.count == 0) continue;
    if (f.offset < start || f.offset >= end) continue;
    if (f.count > 0) f.count--;
    return true;
  }
  return false;
}

// With 128 KiB blocks, 0x2A000 gives 0x20000.
uint32_t BlockStart(const FlashGeometry &g, uint32_t off) { return off - off % g.erase_size; }

int EraseLocked(int dev, Device &d, const EraseInfoUser &e) {
  const FlashGeometry &g = d.geo;
  // The request must cover whole erase blocks inside the device. The sum is taken in 64 bits so
  // that a large start plus length cannot wrap round and pass.
  if (e.length == 0 || e.start % g.erase_size || e.length % g.erase_size ||
      (uint64_t)e.start + e.length > g.size) {
    errno = EINVAL;
    return -1;
  }
  // Blocks are erased one by one; when one fails, those before it stay erased and counted.
  for (uint32_t b = e.start; b < e.start + e.length; b += g.erase_size) {
    // The bad-block test comes first, so a block that is already bad does not use up an injected
    // fault.
    if (BlockBadLocked(d, b) || TakeFaultLocked(dev, FLASH_FAULT_ERASE, b, b + g.erase_size)) {
      Event_Write("flash", "erase mtd%d 0x%x failed", dev, b);
      errno = EIO;
      return -1;
    }
    bool ok = FillErased(d.data_fd, b, g.erase_size);
    // A NAND erase also sets the spare bytes of every page in the block back to 0xFF.
    if (ok && g.type == MTD_NANDFLASH)
      ok = FillErased(d.oob_fd, OobOffset(g, b), (uint64_t)(g.erase_size / g.page_size) * g.oob_size);
    if (!ok) {
      errno = EIO;
      return -1;
    }
    d.act.erases++;
    AddRange(d.erased, b, b + g.erase_size);
    Event_Write("flash", "erase mtd%d 0x%x", dev, b);
  }
  return 0;
}

// ob->start carries both the page and the position in its spare area: with 2048-byte pages,
// 0x20005 means page 0x20000, spare byte 5. Clearing bits in the bad-block byte this way makes the
// block bad from then on, when the page is the first of its block.
int WriteOobLocked(int dev, Device &d, MtdOobBuf *ob) {
  const FlashGeometry &g = d.geo;
  if (g.type != MTD_NANDFLASH) {
    errno = EOPNOTSUPP;
    return -1;
  }
  uint32_t page = ob->start - ob->start % g.page_size;
  uint32_t pos = ob->start % g.page_size;
  // The length is compared with the room left after pos, not added to pos, so a huge length cannot
  // overflow. The subtraction relies on the pos test before it.
  if (!ob->ptr || page >= g.size || pos >= g.oob_size || ob->length > g.oob_size - pos) {
    errno = EINVAL;
    return -1;
  }
  uint32_t block = BlockStart(g, page);
  if (BlockBadLocked(d, block) || TakeFaultLocked(dev, FLASH_FAULT_OOB, block, block + g.erase_size)) {
    Event_Write("flash", "oob mtd%d 0x%x failed", dev, ob->start);
    errno = EIO;
    return -1;
  }
  // 64 bytes suffice because NandGeometry gives at most 64 spare bytes and Flash_SetGeometry
  // refuses more.
  uint8_t cur[64];
  off_t at = (off_t)(OobOffset(g, page) + pos);
  if (pread(d.oob_fd, cur, ob->length, at) != (ssize_t)ob->length) {
    errno = EIO;
    return -1;
  }
  for (uint32_t i = 0; i < ob->length; i++) cur[i] &= ob->ptr[i];  // programming clears bits only
  if (pwrite(d.oob_fd, cur, ob->length, at) != (ssize_t)ob->length) {
    errno = EIO;
    return -1;
  }
  d.act.oob_writes++;
  Event_Write("flash", "oob mtd%d 0x%x+%u", dev, page, pos);
  return 0;
}

// The free area is one pair, position then length, for example 2 and 38 on a large-page chip; the
// memset leaves the remaining pairs zero.
void FillOobSel(const FlashGeometry &g, NandOobInfo *info) {
  std::memset(info, 0, sizeof *info);
  info->useecc = g.autoplace ? MTD_NANDECC_AUTOPLACE : 1;
  info->oobfree[0][0] = g.oobfree_pos;
  info->oobfree[0][1] = g.oobfree_len;
}

// The open file of a placeholder descriptor and its device; null with errno.
OpenFile *FileLocked(int fd, Device **d) {
  auto it = g_flash.open.find(fd);
  if (it == g_flash.open.end()) {
    errno = EBADF;
    return nullptr;
  }
  *d = DeviceLocked(it->second.dev);
  return *d ? &it->second : nullptr;
}

// Serves the MTD requests of the character devices. Request structures are copied in and out with
// memcpy, so the caller's memory needs no particular alignment.
int FlashIoctl(int fd, unsigned long request, uintptr_t arg) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = nullptr;
  OpenFile *file = FileLocked(fd, &d);
  if (!file) return -1;
  if (file->block) {  // the block devices answer no MTD request
    errno = ENOTTY;
    return -1;
  }
  const int dev = file->dev;
  void *p = reinterpret_cast<void *>(arg);
  // Checked once here, because each request below reads or writes through p.
  if (!p) {
    errno = EFAULT;
    return -1;
  }
  switch (request) {
    case MEMGETINFO: {
      MtdInfoUser info{};
      info.type = d->geo.type;
      info.size = d->geo.size;
      info.erasesize = d->geo.erase_size;
      info.writesize = d->geo.page_size;
      info.oobsize = d->geo.oob_size;
      std::memcpy(p, &info, sizeof info);
      return 0;
    }
    case MEMERASE: {
      EraseInfoUser e;
      std::memcpy(&e, p, sizeof e);
      return EraseLocked(dev, *d, e);
    }
    case MEMWRITEOOB: {
      MtdOobBuf ob;
      std::memcpy(&ob, p, sizeof ob);
      int r = WriteOobLocked(dev, *d, &ob);
      if (r == 0) std::memcpy(p, &ob, sizeof ob);
      return r;
    }
    case MEMGETOOBSEL: {
      if (d->geo.type != MTD_NANDFLASH) {
        errno = EOPNOTSUPP;
        return -1;
      }
      NandOobInfo info;
      FillOobSel(d->geo, &info);
      std::memcpy(p, &info, sizeof info);
      return 0;
    }
    case MEMGETBADBLOCK: {
      int64_t off;
      std::memcpy(&off, p, sizeof off);
      if (d->geo.type != MTD_NANDFLASH) {
        errno = EOPNOTSUPP;
        return -1;
      }
      // The range is checked on the signed 64-bit value before it is narrowed to 32 bits. The
      // offset may lie anywhere in the block, and the answer is 1 for bad, 0 for good.
      if (off < 0 || off >= (int64_t)d->geo.size) {
        errno = EINVAL;
        return -1;
      }
      return BlockBadLocked(*d, BlockStart(d->geo, (uint32_t)off)) ? 1 : 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

// Clamps a transfer at the device's end; 0 bytes at or past it.
size_t Clamp(const FlashGeometry &g, off_t pos, size_t len) {
  // With 0x100 bytes left, a request for 0x400 becomes 0x100.
  if (pos < 0 || (uint64_t)pos >= g.size) return 0;
  uint64_t left = g.size - (uint64_t)pos;
  return len < left ? len : (size_t)left;
}

// Reads at the position kept in OpenFile with pread, so descriptors that share one image file do
// not move each other. At the device's end it returns 0, like end of file. Bad blocks and injected
// faults do not stop a read.
ssize_t FlashRead(int fd, void *buf, size_t len) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = nullptr;
  OpenFile *file = FileLocked(fd, &d);
  if (!file) return -1;
  OpenFile &f = *file;
  size_t n = Clamp(d->geo, f.pos, len);
  if (n == 0) return 0;
  ssize_t r = pread(d->data_fd, buf, n, f.pos);
  if (r > 0) f.pos += r;
  return r;
}

// Character device: programming can only clear bits.
ssize_t CharWriteLocked(OpenFile &f, Device &d, const uint8_t *buf, size_t n) {
  const FlashGeometry &g = d.geo;
  uint32_t start = (uint32_t)f.pos, end = start + (uint32_t)n;
  // All blocks in the range are checked before a byte is changed, so a bad block or a fault
  // anywhere in it fails the whole write and leaves the data and the position as they were.
  for (uint32_t b = BlockStart(g, start); b < end; b += g.erase_size) {
    if (BlockBadLocked(d, b) || TakeFaultLocked(f.dev, FLASH_FAULT_WRITE, b, b + g.erase_size)) {
      Event_Write("flash", "write mtd%d 0x%x failed", f.dev, start);
      errno = EIO;
      return -1;
    }
  }
  std::vector<uint8_t> cur(n);
  if (pread(d.data_fd, cur.data(), n, f.pos) != (ssize_t)n) {
    errno = EIO;
    return -1;
  }
  // Writing 0xF0 over 0x0F leaves 0x00: a bit that is 0 comes back to 1 only by an erase, so new
  // data reads back as written only on erased bytes.
  for (size_t i = 0; i < n; i++) cur[i] &= buf[i];
  if (pwrite(d.data_fd, cur.data(), n, f.pos) != (ssize_t)n) {
    errno = EIO;
    return -1;
  }
  d.act.char_writes++;
  Event_Write("flash", "write mtd%d 0x%x+%zu", f.dev, start, n);
  f.pos += (off_t)n;
  return (ssize_t)n;
}

// Block device: each erase block touched is rewritten whole (its spare area
// left erased); a bad block ends the write there.
ssize_t BlockWriteLocked(OpenFile &f, Device &d, const uint8_t *buf, size_t n) {
  const FlashGeometry &g = d.geo;
  size_t done = 0;
  while (done < n) {
    uint32_t at = (uint32_t)f.pos;
    uint32_t block = BlockStart(g, at);
    // The piece ends at the block's border or with the data: at 0x2A000 with 128 KiB blocks at
    // most 0x16000 bytes go in this round.
    size_t piece = block + g.erase_size - at;
    if (piece > n - done) piece = n - done;
    // Tested before the spare area is refilled below, so the refill cannot wipe a bad-block mark.
    // If earlier pieces were written, the caller gets their byte count and meets the error on the
    // next write.
    if (BlockBadLocked(d, block)) {
      Event_Write("flash", "write mtdblock%d 0x%x failed: bad block", f.dev, at);
      if (done > 0) return (ssize_t)done;
      errno = EIO;
      return -1;
    }
    std::vector<uint8_t> data(buf + done, buf + done + piece);
    // Flip faults do not fail the write: each live one inside the piece inverts the lowest bit of
    // its byte, and the call still reports success, so the change shows only when the data is read
    // back. They work on a copy because the caller's buffer is const.
    for (size_t i = 0; i < g_flash.fault_count; i++) {
      Fault &ft = g_flash.faults[i];
      if (ft.dev != f.dev || ft.kind != FLASH_FAULT_FLIP || ft.count == 0) continue;
      if (ft.offset < at || ft.offset >= at + piece) continue;
      if (ft.count > 0) ft.count--;
      data[ft.offset - at] ^= 0x01;
    }
    // Only the piece itself is written, so the block's other data bytes stay as they are, while
    // the spare bytes of the whole block go back to 0xFF, including any set earlier through
    // MEMWRITEOOB.
    if (pwrite(d.data_fd, data.data(), piece, f.pos) != (ssize_t)piece ||
        (g.type == MTD_NANDFLASH &&
         !FillErased(d.oob_fd, OobOffset(g, block), (uint64_t)(g.erase_size / g.page_size) * g.oob_size))) {
      if (done > 0) return (ssize_t)done;
      errno = EIO;
      return -1;
    }
    // Recorded twice: the descriptor's ranges are logged at close, the device's ranges are
    // reported by Flash_GetActivity.
    AddRange(f.written, at, at + (uint32_t)piece);
    AddRange(d.written, at, at + (uint32_t)piece);
    d.act.block_bytes += piece;
    f.pos += (off_t)piece;
    done += piece;
  }
  return (ssize_t)done;
}

ssize_t FlashWrite(int fd, const void *buf, size_t len) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = nullptr;
  OpenFile *file = FileLocked(fd, &d);
  if (!file) return -1;
  OpenFile &f = *file;
  size_t n = Clamp(d->geo, f.pos, len);
  // A zero clamp has two causes: an empty write, which succeeds with 0, or a position at the end
  // of the device, which is ENOSPC. A write that crosses the end is shortened to what fits.
  if (n == 0) {
    if (len == 0) return 0;
    errno = ENOSPC;
    return -1;
  }
  const uint8_t *b = static_cast<const uint8_t *>(buf);
  return f.block ? BlockWriteLocked(f, *d, b, n) : CharWriteLocked(f, *d, b, n);
}

off_t FlashLseek(int fd, off_t offset, int whence) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = nullptr;
  OpenFile *file = FileLocked(fd, &d);
  if (!file) return -1;
  OpenFile &f = *file;
  // An unknown whence gives base -1 and so EINVAL. A position equal to the device size is allowed;
  // reading there returns 0 bytes.
  off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.pos : whence == SEEK_END ? (off_t)d->geo.size : -1;
  if (base < 0 || base + offset < 0 || base + offset > (off_t)d->geo.size) {
    errno = EINVAL;
    return -1;
  }
  f.pos = base + offset;
  return f.pos;
}

int FlashOpen(int dev, bool block) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  if (!DeviceLocked(dev)) return -1;
  // The eventfd is a placeholder: the kernel hands out a real descriptor number that no other open
  // file in the process has, and the number serves as key into g_flash.open. Its counter is not
  // used.
  int fd = eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return -1;
  g_flash.open[fd] = OpenFile{dev, block, 0, Ranges()};
  return fd;
}

// Logs what a block device wrote as merged ranges and drops the table entry. The placeholder
// eventfd itself is not closed here, and an unknown descriptor is ignored.
void FlashClose(int fd) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  auto it = g_flash.open.find(fd);
  if (it == g_flash.open.end()) return;
  if (!it->second.written.empty())
    Event_Write("flash", "mtdblock%d wrote %s", it->second.dev, RangesText(it->second.written).c_str());
  g_flash.open.erase(it);
}

int OpenMtd0(int) { return FlashOpen(0, false); }
int OpenMtd1(int) { return FlashOpen(1, false); }
int OpenBlock0(int) { return FlashOpen(0, true); }
int OpenBlock1(int) { return FlashOpen(1, true); }

}  // namespace

// The four tables share all functions except open. FlashOpen records the device number and the
// block flag, and later calls find them by descriptor.
const DevDriver kDevMtd0 = {"/dev/mtd0", BOARD_DEV_FLASH, OpenMtd0, FlashClose,
                            FlashRead,   FlashWrite,      FlashIoctl, FlashLseek};
const DevDriver kDevMtd1 = {"/dev/mtd1", BOARD_DEV_FLASH, OpenMtd1, FlashClose,
                            FlashRead,   FlashWrite,      FlashIoctl, FlashLseek};
const DevDriver kDevMtdBlock0 = {"/dev/mtdblock0", BOARD_DEV_FLASH, OpenBlock0, FlashClose,
                                 FlashRead,        FlashWrite,      FlashIoctl, FlashLseek};
const DevDriver kDevMtdBlock1 = {"/dev/mtdblock1", BOARD_DEV_FLASH, OpenBlock1, FlashClose,
                                 FlashRead,        FlashWrite,      FlashIoctl, FlashLseek};

// Returns a copy and does not create the image files; a number out of range gives a default
// FlashGeometry.
FlashGeometry Flash_Geometry(int dev) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  return dev >= 0 && dev < FLASH_DEVICES ? g_flash.dev[dev].geo : FlashGeometry{};
}

// Replaces a device by an erased one of the given geometry. All checks on the geometry come before
// the first change, so a refused one leaves the device as it was. Injected faults stay in the
// table, while the activity counters start again.
int Flash_SetGeometry(int dev, const FlashGeometry &g, std::string *why) {
  auto refuse = [&](const char *reason) {
    if (why) *why = reason;
    return 0;
  };
  if (dev < 0 || dev >= FLASH_DEVICES) return refuse("no such flash device");
  if (g.size != FLASH_DEVICE_SIZE || g.erase_size == 0 || g.size % g.erase_size ||
      (g.type != MTD_NORFLASH && g.type != MTD_NANDFLASH))
    return refuse("geometry refused");
  // The zero tests stand before the modulo so that it cannot divide by zero; later code divides by
  // page_size as well.
  if (g.type == MTD_NANDFLASH &&
      (g.page_size == 0 || g.erase_size % g.page_size || g.oob_size == 0 || g.oob_size > 64 ||
       g.oobfree_pos + g.oobfree_len > g.oob_size))
    return refuse("NAND geometry refused");
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  Device &d = g_flash.dev[dev];
  CloseDevice(d);
  d = Device{};
  d.geo = g;
  // A NOR device gets these values whatever the caller passed.
  if (d.geo.type == MTD_NORFLASH) {
    d.geo.page_size = 1;
    d.geo.oob_size = 0;
  }
  (void)unlink(ImagePath(dev, ".img").c_str());
  (void)unlink(ImagePath(dev, ".oob").c_str());
  // The images were removed above, so this call makes new erased ones even if the sizes did not
  // change.
  return DeviceLocked(dev) ? 1 : refuse("flash image not created");
}

// Reads the image directly, without a descriptor or position. The range must lie wholly inside the
// device; nothing is clamped, and a short read gives 0.
int Flash_Read(int dev, uint32_t offset, void *buf, uint32_t len) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = DeviceLocked(dev);
  if (!d || (uint64_t)offset + len > d->geo.size) return 0;
  return pread(d->data_fd, buf, len, offset) == (ssize_t)len ? 1 : 0;
}

// page_offset may be any data address within the page; reading starts at the first spare byte of
// that page.
int Flash_ReadOob(int dev, uint32_t page_offset, void *buf, uint32_t len) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = DeviceLocked(dev);
  if (!d || d->geo.type != MTD_NANDFLASH || page_offset >= d->geo.size || len > d->geo.oob_size)
    return 0;
  return pread(d->oob_fd, buf, len, (off_t)OobOffset(d->geo, page_offset)) == (ssize_t)len ? 1 : 0;
}

// block is an index, not an address: block 3 with 128 KiB blocks is at 0x60000. The mark outlasts
// erase requests, since EraseLocked refuses a bad block.
int Flash_MarkBad(int dev, uint32_t block, std::string *why) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  Device *d = DeviceLocked(dev);
  if (!d) {
    if (why) *why = "no such flash device";
    return 0;
  }
  // The product is taken in 64 bits; once it is known to be below the device size, the 32-bit one
  // further down cannot overflow.
  if (d->geo.type != MTD_NANDFLASH || (uint64_t)block * d->geo.erase_size >= d->geo.size) {
    if (why) *why = d->geo.type != MTD_NANDFLASH ? "NOR flash has no bad blocks" : "no such block";
    return 0;
  }
  uint32_t off = block * d->geo.erase_size;
  uint8_t mark = 0;
  if (pwrite(d->oob_fd, &mark, 1, (off_t)(OobOffset(d->geo, off) + BadPos(d->geo))) != 1) {
    if (why) *why = "spare area not written";
    return 0;
  }
  Event_Write("flash", "bad block mtd%d 0x%x marked", dev, off);
  return 1;
}

int Flash_AddFault(int dev, FlashFaultKind kind, uint32_t offset, int count) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  // A count of 0 is refused because such a fault could not act. Used-up faults still hold their
  // slots and count towards the limit.
  if (dev < 0 || dev >= FLASH_DEVICES || offset >= g_flash.dev[dev].geo.size || count == 0 ||
      g_flash.fault_count >= kMaxFaults)
    return 0;
  g_flash.faults[g_flash.fault_count++] = Fault{dev, kind, offset, count};
  return 1;
}

// Resets the activity counters and ranges along with the faults; image contents and bad-block
// marks stay.
void Flash_ClearFaults() {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  g_flash.fault_count = 0;
  for (Device &d : g_flash.dev) {
    d.act = FlashActivity{};
    d.erased.clear();
    d.written.clear();
  }
}

// The range texts are made here, on a copy; the device itself keeps the ranges as maps.
FlashActivity Flash_GetActivity(int dev) {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  if (dev < 0 || dev >= FLASH_DEVICES) return FlashActivity{};
  FlashActivity a = g_flash.dev[dev].act;
  a.erased = RangesText(g_flash.dev[dev].erased);
  a.written = RangesText(g_flash.dev[dev].written);
  return a;
}

std::string Flash_Describe() {
  std::lock_guard<std::mutex> lock(g_flash_mutex);
  EnsureRootLocked();
  // Indexed by the fault's kind further down, so the order must match the values of
  // FlashFaultKind.
  static constexpr const char *kKindName[] = {"erase", "write", "oob", "flip"};
  std::string out;
  char line[256];
  for (int i = 0; i < FLASH_DEVICES; i++) {
    Device &d = g_flash.dev[i];
    const FlashGeometry &g = d.geo;
    std::snprintf(line, sizeof line, "mtd%d %s size=0x%x erase=0x%x page=%u oob=%u", i,
                  TypeName(g.type), g.size, g.erase_size, g.page_size, g.oob_size);
    out += line;
    if (g.type == MTD_NANDFLASH) {
      std::string bad;
      // Opening the device makes its image files if they do not exist yet, so describing a NAND
      // device can create them. If that fails, the list stays empty and prints as "-".
      if (DeviceLocked(i)) {
        for (uint32_t b = 0; b < g.size; b += g.erase_size) {
          if (BlockBadLocked(d, b)) bad += (bad.empty() ? "" : ",") + std::to_string(b / g.erase_size);
        }
      }
      std::snprintf(line, sizeof line, " autoplace=%d oobfree=%u+%u bad=%s", g.autoplace,
                    g.oobfree_pos, g.oobfree_len, bad.empty() ? "-" : bad.c_str());
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "\n  erases=%u char_writes=%u oob_writes=%u block_bytes=%llu\n", d.act.erases,
                  d.act.char_writes, d.act.oob_writes, (unsigned long long)d.act.block_bytes);
    out += line;
    out += "  erased: " + RangesText(d.erased) + "\n  written: " + RangesText(d.written) + "\n";
  }
  for (size_t i = 0; i < g_flash.fault_count; i++) {
    const Fault &f = g_flash.faults[i];
    std::snprintf(line, sizeof line, "fault mtd%d %s 0x%x count=%d\n", f.dev, kKindName[f.kind],
                  f.offset, f.count);
    out += line;
  }
  return out;
}
