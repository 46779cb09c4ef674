// Board console commands of the storage simulator: "disk" (list, add,
// remove, capacity, error, format-result), "usb" (insert, pull, list) and
// "iofault" (file-layer fault rules). Runs in the console server thread of
// vigil; every command goes through the locked storage and file-layer
// functions, which record what changed in the event log.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/vlog.h"
#include "platform/console.h"
#include "platform/fileio.h"
#include "platform/storage.h"
#include "platform/host/storage_internal.h"

namespace {

using Words = std::vector<std::string>;

// "512" (MB), "512M", "300K", "2G", "4096B" -> bytes; 0 when malformed.
uint64_t ParseSize(const std::string &s) {
  // strtoull would skip blanks and accept a sign, turning "-1" into a huge value, so the first
  // character has to be a digit.
  if (s.empty() || s[0] < '0' || s[0] > '9') return 0;
  char *end = nullptr;
  // strtoull reports overflow through errno and leaves it alone on success, so an old value must
  // be cleared first.
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0) return 0;
  std::string unit = end ? end : "";
  uint64_t mul;
  if (unit.empty() || unit == "M" || unit == "MB") mul = kStMiB;
  else if (unit == "K" || unit == "KB") mul = 1024;
  else if (unit == "G" || unit == "GB") mul = 1024 * kStMiB;
  else if (unit == "B") mul = 1;
  else return 0;
  // Dividing the 2^50 limit keeps the product below from overflowing: for G the largest count is
  // 2^50 / 2^30 = 1048576, and "1048577G" gives 0. A plain "0" gives 0 too, so callers refuse it
  // like a malformed size.
  if (v > (1ull << 50) / mul) return 0;
  return v * mul;
}

// Accepts a decimal number only when it runs to the end of the word: "12x" and "abc" fail at *end,
// out-of-range values at errno. On failure *out keeps the caller's value.
bool ParseInt(const std::string &s, long long *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return false;
  *out = v;
  return true;
}

// Value of a "key=value" word among w[from..], empty when absent.
std::string Option(const Words &w, size_t from, const char *key) {
  // With "=" in the compared text, key "fs" can't match a longer key that starts the same. The
  // first match wins, and "fs=" gives the same result as no option.
  std::string k = std::string(key) + "=";
  for (size_t i = from; i < w.size(); i++) {
    if (w[i].compare(0, k.size(), k) == 0) return w[i].substr(k.size());
  }
  return std::string();
}

// First word among w[from..] that is not an option.
std::string Positional(const Words &w, size_t from) {
  // Options are skipped wherever they stand, so "disk add 0 fs=raw 2G" and "disk add 0 2G fs=raw"
  // both find the size.
  for (size_t i = from; i < w.size(); i++) {
    if (w[i].find('=') == std::string::npos) return w[i];
  }
  return std::string();
}

int ErrnoByName(const std::string &s) {
  struct Name {
    const char *name;
    int value;
  };
  static constexpr Name kNames[] = {
      {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EROFS", EROFS},   {"EDQUOT", EDQUOT},
      {"EFBIG", EFBIG},   {"EACCES", EACCES}, {"ENOENT", ENOENT}, {"EINTR", EINTR},
      {"EBUSY", EBUSY},   {"ENOMEM", ENOMEM}, {"EPERM", EPERM},   {"ENXIO", ENXIO},
  };
  for (const auto &n : kNames) {
    if (s == n.name) return n.value;
  }
  // Numbers from 1 to 4095 pass as they are. The result 0 means not understood, and CmdIoFault
  // then adds no rule.
  long long v = 0;
  return ParseInt(s, &v) && v > 0 && v < 4096 ? (int)v : 0;
}

// Builds a bit mask in which a name's position in kOps is its bit number, so reordering the table
// would make rules hit other operations. "write,fsync" gives 1<<1 | 1<<3 = 10. One unknown or
// empty piece, as in "open,", makes the whole result 0.
unsigned OpsByName(const std::string &s) {
  static constexpr const char *kOps[] = {"open",     "write",  "read",   "fsync",
                                         "truncate", "unlink", "rename", "close"};
  if (s == "all") return FILEIO_OP_ALL;
  unsigned ops = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    std::string o = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    bool known = false;
    for (unsigned i = 0; i < 8; i++) {
      if (o == kOps[i]) {
        ops |= 1u << i;
        known = true;
      }
    }
    if (!known) return 0;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ops;
}

// Formats a copy that Storage_ListDevices takes under the lock. The commands call this after their
// change has released the lock, so the listing may already show a later change.
std::string ListText(bool usb_only) {
  std::string out;
  for (const auto &d : Storage_ListDevices()) {
    if (usb_only && !d.usb) continue;
    out += d.id + (d.usb ? " usb port=" + d.port : " hdd slot=" + std::to_string(d.slot));
    out += d.attached ? " " + d.kernel_name + " host=" + std::to_string(d.scsi_host)
                      : std::string(d.usb ? " pulled" : " removed");
    out += " capacity_kb=" + std::to_string(d.capacity / 1024) +
           " used_kb=" + std::to_string(d.used / 1024) +
           " free_kb=" + std::to_string(d.free / 1024) + " fs=" + (d.fs.empty() ? "none" : d.fs) +
           " error=" + d.error + " mounts=";
    if (d.mounts.empty()) out += "-";
    for (size_t i = 0; i < d.mounts.size(); i++) out += (i ? "," : "") + d.mounts[i];
    out += "\n";
  }
  return out;
}

const char kDiskHelp[] =
    "list | add <slot> [size] [fs=ext3|raw (re-makes the disk)] | remove <slot> | "
    "capacity <dev> <size> | "
    "error <dev> none|busy|unformatted|nomedium|nodev|readonly|io|nosys | "
    "format-result <dev> ok|exit <n>|signal <n>   (size: MB, or with K/M/G/B)";

// w[1] is the subcommand, "list" when left out. The result is 1 for success and 0 for failure,
// with out holding the text to show. A known subcommand with too few words matches no branch and
// ends in the usage text.
int CmdDisk(const Words &w, std::string &out) {
  std::string sub = w.size() > 1 ? w[1] : "list";
  std::string why;
  if (sub == "list") {
    out = ListText(false);
    return 1;
  }
  if ((sub == "add" || sub == "remove") && w.size() >= 3) {
    long long slot = -1;
    if (!ParseInt(w[2], &slot)) {
      out = "bad slot " + w[2];
      return 0;
    }
    int ok;
    if (sub == "add") {
      std::string size = Positional(w, 3);
      uint64_t bytes = size.empty() ? 0 : ParseSize(size);
      // Storage_AddDisk reads 0 bytes as no size given, so a size that was typed but parsed to 0
      // has to be refused here.
      if (!size.empty() && !bytes) {
        out = "bad size " + size;
        return 0;
      }
      ok = Storage_AddDisk((int)slot, bytes, Option(w, 3, "fs"), why);
    } else {
      ok = Storage_RemoveDisk((int)slot, why);
    }
    out = ok ? ListText(false) : why;
    return ok;
  }
  if (sub == "capacity" && w.size() >= 4) {
    uint64_t bytes = ParseSize(w[3]);
    if (!bytes) {
      out = "bad size " + w[3];
      return 0;
    }
    int ok = Storage_SetCapacity(w[2], bytes, why);
    out = ok ? ListText(false) : why;
    return ok;
  }
  if (sub == "error" && w.size() >= 4) {
    int ok = Storage_SetError(w[2], w[3], why);
    out = ok ? "" : why;
    return ok;
  }
  if (sub == "format-result" && w.size() >= 4) {
    long long n = 0;
    int ok;
    if (w[3] == "ok") {
      ok = Storage_SetFormatResult(w[2], 0, 0, why);
    } else if ((w[3] == "exit" || w[3] == "signal") && w.size() >= 5 && ParseInt(w[4], &n)) {
      // At most one value is nonzero: "exit 1" passes (1, 0) and "signal 9" passes (0, 9).
      // Storage_SetFormatResult checks the ranges.
      ok = Storage_SetFormatResult(w[2], w[3] == "exit" ? (int)n : 0, w[3] == "signal" ? (int)n : 0,
                                   why);
    } else {
      ok = 0;
      why = "format-result <dev> ok|exit <n>|signal <n>";
    }
    out = ok ? "" : why;
    return ok;
  }
  out = std::string("usage: disk ") + kDiskHelp;
  return 0;
}

int CmdUsb(const Words &w, std::string &out) {
  std::string sub = w.size() > 1 ? w[1] : "list";
  std::string why;
  if (sub == "list") {
    out = ListText(true);
    return 1;
  }
  if (sub == "insert" && w.size() >= 3) {
    std::string size = Positional(w, 3);
    uint64_t bytes = size.empty() ? 0 : ParseSize(size);
    if (!size.empty() && !bytes) {
      out = "bad size " + size;
      return 0;
    }
    // The port and stick name are validated inside the call. A size of 0 gives a new stick the
    // default size and leaves a known stick's size alone.
    int ok = Storage_InsertUsb(w[2], bytes, Option(w, 3, "id"), Option(w, 3, "fs"), why);
    out = ok ? ListText(true) : why;
    return ok;
  }
  if (sub == "pull" && w.size() >= 3) {
    int ok = Storage_PullUsb(w[2], why);
    out = ok ? ListText(true) : why;
    return ok;
  }
  out = "usage: usb list | insert back1|back2|front [size] [id=<name>] "
        "[fs=vfat|ext3|superfloppy|raw] | pull <port|id>";
  return 0;
}

// id stays 0 unless a rule branch gets a number back from the file layer, so bad rule arguments
// drop through to the usage text at the end.
int CmdIoFault(const Words &w, std::string &out) {
  std::string sub = w.size() > 1 ? w[1] : "list";
  long long n = 0, count = -1;
  int id = 0;
  if (sub == "list") {
    out = FileIO_DescribeFaults();
    return 1;
  }
  if (sub == "clear") {
    FileIO_ClearFaults();
    return 1;
  }
  if (sub == "remove" && w.size() >= 3 && ParseInt(w[2], &n)) {
    FileIO_RemoveFault((int)n);
    return 1;
  }
  std::string prefix = w.size() > 2 ? (w[2] == "*" ? "" : w[2]) : "";
  if (sub == "after" && w.size() >= 4 && ParseInt(w[3], &n) && n >= 0) {
    // The errno may be left out for this rule only. An unknown name gives err 0, which skips the
    // call instead of falling back to ENOSPC.
    int err = w.size() >= 5 ? ErrnoByName(w[4]) : ENOSPC;
    if (err) id = FileIO_FailWritesAfter(prefix.c_str(), n, err);
  } else if (sub == "short" && w.size() >= 4 && ParseInt(w[3], &n) && n > 0) {
    // The size test comes first, so w[4] is read only when present and count stays -1 without it.
    if (w.size() < 5 || ParseInt(w[4], &count)) {
      id = FileIO_ShortWrites(prefix.c_str(), n, (int)count);
    }
  } else if (sub == "fail" && w.size() >= 5) {
    unsigned ops = OpsByName(w[3]);
    int err = ErrnoByName(w[4]);
    // "iofault fail /hdda write,fsync EIO 3" gets here with ops 10, and the condition itself sets
    // count to 3 before the call.
    if (ops && err && (w.size() < 6 || ParseInt(w[5], &count))) {
      id = FileIO_FailOps(prefix.c_str(), ops, err, (int)count);
    }
  }
  if (id > 0) {
    out = "fault " + std::to_string(id) + "\n";
    return 1;
  }
  out = "usage: iofault list | clear | remove <id> | after <prefix> <bytes> [errno] | "
        "short <prefix> <max-bytes> [count] | fail <prefix> <ops> <errno> [count]   "
        "(prefix * = every path; ops open,write,read,fsync,truncate,unlink,rename,close or all)";
  return 0;
}

}  // namespace

void St_RegisterConsole() {
  // The || chain stops at the first refusal, so the commands after it aren't registered either.
  if (!Console_Register("disk", kDiskHelp, CmdDisk) ||
      !Console_Register("usb", "list | insert <port> [size] [id=] [fs=] | pull <port|id>",
                        CmdUsb) ||
      !Console_Register("iofault", "list | clear | remove | after | short | fail  (file faults)",
                        CmdIoFault)) {
    V_FAIL("console command table full\n");
  }
}
