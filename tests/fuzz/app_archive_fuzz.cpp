// Fuzz target of application-archive unpacking: any bytes as the archive on
// a stick are unpacked or refused; nothing is ever written outside the
// target directory and the staging directory is always gone afterwards.
// Inputs starting with 'T' are tar bytes that the target compresses itself,
// so the mutations reach the members and their checks past the gzip CRC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>
#include <zlib.h>

#include "platform/archive.h"
#include "platform/root.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;
std::string g_base;  // removed when the fuzzer ends

void RemoveBase() {
  std::error_code ec;
  if (!g_base.empty()) fs::remove_all(g_base, ec);
}

// Names at the top of the root and beside it.
size_t CountEntries(const std::string &dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) n++;
  return n;
}

std::string Gzip(const uint8_t *data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, (uLong)size) + 64, '\0');
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = (uInt)size;
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = (uInt)out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_root.empty()) {
    fs::path base = fs::temp_directory_path() / ("app_archive_fuzz." + std::to_string(getpid()));
    fs::create_directories(base / "root");
    g_base = base.string();
    std::atexit(RemoveBase);
    g_root = (base / "root").string();
    if (!Root_InitAt(g_root)) std::abort();
    fs::create_directories(g_root + "/usba");
    fs::create_directories(g_root + "/home/app");
    // A first pass lets the file layer set up its own directories.
    std::ofstream(g_root + "/usba/mobile.bin", std::ios::binary | std::ios::trunc);
    std::string ignored;
    (void)Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &ignored);
  }
  std::string bytes = size > 0 && data[0] == 'T' ? Gzip(data + 1, size - 1)
                                                 : std::string(reinterpret_cast<const char *>(data), size);
  std::ofstream(g_root + "/usba/mobile.bin", std::ios::binary | std::ios::trunc)
      .write(bytes.data(), (std::streamsize)bytes.size());
  const size_t top = CountEntries(g_root), beside = CountEntries(g_root + "/..");
  std::string why;
  int ok = Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &why);
  if (!ok && why.empty()) std::abort();
  if (fs::exists(g_root + "/.archive_stage")) std::abort();
  if (CountEntries(g_root) != top || CountEntries(g_root + "/..") != beside) std::abort();
  std::error_code ec;
  fs::remove_all(g_root + "/home/app", ec);
  fs::create_directories(g_root + "/home/app");
  return 0;
}
