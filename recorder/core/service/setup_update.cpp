// Firmware update from USB: finds and checks the images of one kind on the
// sticks, erases each region block by block through the MTD character
// device (bad blocks skipped, JFFS2 clean markers for the root file
// system), writes and verifies the image through the MTD block device, and
// unpacks application archives through the archive layer (never a shell).
// Entered by the setup thread or the console's worker, one update at a
// time. Never erases before every image of the update was checked, never
// erases outside an image's region.
#include "recorder/core/service/setup_update.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/util_crc32.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "recorder/core/main.h"
#include "recorder/core/state_thread.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/media/pthread_diskm.h"

namespace {

constexpr SysFileRegion kRegions[SYS_FILE_COUNT] = {
    {"master_boot.img", UPDATE_BOOT, 0, 0x000000, 0x80000, "we will update matster boot\n"},
    {"master_kernel.img", UPDATE_SYSTEM, 0, 0x100000, 0x200000, "we will update matster kernel\n"},
    {"master_rootfs.img", UPDATE_SYSTEM, 1, 0x000000, 0x1000000, "we will update master rootfs\n"},
    {"slave_boot.img", UPDATE_BOOT, 0, 0x300000, 0x80000, "we will update slave boot\n"},
    {"slave_kernel.img", UPDATE_SYSTEM, 0, 0x400000, 0x200000, "we will update slave kernel\n"},
    {"slave_rootfs.img", UPDATE_SYSTEM, 0, 0x600000, 0x800000, "we will update slave rootfs\n"},
    {"DVR_ENV.bin.6390", UPDATE_BOOT, 0, 0x080000, 0x20000, "we will update uboot env\n"},
    {"dvr_cvbs_logo.jpg", UPDATE_BOOT, 0, 0x0a0000, 0x30000, "we will update uboot cvbs logo\n"},
    {"dvr_vga_logo.jpg", UPDATE_BOOT, 0, 0x0d0000, 0x30000, "we will update uboot vga logo\n"},
};

// Images of each kind in the order they are written (master root file system last).
constexpr int kBootIds[] = {SYS_FILE_MASTER_BOOT, SYS_FILE_SLAVE_BOOT, SYS_FILE_UBOOT_ENV,
                            SYS_FILE_CVBS_LOGO, SYS_FILE_VGA_LOGO};
constexpr int kSystemIds[] = {SYS_FILE_MASTER_KERNEL, SYS_FILE_SLAVE_KERNEL, SYS_FILE_SLAVE_ROOTFS,
                              SYS_FILE_MASTER_ROOTFS};

// Application archives and where they are unpacked.
struct AppArchive {
  const char *file;
  const char *target;
};
constexpr AppArchive kArchives[] = {{"ZOR_IDO.bin.6390", "/home/"}, {"mobile.bin", "/home/app"}};

constexpr int kStickLetters = DISKM_USB_SLOTS;  // /usba/ .. /usbc/
constexpr int kDefaultBeforeMs = 2000;          // the raised period reaches the panel
constexpr int kDefaultAfterMs = 3000;           // the result stays on screen

// JFFS2 clean marker.
constexpr uint16_t kJffs2Magic = 0x1985;
constexpr uint16_t kJffs2CleanMarker = 0x2003;
constexpr uint32_t kMarkerLenNor = 12;
constexpr uint32_t kMarkerLenNand = 8;
constexpr uint32_t kMarkerMaxOob = 8;

std::atomic<int> g_before_ms{kDefaultBeforeMs};
std::atomic<int> g_after_ms{kDefaultAfterMs};
std::mutex g_update_mutex;  // one update at a time

std::string StickPath(int letter, const char *file) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/usb%c/%s", 'a' + letter, file);
  return buf;
}

// First stick (letter order) that holds file; empty when none does.
std::string FindOnSticks(const char *file) {
  for (int l = 0; l < kStickLetters; l++) {
    std::string p = StickPath(l, file);
    struct stat st {};
    if (stat(Root_Path(p).c_str(), &st) == 0) return p;
  }
  return std::string();
}

// Reads exactly n bytes; a cut file or read error prints and fails.
bool ReadFull(int fd, uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = FileIO_Read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      std::printf("in Flashcp(),read errno=%s\n", r < 0 ? std::strerror(errno) : "end of file");
      return false;
    }
    got += (size_t)r;
  }
  return true;
}

// The checks every image passes before any region is erased: readable,
// regular, not empty, within its region. Result 1 / 0 (printed).
int CheckImage(int id, const char *path) {
  const SysFileRegion &r = kRegions[id];
  int fd = FileIO_Open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::printf("in Flashcp(),fstat errno=%s\n", std::strerror(errno));
    if (fd >= 0) FileIO_Close(fd);
    return 0;
  }
  uint8_t probe = 0;
  bool readable = S_ISREG(st.st_mode) && st.st_size > 0 && FileIO_Read(fd, &probe, 1) == 1;
  FileIO_Close(fd);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    std::printf("in Flashcp(), %s is empty or not a file\n", path);
    return 0;
  }
  if ((uint64_t)st.st_size > r.size) {
    std::printf("in Flashcp(),SysFile too long, size=0x%llx\n", (unsigned long long)st.st_size);
    return 0;
  }
  if (!readable) {
    std::printf("in Flashcp(), %s cannot be read: %s\n", path, std::strerror(errno));
    return 0;
  }
  return 1;
}

// Builds the JFFS2 clean marker; *len its bytes.
void MakeMarker(bool nand, uint8_t out[kMarkerLenNor], uint32_t *len) {
  const uint32_t total = nand ? kMarkerLenNand : kMarkerLenNor;
  std::memcpy(out, &kJffs2Magic, 2);
  std::memcpy(out + 2, &kJffs2CleanMarker, 2);
  std::memcpy(out + 4, &total, 4);
  uint32_t crc = Util_Crc32NoInvert(0, out, 8);
  std::memcpy(out + 8, &crc, 4);
  *len = total;
}

// Where the clean marker goes in a NAND block's spare area; 0 when the
// automatic placement leaves no room.
int MarkerPlace(int mfd, const MtdInfoUser &info, uint32_t *pos, uint32_t *len) {
  NandOobInfo oob{};
  if (Dev_Ioctl(mfd, MEMGETOOBSEL, &oob) != 0) {
    std::printf("in Flashcp(), MEMGETOOBSEL failed: %s\n", std::strerror(errno));
    return 0;
  }
  if (oob.useecc == MTD_NANDECC_AUTOPLACE) {
    *pos = oob.oobfree[0][0];
    *len = oob.oobfree[0][1] < kMarkerMaxOob ? oob.oobfree[0][1] : kMarkerMaxOob;
    if (*len == 0) {
      std::printf("in Flashcp(), autoplace selected and no space in the spare area\n");
      return 0;
    }
    return 1;
  }
  // Fixed places by spare-area size: {oob size, position, length}.
  static constexpr uint32_t kPlaces[][3] = {{8, 6, 2}, {16, 8, 8}, {64, 16, 8}};
  *pos = 0;
  *len = kMarkerMaxOob;
  for (const auto &p : kPlaces) {
    if (p[0] == info.oobsize) {
      *pos = p[1];
      *len = p[2];
    }
  }
  return 1;
}

// Erases every good block of the region (and writes the clean markers of
// the root file system). Result 0 / -1.
int EraseRegion(int id) {
  const SysFileRegion &r = kRegions[id];
  char dev[32];
  std::snprintf(dev, sizeof dev, "/dev/mtd%d", r.mtd);
  int mfd = Dev_Open(dev, O_RDWR);
  if (mfd < 0) {
    std::printf("in Flashcp(), open %s failed: %s\n", dev, std::strerror(errno));
    return -1;
  }
  MtdInfoUser info{};
  if (Dev_Ioctl(mfd, MEMGETINFO, &info) != 0 || info.erasesize == 0) {
    std::printf("in Flashcp(), MEMGETINFO of %s failed: %s\n", dev, std::strerror(errno));
    Dev_Close(mfd);
    return -1;
  }
  const bool nand = info.type == MTD_NANDFLASH;
  // An unaligned region would erase part of its neighbour.
  if (r.offset % info.erasesize || r.size % info.erasesize || (uint64_t)r.offset + r.size > info.size) {
    std::printf("in Flashcp(), region 0x%x+0x%x does not fit the erase blocks of %s (0x%x)\n", r.offset,
                r.size, dev, info.erasesize);
    Dev_Close(mfd);
    return -1;
  }
  const bool marker = id == SYS_FILE_MASTER_ROOTFS;
  uint8_t clean[kMarkerLenNor];
  uint32_t clean_len = 0, oob_pos = 0, oob_len = 0;
  if (marker) {
    MakeMarker(nand, clean, &clean_len);
    if (nand && !MarkerPlace(mfd, info, &oob_pos, &oob_len)) {
      Dev_Close(mfd);
      return -1;
    }
  }
  bool bad_test = true;
  int rc = 0;
  for (uint32_t off = r.offset; off < r.offset + r.size && rc == 0; off += info.erasesize) {
    if (bad_test) {
      int64_t at = off;
      int bad = Dev_Ioctl(mfd, MEMGETBADBLOCK, &at);
      if (bad > 0) {
        std::printf("\nSkipping bad block at 0x%08x\n", off);
        continue;
      }
      if (bad < 0) {
        if (errno == EOPNOTSUPP && !nand) {
          bad_test = false;
        } else {
          std::printf("\nin Flashcp(), MEMGETBADBLOCK at 0x%x failed: %s\n", off, std::strerror(errno));
          rc = -1;
          break;
        }
      }
    }
    std::printf("\rErasing %d Kibyte @ %x -- %2llu %% complete.", (int)(info.erasesize / 1024), off,
                (unsigned long long)off * 100 / info.size);
    EraseInfoUser e{off, info.erasesize};
    if (Dev_Ioctl(mfd, MEMERASE, &e) != 0) {
      std::printf("\nin Flashcp(), erase at 0x%x failed: %s\n", off, std::strerror(errno));
      rc = -1;
      break;
    }
    if (!marker) continue;
    bool written;
    if (nand) {
      MtdOobBuf ob{off + oob_pos, oob_len, clean};
      written = Dev_Ioctl(mfd, MEMWRITEOOB, &ob) == 0;
    } else {
      written = Dev_Lseek(mfd, off, SEEK_SET) == (off_t)off &&
                Dev_Write(mfd, clean, clean_len) == (ssize_t)clean_len;
    }
    if (!written) {
      std::printf("\nin Flashcp(), clean marker at 0x%x failed: %s\n", off, std::strerror(errno));
      rc = -1;
      break;
    }
    std::printf(" Cleanmarker written at %x.", off);
  }
  std::printf("\n");
  Dev_Close(mfd);
  return rc;
}

bool SeekTo(int fd, uint32_t at) {
  if (Dev_Lseek(fd, at, SEEK_SET) == (off_t)at) return true;
  std::printf("in Flashcp(),lseek failed, errno=%s\n", std::strerror(errno));
  return false;
}

// Writes n bytes at `at` of the block device and reads them back; a chunk
// that differs is written again, at most UPDATE_CHUNK_REWRITES times.
int WriteVerified(int bfd, const uint8_t *chunk, size_t n, uint32_t at) {
  uint8_t back[UPDATE_CHUNK];
  for (int attempt = 0; attempt <= UPDATE_CHUNK_REWRITES; attempt++) {
    if (!SeekTo(bfd, at)) return -1;
    if (Dev_Write(bfd, chunk, n) != (ssize_t)n) {
      std::printf("in Flashcp(),write errno=%s\n", std::strerror(errno));
      return -1;
    }
    if (!SeekTo(bfd, at)) return -1;
    if (Dev_Read(bfd, back, n) != (ssize_t)n) {
      std::printf("in Flashcp(),write errno=%s\n", std::strerror(errno));
      return -1;
    }
    if (std::memcmp(back, chunk, n) == 0) return 0;
    std::printf("write error++++++++++++++++++++++++\n");
  }
  std::printf("in Flashcp(), chunk at 0x%x still differs after %d rewrites\n", at, UPDATE_CHUNK_REWRITES);
  return -1;
}

// Copies the image file into the region, chunk by chunk.
int CopyImage(int fd, int bfd, uint32_t size, uint32_t at) {
  uint8_t chunk[UPDATE_CHUNK];
  for (uint32_t done = 0; done < size;) {
    uint32_t n = size - done < UPDATE_CHUNK ? size - done : UPDATE_CHUNK;
    if (!ReadFull(fd, chunk, n) || WriteVerified(bfd, chunk, n, at + done) != 0) return -1;
    done += n;
  }
  return 0;
}

// The environment block from the file's first bytes, written whole.
int CopyEnvBlock(int fd, int bfd, uint32_t size, uint32_t at) {
  std::vector<uint8_t> block(UPDATE_ENV_BLOCK_SIZE, 0);
  uint32_t n = size < UPDATE_ENV_DATA_MAX ? size : UPDATE_ENV_DATA_MAX;
  if (!ReadFull(fd, block.data() + 4, n)) return -1;
  uint32_t crc = Util_Crc32(0, block.data() + 4, UPDATE_ENV_BLOCK_SIZE - 4);
  const uint8_t le[4] = {(uint8_t)crc, (uint8_t)(crc >> 8), (uint8_t)(crc >> 16), (uint8_t)(crc >> 24)};
  std::memcpy(block.data(), le, sizeof le);
  for (uint32_t done = 0; done < UPDATE_ENV_BLOCK_SIZE; done += UPDATE_CHUNK) {
    if (WriteVerified(bfd, block.data() + done, UPDATE_CHUNK, at + done) != 0) return -1;
  }
  return 0;
}

int UpdateImages(int type) {
  struct Found {
    int id;
    std::string path;
  };
  std::vector<Found> found;
  const int *ids = type == UPDATE_BOOT ? kBootIds : kSystemIds;
  size_t count = type == UPDATE_BOOT ? std::size(kBootIds) : std::size(kSystemIds);
  for (size_t i = 0; i < count; i++) {
    std::string p = FindOnSticks(kRegions[ids[i]].file);
    if (!p.empty()) found.push_back({ids[i], p});
  }
  if (found.empty()) {
    std::printf("Setup_UpdateSys[%s]: no update image found!\n", type == UPDATE_BOOT ? "BOOT" : "SYSTEM");
    return 0;
  }
  for (const Found &f : found) {
    if (!CheckImage(f.id, f.path.c_str())) {
      std::printf("Setup_UpdateSys(): %s refused, nothing erased\n", f.path.c_str());
      return 0;
    }
  }
  for (const Found &f : found) {
    if (Flashcp(f.id, f.path.c_str()) == -1) return 0;
  }
  return 1;
}

int UpdateApp() {
  bool any = false;
  for (const AppArchive &a : kArchives) {
    std::string p = FindOnSticks(a.file);
    if (p.empty()) continue;
    any = true;
    std::printf("unpack %s into %s\n", p.c_str(), a.target);
    std::string why;
    if (!Archive_ExtractTarGz(p.c_str(), a.target, &why)) {
      std::printf("Setup_UpdateSys[APP]: %s refused: %s\n", p.c_str(), why.c_str());
      return 0;
    }
  }
  if (!any) {
    std::printf("Setup_UpdateSys[APP]: no found app tar file!\n");
    return 0;
  }
  return 1;
}

int RunUpdate(int type, int before_ms, int after_ms) {
  if (type < UPDATE_BOOT || type > UPDATE_APP) {
    std::printf("Setup_UpdateSys[%d]: Type error!\n", type);
    return 0;
  }
  std::unique_lock<std::mutex> lock(g_update_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::printf("Setup_UpdateSys(): an update is already running\n");
    return 0;
  }
  std::atomic<uint8_t> &wd = gp_state_thread->state_sysmanage.WatchdogValue;
  const uint8_t saved = wd.load();
  wd.store(UPDATE_WATCHDOG_VALUE);
  (void)WatchDogCheck(0);
  Clock_SleepMs(before_ms);
  int ok = type == UPDATE_APP ? UpdateApp() : UpdateImages(type);
  if (ok) {
    std::printf("Setup_UpdateSys() complete\n");
    Clock_SleepMs(after_ms);
  }
  // Only a system update that succeeded is followed by a reset: any other
  // end gives the panel its usual period back.
  if (!(ok && type == UPDATE_SYSTEM)) {
    wd.store(saved);
    (void)WatchDogCheck(0);
  }
  return ok;
}

// ---- Board console -------------------------------------------------------

constexpr const char *kTypeNames[] = {"boot", "system", "app"};
std::atomic<int> g_console_running{-1};  // type of the running console update, -1 none
std::mutex g_last_mutex;                 // guards g_last
std::string g_last = "none";             // last console update and its result

void ConsoleWorker(int type, bool quick) {
  pthread_setname_np(pthread_self(), "update");
  int ok = RunUpdate(type, quick ? 0 : g_before_ms.load(), quick ? 0 : g_after_ms.load());
  Event_Write("update", "%s %s", kTypeNames[type], ok ? "success" : "failure");
  {
    std::lock_guard<std::mutex> lk(g_last_mutex);
    g_last = std::string(kTypeNames[type]) + (ok ? " success" : " failure");
  }
  g_console_running.store(-1);
  if (ok && type == UPDATE_SYSTEM) (void)Main_RequestPower("reset");  // the new system starts
}

// update [boot|system|app [quick]]
int CmdUpdate(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 1) {
    int running = g_console_running.load();
    std::lock_guard<std::mutex> lk(g_last_mutex);
    out = (running >= 0 ? std::string("running ") + kTypeNames[running] : std::string("idle")) +
          ", last: " + g_last + "\n";
    return 1;
  }
  int type = -1;
  for (int i = 0; i < 3; i++) {
    if (w[1] == kTypeNames[i]) type = i;
  }
  bool quick = w.size() == 3 && w[2] == "quick";
  if (type < 0 || w.size() > 3 || (w.size() == 3 && !quick)) {
    out = "usage: update [boot|system|app [quick]]";
    return 0;
  }
  DiskState sticks[DISKM_USB_SLOTS];
  if (Diskm_GetUsbDiskInfo(sticks) <= 0) {
    out = "no USB stick";
    return 0;
  }
  int idle = -1;
  if (!g_console_running.compare_exchange_strong(idle, type)) {
    out = "an update is running";
    return 0;
  }
  std::thread(ConsoleWorker, type, quick).detach();
  out = std::string("update ") + kTypeNames[type] + " started (see: events update)\n";
  return 1;
}

}  // namespace

const SysFileRegion *Setup_SysFileRegion(int id) {
  return id >= 0 && id < SYS_FILE_COUNT ? &kRegions[id] : nullptr;
}

int Flashcp(int id, const char *path) {
  int fd = FileIO_Open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::printf("in Flashcp(),fstat errno=%s\n", std::strerror(errno));
    if (fd >= 0) FileIO_Close(fd);
    return -1;
  }
  const SysFileRegion *r = Setup_SysFileRegion(id);
  if (!r) {
    std::printf("in Flashcp(), wrong SYS_FILE_ID,id=%d\n", id);
    FileIO_Close(fd);
    return -1;
  }
  std::printf("%s", r->message);
  char block_dev[32];
  std::snprintf(block_dev, sizeof block_dev, "/dev/mtdblock%d", r->mtd);
  int bfd = Dev_Open(block_dev, O_RDWR | O_SYNC);
  if (bfd < 0) {
    std::printf("open %s failed\n", block_dev);
    FileIO_Close(fd);
    return -1;
  }
  int rc = -1;
  if ((uint64_t)st.st_size > r->size || st.st_size == 0) {
    std::printf("in Flashcp(),SysFile too long, size=0x%llx\n", (unsigned long long)st.st_size);
  } else if (SeekTo(bfd, r->offset) && EraseRegion(id) == 0) {
    rc = id == SYS_FILE_UBOOT_ENV ? CopyEnvBlock(fd, bfd, (uint32_t)st.st_size, r->offset)
                                  : CopyImage(fd, bfd, (uint32_t)st.st_size, r->offset);
  }
  Dev_Close(bfd);
  FileIO_Close(fd);
  if (rc == 0) std::printf("update sys id=%d success!\n", id);
  return rc;
}

int Setup_UpdateSys(int type) { return RunUpdate(type, g_before_ms.load(), g_after_ms.load()); }

void Setup_SetUpdatePauses(int before_ms, int after_ms) {
  g_before_ms.store(before_ms < 0 ? 0 : before_ms);
  g_after_ms.store(after_ms < 0 ? 0 : after_ms);
}

void Setup_RegisterUpdateConsole() {
  Console_Register("update", "[boot|system|app [quick]]  firmware update from the USB sticks (and its state)",
                   CmdUpdate);
}
