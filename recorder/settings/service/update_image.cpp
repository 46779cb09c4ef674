// Form checks of the firmware images (see update_image.h). Reads only the
// bytes it is given, every offset checked against their size; keeps no
// state. Never trusts a size an image's own header gives beyond the bytes
// that are there.
#include "recorder/settings/service/update_image.h"

#include <cstdio>
#include <cstring>

#include "common/util_crc32.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/service/setup_update.h"

namespace {

// ARM reset vectors: B <reset> (condition "always") and LDR PC, [PC, #imm].
constexpr uint32_t kArmBranchMask = 0xFF000000u, kArmBranch = 0xEA000000u;
constexpr uint32_t kArmLoadPcMask = 0xFFFFF000u, kArmLoadPc = 0xE59FF000u;
// JPEG markers.
constexpr uint8_t kJpegMarker = 0xFF, kJpegSoi = 0xD8, kJpegEoi = 0xD9;
// Boot-loader image header: magic at 0, header CRC at 4, data size at 12,
// data CRC at 24 (big-endian); the header CRC is taken with its field zero.
constexpr size_t kUimageHcrcAt = 4, kUimageSizeAt = 12, kUimageDcrcAt = 24;
// JFFS2 node header: magic, node type, total length, header CRC over the
// first 8 bytes (seed 0, no inversion), little-endian.
constexpr uint16_t kJffs2Magic = 0x1985;
constexpr size_t kJffs2HeaderCrcAt = 8, kJffs2Header = 12;
constexpr uint8_t kPrintableFirst = 0x20, kPrintableLast = 0x7E;

uint32_t Le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t Be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3]; }

int Refuse(std::string *why, int text, const char *line) {
  if (why) *why = line;
  return text;
}

int CheckBootLoader(const uint8_t *d, size_t n, std::string *why) {
  if (n < 4) return Refuse(why, kTextBootNotArm, "boot loader shorter than one ARM instruction");
  const uint32_t reset = Le32(d);
  if ((reset & kArmBranchMask) == kArmBranch || (reset & kArmLoadPcMask) == kArmLoadPc) return 0;
  char line[96];
  std::snprintf(line, sizeof line, "boot loader: reset vector 0x%08x is no ARM branch", reset);
  return Refuse(why, kTextBootNotArm, line);
}

int CheckEnvironment(const uint8_t *d, size_t n, std::string *why) {
  if (n > UPDATE_ENV_DATA_MAX)
    return Refuse(why, kTextEnvironmentBad, "environment longer than the 1024 bytes its block keeps");
  size_t at = 0;
  int entries = 0;
  while (at < n && d[at] != 0) {  // entries up to the empty one
    const size_t start = at;
    bool equals = false;
    for (; at < n && d[at] != 0; at++) {
      if (d[at] == '=' && at > start) equals = true;
      if (d[at] < kPrintableFirst || d[at] > kPrintableLast)
        return Refuse(why, kTextEnvironmentBad, "environment: a character that is not printable (entries end with NUL)");
    }
    if (at == n) return Refuse(why, kTextEnvironmentBad, "environment: the last entry has no NUL");
    if (!equals || d[start] == '=') return Refuse(why, kTextEnvironmentBad, "environment: an entry without name=value");
    at++;
    entries++;
  }
  for (; at < n; at++)
    if (d[at] != 0) return Refuse(why, kTextEnvironmentBad, "environment: bytes after its end");
  if (entries == 0) return Refuse(why, kTextEnvironmentBad, "environment without an entry");
  return 0;
}

int CheckJpeg(const uint8_t *d, size_t n, std::string *why) {
  size_t end = n;
  while (end > 0 && d[end - 1] == 0) end--;  // padding of the region's copy
  if (n < 4 || d[0] != kJpegMarker || d[1] != kJpegSoi || d[2] != kJpegMarker)
    return Refuse(why, kTextLogoNotJpeg, "logo: no JPEG start of image");
  if (end < 4 || d[end - 2] != kJpegMarker || d[end - 1] != kJpegEoi)
    return Refuse(why, kTextLogoNotJpeg, "logo: no JPEG end of image (cut short?)");
  return 0;
}

int CheckKernel(const uint8_t *d, size_t n, std::string *why) {
  if (n < UPDATE_UIMAGE_HEADER || Be32(d) != UPDATE_UIMAGE_MAGIC)
    return Refuse(why, kTextKernelDamaged, "kernel: no boot-loader image header");
  uint8_t header[UPDATE_UIMAGE_HEADER];
  std::memcpy(header, d, sizeof header);
  std::memset(header + kUimageHcrcAt, 0, 4);
  if (Util_Crc32(0, header, sizeof header) != Be32(d + kUimageHcrcAt))
    return Refuse(why, kTextKernelDamaged, "kernel: header CRC does not hold");
  const uint32_t size = Be32(d + kUimageSizeAt);
  if (size > n - UPDATE_UIMAGE_HEADER) return Refuse(why, kTextKernelDamaged, "kernel: data cut short");
  if (Util_Crc32(0, d + UPDATE_UIMAGE_HEADER, size) != Be32(d + kUimageDcrcAt))
    return Refuse(why, kTextKernelDamaged, "kernel: data CRC does not hold");
  return 0;
}

int CheckJffs2(const uint8_t *d, size_t n, std::string *why) {
  if (n < kJffs2Header || (uint16_t)(d[0] | d[1] << 8) != kJffs2Magic)
    return Refuse(why, kTextRootFsNotJffs2, "root file system: no JFFS2 node at its start");
  if (Util_Crc32NoInvert(0, d, kJffs2HeaderCrcAt) != Le32(d + kJffs2HeaderCrcAt))
    return Refuse(why, kTextRootFsNotJffs2, "root file system: first node's header CRC does not hold");
  return 0;
}

}  // namespace

int UpdateImage_Check(int id, const uint8_t *data, size_t size, uint32_t region_size, std::string *why) {
  if (size == 0 || size > region_size) {
    char line[96];
    std::snprintf(line, sizeof line, "%zu bytes: not 1 to the region's %u", size, region_size);
    return Refuse(why, kTextImageBadSize, line);
  }
  switch (id) {
    case SYS_FILE_MASTER_BOOT:
    case SYS_FILE_SLAVE_BOOT: return CheckBootLoader(data, size, why);
    case SYS_FILE_UBOOT_ENV: return CheckEnvironment(data, size, why);
    case SYS_FILE_CVBS_LOGO:
    case SYS_FILE_VGA_LOGO: return CheckJpeg(data, size, why);
    case SYS_FILE_MASTER_KERNEL:
    case SYS_FILE_SLAVE_KERNEL: return CheckKernel(data, size, why);
    case SYS_FILE_MASTER_ROOTFS: return CheckJffs2(data, size, why);
    default: return 0;
  }
}
