// logdump: prints a system or event log file (SysLog.log, EventLog.log):
// the header fields, then every item with its time, level, kind, payload
// bytes and the text the recorder shows for it (--lang en|zh; Chinese
// printed as UTF-8). Times are shown in the recorder's own time zone (the
// System section's TimeZone of --root DIR, of the data root holding the file
// or of $VIGIL_ROOT), as its record files are named; UTC when no root is found.
// Reads through the shared bounded reader, so a damaged file gives
// LOG_DAMAGED lines, never a crash. Only reads; takes a host path.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "common/log_text.h"
#include "common/setup_zone.h"
#include "platform/timezone.h"

namespace {

void Logdump_PrintText(const char *label, const char *p, size_t n) {
  std::printf("%s\"", label);
  for (size_t i = 0; i < n && p[i]; i++)
    std::printf((p[i] >= 0x20 && p[i] < 0x7f) ? "%c" : "\\x%02x", static_cast<unsigned char>(p[i]));
  std::printf("\"");
}

void Logdump_PrintHeader(const LogHeader &h) {
  std::printf("HdrSize %u IndexSize 0x%x Count %u\n", h.HdrSize, h.IndexSize, h.Count);
  std::printf("SysLanguage %u VGAMode %u SysVersion 0x%08x SysMAC %02x:%02x:%02x:%02x:%02x:%02x\n",
              h.SysLanguage, h.VGAMode, h.SysVersion, h.SysMAC[0], h.SysMAC[1], h.SysMAC[2],
              h.SysMAC[3], h.SysMAC[4], h.SysMAC[5]);
  Logdump_PrintText("SysName ", h.SysName, sizeof h.SysName);
  std::printf("\n");
  for (uint32_t c = 0; c < LOG_CAMERAS; c++) {
    if (!h.CamName[c][0]) continue;
    char label[24];
    std::snprintf(label, sizeof label, "CamName[%u] ", c);
    Logdump_PrintText(label, h.CamName[c], sizeof h.CamName[c]);
    std::printf("\n");
  }
}

// The item's text in the language, GB2312 turned into UTF-8; control
// characters (the tab and line end some texts hold) escaped.
void Logdump_PrintItemText(const LogItem &it, int language) {
  char text[LOG_TEXT_SIZE] = {};
  (void)LogText_Format(it, language, text);
  char utf8[4 * LOG_TEXT_SIZE] = {};
  char *in = text, *out = utf8;
  size_t in_left = std::strlen(text), out_left = sizeof utf8 - 1;
  iconv_t cd = language == LOG_ITEM_ENGLISH ? (iconv_t)-1 : iconv_open("UTF-8", "GB2312");
  if (cd == (iconv_t)-1 || iconv(cd, &in, &in_left, &out, &out_left) == (size_t)-1)
    std::snprintf(utf8, sizeof utf8, "%s", text);
  if (cd != (iconv_t)-1) iconv_close(cd);
  std::printf(" text \"");
  for (const char *p = utf8; *p; p++) {
    if (*p == '\t') std::printf("\\t");
    else if (*p == '\n') std::printf("\\n");
    else std::putchar(*p);
  }
  std::printf("\"");
}

void Logdump_PrintItem(const LogItem &it, int language) {
  time_t t = static_cast<time_t>(it.Date);
  struct tm tmv{};
  char when[32] = "?";
  if (localtime_r(&t, &tmv)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &tmv);
  std::printf("#%u %s level %u type %u size %u prev %u payload", it.Number, when, it.Level,
              it.LogType, it.CurSize, it.PrevSize);
  uint32_t n = it.CurSize > LOG_ITEM_HEAD_SIZE ? it.CurSize - LOG_ITEM_HEAD_SIZE : 0;
  if (n > LOG_ITEM_BUFFER_SIZE) n = LOG_ITEM_BUFFER_SIZE;
  for (uint32_t i = 0; i < n; i++) std::printf(" %02x", it.Buffer[i]);
  if (it.LogType == LOG_DAMAGED) std::printf(" (damaged)");
  Logdump_PrintItemText(it, language);
  if (it.LogType == LOG_COMMON_MESSAGE && n > LOG_TEXT_AT) {
    std::printf(" ");
    Logdump_PrintText("text ", reinterpret_cast<const char *>(it.Buffer) + LOG_TEXT_AT,
                      n - LOG_TEXT_AT);
  }
  std::printf("\n");
}

// The data root holding path: the nearest directory above it that has the
// recorder's System section file; "" when there is none.
std::string Logdump_RootHolding(const char *path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::absolute(path, ec).parent_path();
  if (ec) return std::string();
  for (; !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / fs::path(kSetupSection[SETUP_ID_SYSTEM].file).relative_path(), ec))
      return dir.string();
    if (dir == dir.root_path()) break;
  }
  return std::string();
}

// Takes this process's zone from the recorder's settings of root (given
// with --root), else of the root holding the log file, else of $VIGIL_ROOT,
// and says which zone the times are in.
void Logdump_UseRecorderZone(std::string root, const char *file) {
  if (root.empty()) root = Logdump_RootHolding(file);
  const char *env_root = std::getenv("VIGIL_ROOT");
  if (root.empty() && env_root) root = env_root;
  uint16_t index = 0;
  if (!root.empty() && SetupZone_ReadIndex(root, &index) && TimeZone_Set(index)) {
    std::printf("times in the recorder's time zone %s (data root %s)\n", TimeZone_Text(index),
                root.c_str());
    return;
  }
  if (setenv("TZ", "UTC", 1) == 0) tzset();
  std::printf("times in UTC: no recorder settings found%s%s (give --root DIR)\n",
              root.empty() ? "" : " under ", root.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--root", 1}, {"--lang", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: logdump [--root DIR] [--lang en|zh] FILE [FIRST]\n"
      "  prints a log file's header and items (from item FIRST, default 1) with\n"
      "  times in the recorder's time zone (that of DIR, of the data root holding\n"
      "  FILE, or of $VIGIL_ROOT) and each item's text in English (en, the\n"
      "  default) or Chinese (zh)\n",
      kOptions, 1, 2);
  Cli_Check(argc, argv, kCli);
  std::string root;
  int language = LOG_ITEM_ENGLISH;
  std::vector<char *> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (const char *v = Cli_Value(argc, argv, &i, "--root")) {
      root = v;
    } else if (const char *l = Cli_Value(argc, argv, &i, "--lang")) {
      if (std::strcmp(l, "en") == 0) language = LOG_ITEM_ENGLISH;
      else if (std::strcmp(l, "zh") == 0) language = LOG_ITEM_CHINESE;
      else return Cli_Usage(kCli);
    } else if (std::strcmp(argv[i], "--") != 0) {
      args.push_back(argv[i]);
    }
  }
  argc = (int)args.size();
  argv = args.data();
  unsigned long first = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1;
  if (first < 1 || first > LOG_MAX_ITEMS) {
    std::fprintf(stderr, "logdump: FIRST must be 1..%u\n", LOG_MAX_ITEMS);
    return 2;
  }
  FILE *f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "logdump: open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  setvbuf(f, nullptr, _IONBF, 0);
  LogHeader h{};
  uint64_t size = 0;
  if (!LogFile_ReadHeaderLocked(f, fileno(f), &h, &size)) {
    std::fprintf(stderr, "logdump: %s: not a usable log header\n", argv[1]);
    std::fclose(f);
    return 1;
  }
  std::printf("file %s, %llu bytes\n", argv[1], static_cast<unsigned long long>(size));
  Logdump_UseRecorderZone(root, argv[1]);
  Logdump_PrintHeader(h);
  uint32_t pos = static_cast<uint32_t>(first);
  int damaged = 0;
  while (pos <= h.Count) {
    LogItem out[LOG_ITEMS_PER_READ];
    int n = LogFile_ReadItems(f, h.Count, pos, LOG_KIND_SYSTEM, 0, out, LOG_ITEMS_PER_READ);
    if (n <= 0) break;
    for (int i = 0; i < n; i++) {
      Logdump_PrintItem(out[i], language);
      damaged += out[i].LogType == LOG_DAMAGED;
    }
    pos += static_cast<uint32_t>(n);
  }
  std::printf("%u items shown, %d damaged\n", pos - static_cast<uint32_t>(first), damaged);
  std::fclose(f);
  return damaged ? 3 : 0;
}
