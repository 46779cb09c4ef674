// fwimages: writes a sample set of firmware update files into a directory,
// for a person or a test to copy onto a stick: for each kind asked (boot,
// system, app; all three when none is named) every file that kind's update
// takes, each of the form the recorder's update checks (boot loaders of ARM
// code, an environment of name=value entries, JPEG logos, kernels behind
// their boot-loader header, JFFS2 root file systems, application archives
// of plain files). Each flash image passes the recorder's own check here
// before it is written. The images hold a seeded pattern, not working
// firmware: they drive the update of the simulated board. Writes only the
// named files into DIR (made when missing).
//   fwimages [--seed N] DIR [boot|system|app ...]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "recorder/settings/service/setup_update.h"
#include "recorder/settings/service/update_image.h"
#include "tools/firmware_images.h"

namespace {

constexpr CliOption kOptions[] = {{"--seed", 1}};
constexpr CliDesc kCli = Cli_Spec(
    "usage: fwimages [--seed N] DIR [boot|system|app ...]\n"
    "  writes sample update files of the kinds named (all three without one) into DIR:\n"
    "  boot    master_boot.img slave_boot.img DVR_ENV.bin.6390 dvr_cvbs_logo.jpg dvr_vga_logo.jpg\n"
    "  system  master_kernel.img slave_kernel.img master_rootfs.img slave_rootfs.img\n"
    "  app     ZOR_IDO.bin.6390 (into /home) mobile.bin (into /home/app)\n"
    "  --seed N  the pattern the images and archives hold (default 1): another seed, other bytes\n",
    kOptions, 1, 4);

constexpr const char *kKindNames[] = {"boot", "system", "app"};  // by UpdateType
constexpr size_t kBootBytes = 128 << 10;
constexpr size_t kLogoBytes = 16 << 10;
constexpr size_t kKernelBytes = 1 << 20;
constexpr size_t kRootFsBytes = 1 << 20;

// The sample bytes of flash image id.
std::string Image(int id, uint32_t seed) {
  switch (id) {
    case SYS_FILE_MASTER_BOOT:
    case SYS_FILE_SLAVE_BOOT: return Fw_BootLoader(kBootBytes, seed + (uint32_t)id);
    case SYS_FILE_UBOOT_ENV:
      return Fw_Environment({"bootargs=mem=64M console=ttyAMA0,115200 root=/dev/mtdblock1 rootfstype=jffs2",
                             "bootcmd=bootm 0x80100000", "bootdelay=1", "baudrate=115200",
                             "sample=" + std::to_string(seed)});
    case SYS_FILE_CVBS_LOGO:
    case SYS_FILE_VGA_LOGO: return Fw_Jpeg(kLogoBytes, seed + (uint32_t)id);
    case SYS_FILE_MASTER_KERNEL:
    case SYS_FILE_SLAVE_KERNEL: return Fw_Kernel(kKernelBytes, seed + (uint32_t)id);
    default: return Fw_Jffs2(kRootFsBytes, seed + (uint32_t)id);
  }
}

// The sample application archive of index i (setup_update.h's table).
std::string Archive(int i, uint32_t seed) {
  const std::string mark = "sample of fwimages, seed " + std::to_string(seed) + "\n";
  if (i == 0) return Fw_TarGz({{"app/version", mark}});
  return Fw_TarGz({{"mobile", "#!/bin/sh\n# " + mark, 0755}});
}

bool Write(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  f.close();
  if (f) return true;
  std::fprintf(stderr, "fwimages: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Check(argc, argv, kCli);
  uint32_t seed = 1;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--seed")) {
      char *end = nullptr;
      seed = (uint32_t)std::strtoul(v, &end, 10);
      if (!*v || *end) return Cli_Usage(kCli);
      continue;
    }
    if (std::strcmp(argv[i], "--") != 0) args.push_back(argv[i]);
  }
  if (args.empty()) return Cli_Usage(kCli);
  bool kinds[3] = {args.size() == 1, args.size() == 1, args.size() == 1};
  for (size_t a = 1; a < args.size(); a++) {
    int kind = -1;
    for (int k = UPDATE_BOOT; k <= UPDATE_APP; k++)
      if (args[a] == kKindNames[k]) kind = k;
    if (kind < 0) return Cli_Usage(kCli);
    kinds[kind] = true;
  }
  const std::string dir = args[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "fwimages: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (int id = 0; id < SYS_FILE_COUNT; id++) {
    const SysFileRegion *r = Setup_SysFileRegion(id);
    if (!r || !kinds[r->type]) continue;
    const std::string bytes = Image(id, seed);
    std::string why;
    if (UpdateImage_Check(id, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), r->size, &why) != 0) {
      std::fprintf(stderr, "fwimages: %s would be refused: %s\n", r->file, why.c_str());
      return 1;
    }
    if (!Write(dir + "/" + r->file, bytes)) return 1;
    std::printf("%s/%s  %s  %zu bytes\n", dir.c_str(), r->file, kKindNames[r->type], bytes.size());
  }
  for (int i = 0; kinds[UPDATE_APP] && i < UPDATE_APP_ARCHIVES; i++) {
    const AppArchive *a = Setup_AppArchive(i);
    const std::string bytes = Archive(i, seed);
    if (!a || bytes.empty() || !Write(dir + "/" + a->file, bytes)) return 1;
    std::printf("%s/%s  app  %zu bytes, unpacked into %s\n", dir.c_str(), a->file, bytes.size(), a->target);
  }
  return 0;
}
