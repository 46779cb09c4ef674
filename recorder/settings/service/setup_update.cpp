// Firmware update from USB: plans (finds and checks the images of one kind
// on the sticks), stages them under the root, marks the update's record,
// then erases each region block by block through the MTD character device
// (bad blocks skipped, JFFS2 clean markers for the root file system),
// writes and verifies the image through the MTD block device, or moves the
// unpacked application archives in (never through a shell). Entered by the
// setup thread, the console's worker and the start, one update at a time.
// Never erases before every image of the update was staged and checked,
// never erases outside an image's region.
#include "recorder/settings/service/setup_update.h"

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

#include "common/atomic_file.h"
#include "common/log_format.h"
#include "common/util_crc32.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/restart.h"
#include "platform/root.h"
#include "recorder/alarm/pthread_manager.h"
#include "recorder/core/power_request.h"
#include "recorder/settings/service/update_image.h"
#include "recorder/settings/service/update_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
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

constexpr AppArchive kArchives[UPDATE_APP_ARCHIVES] = {{"ZOR_IDO.bin.6390", "/home/"}, {"mobile.bin", "/home/app"}};

// What each item replaces, in the menus' language (flash images by id, archives by index).
constexpr int kPartText[SYS_FILE_COUNT] = {kTextPartBootLoader, kTextPartKernel,      kTextPartRootFs,
                                           kTextPartSlaveBoot,  kTextPartSlaveKernel, kTextPartSlaveRootFs,
                                           kTextPartEnvironment, kTextPartTvLogo,     kTextPartVgaLogo};
constexpr int kArchivePartText[UPDATE_APP_ARCHIVES] = {kTextPartPrograms, kTextPartMobile};
// The system-log kind of each update type's result.
constexpr uint16_t kLogType[] = {LOG_UPGRADE_BIOS, LOG_UPGRADE_SYS, LOG_UPGRADE_APP};
constexpr uint8_t kLogOk = 1, kLogFailure = 0;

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
std::atomic<int> g_running{-1};  // type of the update that runs now (any road), -1 none

// The mount points of the sticks the disk manager lists now, in slot
// order ("/usba/", "/usbc/"), however many are in.
std::vector<std::string> ListedSticks() {
  DiskState sticks[DISKM_USB_SLOTS]{};
  const int n = Diskm_GetUsbDiskInfo(sticks);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    DiskState &d = sticks[i];
    d.MountPath[sizeof d.MountPath - 1] = '\0';
    if (d.MountPath[0]) out.emplace_back(d.MountPath);
  }
  return out;
}

// First of the sticks that holds file; empty when none does.
std::string FindOnSticks(const std::vector<std::string> &sticks, const char *file) {
  for (const std::string &mount : sticks) {
    std::string p = mount + file;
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

// Reads a whole image (a regular file of 1 byte to its region's size) and
// checks its form. 1 with the bytes in *out; 0 with the language text of
// the reason in *text and the reason in *why (also printed).
int LoadImage(int id, const std::string &path, std::vector<uint8_t> *out, int *text, std::string *why) {
  const SysFileRegion &r = kRegions[id];
  int fd = FileIO_Open(path.c_str(), O_RDONLY);
  struct stat st {};
  std::string form;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *text = kTextImageUnreadable;
    form = fd < 0 ? std::strerror(errno) : "not a file";
  } else if (st.st_size == 0 || (uint64_t)st.st_size > r.size) {
    if (st.st_size > 0) std::printf("in Flashcp(),SysFile too long, size=0x%llx\n", (unsigned long long)st.st_size);
    *text = UpdateImage_Check(id, nullptr, (size_t)st.st_size, r.size, &form);
  } else {
    out->assign((size_t)st.st_size, 0);
    *text = ReadFull(fd, out->data(), out->size()) ? UpdateImage_Check(id, out->data(), out->size(), r.size, &form)
                                                   : kTextImageUnreadable;
    if (form.empty() && *text) form = "cannot be read";
  }
  if (fd >= 0) FileIO_Close(fd);
  if (*text == 0) return 1;
  *why = path + ": " + form;
  std::printf("Setup_UpdateSys(): %s refused, nothing erased\n", why->c_str());
  return 0;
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

// What erasing a region needs of its MTD device, checked before anything is
// erased: the device opens and describes itself, the region lies on whole
// erase blocks inside it, and a NAND root file system has a place for its
// clean markers.
struct RegionDevice {
  int fd = -1;                // the MTD character device, open read-write
  MtdInfoUser info{};
  bool nand = false;
  uint32_t oob_pos = 0, oob_len = 0;  // clean-marker place in a NAND block's spare area
};

// Opens the region's device and checks it can take the region. 0 with
// dev->fd open; -1 (printed, nothing open) otherwise.
int OpenRegion(int id, RegionDevice *dev) {
  const SysFileRegion &r = kRegions[id];
  char path[32];
  std::snprintf(path, sizeof path, "/dev/mtd%d", r.mtd);
  int mfd = Dev_Open(path, O_RDWR);
  if (mfd < 0) {
    std::printf("in Flashcp(), open %s failed: %s\n", path, std::strerror(errno));
    return -1;
  }
  MtdInfoUser &info = dev->info;
  if (Dev_Ioctl(mfd, MEMGETINFO, &info) != 0 || info.erasesize == 0) {
    std::printf("in Flashcp(), MEMGETINFO of %s failed: %s\n", path, std::strerror(errno));
    Dev_Close(mfd);
    return -1;
  }
  dev->nand = info.type == MTD_NANDFLASH;
  // An unaligned region would erase part of its neighbour.
  if (r.offset % info.erasesize || r.size % info.erasesize || (uint64_t)r.offset + r.size > info.size) {
    std::printf("in Flashcp(), region 0x%x+0x%x does not fit the erase blocks of %s (0x%x)\n", r.offset,
                r.size, path, info.erasesize);
    Dev_Close(mfd);
    return -1;
  }
  if (id == SYS_FILE_MASTER_ROOTFS && dev->nand && !MarkerPlace(mfd, info, &dev->oob_pos, &dev->oob_len)) {
    Dev_Close(mfd);
    return -1;
  }
  dev->fd = mfd;
  return 0;
}

// Erases every good block of the region (and writes the clean markers of
// the root file system). Result 0 / -1.
int EraseRegion(int id) {
  const SysFileRegion &r = kRegions[id];
  RegionDevice dev;
  if (OpenRegion(id, &dev) != 0) return -1;
  const int mfd = dev.fd;
  const MtdInfoUser &info = dev.info;
  const bool nand = dev.nand;
  const uint32_t oob_pos = dev.oob_pos, oob_len = dev.oob_len;
  const bool marker = id == SYS_FILE_MASTER_ROOTFS;
  uint8_t clean[kMarkerLenNor];
  uint32_t clean_len = 0;
  if (marker) MakeMarker(nand, clean, &clean_len);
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
    PowerCut_Point("update.flash");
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
    PowerCut_Point("update.flash");
  }
  return 0;
}

// Images of a flash update in their writing order; *count their number.
const int *WriteOrder(int type, size_t *count) {
  *count = type == UPDATE_BOOT ? std::size(kBootIds) : std::size(kSystemIds);
  return type == UPDATE_BOOT ? kBootIds : kSystemIds;
}

int ItemCount(int type) { return type == UPDATE_APP ? UPDATE_APP_ARCHIVES : SYS_FILE_COUNT; }

// Where an item is staged: a flash image as a file, an archive unpacked in a directory.
std::string StagePath(int type, int item) {
  return std::string(UPDATE_STAGE_DIR) + "/" + (type == UPDATE_APP ? "app" + std::to_string(item) : kRegions[item].file);
}

// The update's end in the system log: its kind's item (1 OK, 0 failure)
// and, for anything but a plain success, a note saying what happened.
void LogEnd(int type, bool ok, const std::string &note) {
  if (!Log_Item(kLogType[type], ok ? LOG_LEVEL_INFO : LOG_LEVEL_ALARM, ok ? kLogOk : kLogFailure))
    std::printf("%s:%d:update result not in the system log\n", __func__, __LINE__);
  if (!note.empty() && !Log_Note(ok ? LOG_LEVEL_INFO : LOG_LEVEL_ALARM, note.c_str()))
    std::printf("%s:%d:update note not in the system log\n", __func__, __LINE__);
}

// Ends an update: its record, the event log, the system log.
int End(UpdateRecord r, int result, const std::string &why, const std::string &note) {
  r.Phase = UPDATE_PHASE_IDLE;
  r.Result = (uint8_t)result;
  std::snprintf(r.Reason, sizeof r.Reason, "%s", why.c_str());
  (void)UpdateState_Write(r);
  const bool ok = result == UPDATE_RESULT_SUCCESS || result == UPDATE_RESULT_CUT_COMPLETED;
  Event_Write("update", "%s %s%s%s", UpdateState_TypeName(r.Type), ok ? "success" : "failure",
              why.empty() ? "" : ": ", why.c_str());
  LogEnd(r.Type, ok, note);
  return ok ? 1 : 0;
}

// Copies each planned image from its stick into the stage, checked again
// there (the stick may have changed since the plan), or unpacks each
// archive into the stage and checks it can be moved in. 1 / 0 (*why).
int Stage(const UpdatePlan &plan, std::string *why) {
  Archive_RemoveTree(UPDATE_STAGE_DIR);
  (void)mkdir(Root_Path(UPDATE_DIR).c_str(), 0700);
  if (mkdir(Root_Path(UPDATE_STAGE_DIR).c_str(), 0700) != 0) {
    *why = std::string("stage: ") + std::strerror(errno);
    return 0;
  }
  for (int i = 0; i < ItemCount(plan.type); i++) {
    if (!(plan.items & (1u << i))) continue;
    const std::string stage = StagePath(plan.type, i);
    if (plan.type == UPDATE_APP) {
      std::printf("unpack %s into %s\n", plan.paths[i].c_str(), kArchives[i].target);
      std::string reason;
      if (!Archive_StageTarGz(plan.paths[i].c_str(), stage.c_str(), &reason) ||
          !Archive_CheckMoveIn(stage.c_str(), kArchives[i].target, &reason)) {
        std::printf("Setup_UpdateSys[APP]: %s refused: %s\n", plan.paths[i].c_str(), reason.c_str());
        *why = std::string(kArchives[i].file) + ": " + reason;
        return 0;
      }
      continue;
    }
    std::vector<uint8_t> image;
    int text = 0;
    if (!LoadImage(i, plan.paths[i], &image, &text, why)) return 0;
    if (File_WriteAtomic(Root_Path(stage), image.data(), image.size(), 0600) != 0) {
      *why = stage + ": " + std::strerror(errno);
      return 0;
    }
  }
  return 1;
}

// Writes what is staged: every image into its region (in the kind's
// order), or every archive moved in. Also what the start runs again after
// a cut. 1 / 0 (*why).
int WriteStaged(int type, uint32_t items, std::string *why) {
  if (type == UPDATE_APP) {
    for (int i = 0; i < UPDATE_APP_ARCHIVES; i++) {
      if (!(items & (1u << i))) continue;
      std::string reason;
      if (!Archive_MoveIn(StagePath(type, i).c_str(), kArchives[i].target, &reason)) {
        *why = std::string(kArchives[i].file) + ": " + reason;
        return 0;
      }
    }
    return 1;
  }
  size_t count = 0;
  const int *ids = WriteOrder(type, &count);
  for (size_t k = 0; k < count; k++) {
    if (!(items & (1u << ids[k]))) continue;
    if (Flashcp(ids[k], StagePath(type, ids[k]).c_str()) == -1) {
      *why = std::string(kRegions[ids[k]].file) + ": flash write failed";
      return 0;
    }
  }
  return 1;
}

// Finds the files of one kind on the listed sticks and checks each flash
// image and its region. 1 / 0 (plan->text, plan->why).
int Plan(int type, UpdatePlan *plan) {
  const std::vector<std::string> sticks = ListedSticks();
  for (const std::string &mount : sticks) plan->sticks += (plan->sticks.empty() ? "" : ", ") + mount;
  if (sticks.empty()) {
    plan->text = kTextNoUsbDisk;
    plan->why = "no USB stick";
    return 0;
  }
  if (type == UPDATE_APP) {
    for (int i = 0; i < UPDATE_APP_ARCHIVES; i++) {
      plan->paths[i] = FindOnSticks(sticks, kArchives[i].file);
      if (!plan->paths[i].empty()) plan->items |= 1u << i;
    }
    if (plan->items == 0) std::printf("Setup_UpdateSys[APP]: no found app tar file!\n");
  } else {
    size_t count = 0;
    const int *ids = WriteOrder(type, &count);
    for (size_t k = 0; k < count; k++) {
      plan->paths[ids[k]] = FindOnSticks(sticks, kRegions[ids[k]].file);
      if (!plan->paths[ids[k]].empty()) plan->items |= 1u << ids[k];
    }
    if (plan->items == 0)
      std::printf("Setup_UpdateSys[%s]: no update image found!\n", type == UPDATE_BOOT ? "BOOT" : "SYSTEM");
  }
  if (plan->items == 0) {
    plan->text = kTextUpdateNothing;
    plan->why = "no file of the update on " + plan->sticks;
    return 0;
  }
  for (int i = 0; type != UPDATE_APP && i < SYS_FILE_COUNT; i++) {
    if (!(plan->items & (1u << i))) continue;
    std::vector<uint8_t> image;
    if (!LoadImage(i, plan->paths[i], &image, &plan->text, &plan->why)) return 0;
    RegionDevice dev;
    if (OpenRegion(i, &dev) != 0) {
      plan->text = kTextUpdateFailed;
      plan->why = std::string(kRegions[i].file) + ": the flash cannot take its region";
      return 0;
    }
    Dev_Close(dev.fd);
  }
  return 1;
}

int RunUpdate(const UpdatePlan &plan, int before_ms, int after_ms) {
  const int type = plan.type;
  if (type < UPDATE_BOOT || type > UPDATE_APP || plan.items == 0) {
    std::printf("Setup_UpdateSys[%d]: Type error!\n", type);
    return 0;
  }
  std::unique_lock<std::mutex> lock(g_update_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::printf("Setup_UpdateSys(): an update is already running\n");
    return 0;
  }
  g_running.store(type);  // the console's start may have set it already
  std::atomic<uint8_t> &wd = gp_state_thread->state_sysmanage.WatchdogValue;
  const uint8_t saved = wd.load();
  wd.store(UPDATE_WATCHDOG_VALUE);
  (void)WatchDogCheck(0);
  Clock_SleepMs(before_ms);
  UpdateRecord r{};
  r.Type = (uint8_t)type;
  r.Items = plan.items;
  r.Phase = UPDATE_PHASE_STAGING;
  std::string why;
  int ok = UpdateState_Write(r) && Stage(plan, &why);
  if (ok) {
    PowerCut_Point("update.staged");
    // The one step after which the update completes, across a cut too.
    r.Phase = UPDATE_PHASE_WRITING;
    ok = UpdateState_Write(r) && WriteStaged(type, plan.items, &why);
  } else if (why.empty()) {
    why = "update record not written";
  }
  Archive_RemoveTree(UPDATE_STAGE_DIR);
  ok = End(r, ok ? UPDATE_RESULT_SUCCESS : UPDATE_RESULT_FAILURE, ok ? "" : why, ok ? "" : why);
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
  g_running.store(-1);
  return ok;
}

// ---- Board console -------------------------------------------------------


int PlanAndRun(int type, int before_ms, int after_ms) {
  UpdatePlan plan;
  if (!Setup_PlanUpdate(type, &plan)) return 0;
  return RunUpdate(plan, before_ms, after_ms);
}

void ConsoleWorker(UpdatePlan plan, bool quick) {
  pthread_setname_np(pthread_self(), "update");
  const int ok = RunUpdate(plan, quick ? 0 : g_before_ms.load(), quick ? 0 : g_after_ms.load());
  int mine = plan.type;  // an update that never began leaves the console's mark
  (void)g_running.compare_exchange_strong(mine, -1);
  if (ok && plan.type == UPDATE_SYSTEM) (void)Main_RequestPower("reset");  // the new system starts
}

// update [boot|system|app [quick]]
int CmdUpdate(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 1) {
    UpdateRecord r{};
    (void)UpdateState_Read(&r);
    const int running = g_running.load();
    out = (running >= 0 && r.Phase == UPDATE_PHASE_IDLE ? std::string("running ") + UpdateState_TypeName(running)
                                                       : UpdateState_Text(r, running >= 0)) + "\n";
    // The sticks an update would read now: a stick is listed once the disk
    // manager has mounted it and taken its size, a moment after it went in.
    std::string sticks;
    for (const std::string &mount : ListedSticks()) sticks += (sticks.empty() ? "" : ", ") + mount;
    out += "sticks: " + (sticks.empty() ? std::string("none") : sticks) + "\n";
    return 1;
  }
  int type = -1;
  for (int i = UPDATE_BOOT; i <= UPDATE_APP; i++) {
    if (w[1] == UpdateState_TypeName(i)) type = i;
  }
  bool quick = w.size() == 3 && w[2] == "quick";
  if (type < 0 || w.size() > 3 || (w.size() == 3 && !quick)) {
    out = "usage: update [boot|system|app [quick]]";
    return 0;
  }
  if (ListedSticks().empty()) {
    out = "no USB stick";
    return 0;
  }
  int idle = -1;
  if (!g_running.compare_exchange_strong(idle, type)) {
    out = "an update is running";
    return 0;
  }
  UpdatePlan plan;
  if (!Setup_PlanUpdate(type, &plan)) {
    g_running.store(-1);
    out = std::string("update ") + UpdateState_TypeName(type) + " refused: " + plan.why;
    return 0;
  }
  std::thread(ConsoleWorker, plan, quick).detach();
  out = std::string("update ") + UpdateState_TypeName(type) + " started, replaces " +
        UpdateState_ItemNames(type, plan.items) + " (see: events update)\n";
  return 1;
}

}  // namespace

const SysFileRegion *Setup_SysFileRegion(int id) {
  return id >= 0 && id < SYS_FILE_COUNT ? &kRegions[id] : nullptr;
}

const AppArchive *Setup_AppArchive(int i) { return i >= 0 && i < UPDATE_APP_ARCHIVES ? &kArchives[i] : nullptr; }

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

int Setup_PlanUpdate(int type, UpdatePlan *plan) {
  *plan = UpdatePlan{};
  plan->type = type;
  if (type < UPDATE_BOOT || type > UPDATE_APP) {
    std::printf("Setup_UpdateSys[%d]: Type error!\n", type);
    plan->text = kTextUpdateFailed;
    plan->why = "no such update kind";
    return 0;
  }
  if (Plan(type, plan)) return 1;
  // A refusal is the update's result: what it found and why it stopped.
  UpdateRecord r{};
  r.Type = (uint8_t)type;
  r.Items = plan->items;
  (void)End(r, UPDATE_RESULT_FAILURE, plan->why, plan->why);
  return 0;
}

std::string Setup_UpdateParts(const UpdatePlan &plan) {
  std::string out;
  for (int i = 0; i < ItemCount(plan.type); i++) {
    if (!(plan.items & (1u << i))) continue;
    const char *part = Language_Text(plan.type == UPDATE_APP ? kArchivePartText[i] : kPartText[i]);
    out += (out.empty() ? "" : ", ") + std::string(part ? part : "?");
  }
  return out;
}

std::string Setup_UpdateRefusal(const UpdatePlan &plan) {
  const char *text = Language_Text(plan.text ? plan.text : kTextUpdateFailed);
  std::string out = text ? text : "";
  // Nothing found: on which sticks it was looked for.
  if (plan.text == kTextUpdateNothing) out += " " + plan.sticks;
  return out;
}

int Setup_RunUpdate(const UpdatePlan &plan) { return RunUpdate(plan, g_before_ms.load(), g_after_ms.load()); }

int Setup_UpdateSys(int type) { return PlanAndRun(type, g_before_ms.load(), g_after_ms.load()); }

int Setup_FinishCutUpdate() {
  UpdateRecord r{};
  if (!UpdateState_Read(&r) || r.Phase == UPDATE_PHASE_IDLE) {
    Archive_RemoveTree(UPDATE_STAGE_DIR);  // a stage nothing counts on
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_update_mutex);
  const std::string kind = UpdateState_TypeName(r.Type), items = UpdateState_ItemNames(r.Type, r.Items);
  std::printf("Setup_FinishCutUpdate: %s update (%s) cut short while %s\n", kind.c_str(), items.c_str(),
              r.Phase == UPDATE_PHASE_STAGING ? "staging" : "writing");
  if (r.Phase == UPDATE_PHASE_STAGING) {
    Archive_RemoveTree(UPDATE_STAGE_DIR);
    (void)End(r, UPDATE_RESULT_CUT_UNCHANGED, "", kind + " update cut short by a power cut before writing: nothing changed");
    return 1;
  }
  std::string why;
  const int ok = WriteStaged(r.Type, r.Items, &why);
  Archive_RemoveTree(UPDATE_STAGE_DIR);
  if (!ok) {
    (void)End(r, UPDATE_RESULT_FAILURE, "cut short by a power cut, not completed: " + why,
              kind + " update cut short by a power cut; completing it failed: " + why);
    return 1;
  }
  (void)End(r, UPDATE_RESULT_CUT_COMPLETED, "", kind + " update cut short by a power cut while writing: completed at start");
  if (r.Type == UPDATE_SYSTEM) (void)Main_RequestPower("reset");  // the new system starts
  return 1;
}

void Setup_SetUpdatePauses(int before_ms, int after_ms) {
  g_before_ms.store(before_ms < 0 ? 0 : before_ms);
  g_after_ms.store(after_ms < 0 ? 0 : after_ms);
}

void Setup_RegisterUpdateConsole() {
  Console_Register("update",
                   "[boot|system|app [quick]]  firmware update from the USB sticks (and its state, and the sticks "
                   "it reads)",
                   CmdUpdate);
}
