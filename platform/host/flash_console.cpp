// Board console command "flash": the flash devices with what was erased and
// written, their bytes and spare areas, bad blocks and faults. Runs in the
// console server thread; every action goes through the locked controls of
// platform/flash.h.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/flash.h"

namespace {

using Words = std::vector<std::string>;

// Turns the words of a "flash" command into calls on the flash controls and their results into
// reply text. CmdFlash picks the action, DeviceOf reads the device word and Hex lays out the
// bytes. The limit here is spelled out again in the "length 1-512" reply, so the two must change
// together.
constexpr uint32_t kMaxDump = 512;  // bytes "flash read" shows at most

// "mtd0" / "mtd1" / "0" / "1" -> device number, -1 otherwise.
int DeviceOf(const std::string &s) {
  std::string n = s.compare(0, 3, "mtd") == 0 ? s.substr(3) : s;
  if (n == "0") return 0;
  if (n == "1") return 1;
  return -1;
}

// Starts a row every 16 bytes, labelled with base plus the index: 20 bytes from 0x40 give rows
// 00000040 and 00000050, the second with four bytes.
std::string Hex(const uint8_t *b, uint32_t n, uint32_t base) {
  std::string out;
  char buf[16];
  for (uint32_t i = 0; i < n; i++) {
    if (i % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%s%08x:", i ? "\n" : "", base + i);
      out += buf;
    }
    std::snprintf(buf, sizeof buf, " %02x", b[i]);
    out += buf;
  }
  return out + "\n";
}

// Returns 1 when done and 0 when refused, with the reply in out either way. Each branch tests word
// count, device and number together, so a malformed command falls through to the usage text.
int CmdFlash(const Words &w, std::string &out) {
  if (w.size() == 1) {
    out = Flash_Describe();
    return 1;
  }
  const std::string &op = w[1];
  if (op == "clear") {
    Flash_ClearFaults();
    out = "faults and activity cleared";
    return 1;
  }
  // A missing or unknown device stays -1 and is turned away by the branches that need one.
  int dev = w.size() > 2 ? DeviceOf(w[2]) : -1;
  uint32_t a = 0, b = 0;
  if ((op == "read" || op == "oob") && w.size() >= 4 && dev >= 0 && Console_ParseU32(w[3], &a)) {
    if (op == "oob") {
      uint8_t spare[64];
      uint32_t n = Flash_Geometry(dev).oob_size;
      if (n == 0 || !Flash_ReadOob(dev, a, spare, n)) {
        out = "no spare area there";
        return 0;
      }
      out = Hex(spare, n, 0);
      return 1;
    }
    // Length used when the command gives none.
    b = 64;
    if (w.size() >= 5 && (!Console_ParseU32(w[4], &b) || b == 0 || b > kMaxDump)) {
      out = "length 1-512";
      return 0;
    }
    std::vector<uint8_t> buf(b);
    if (!Flash_Read(dev, a, buf.data(), b)) {
      out = "outside the device";
      return 0;
    }
    out = Hex(buf.data(), b, a);
    return 1;
  }
  if (op == "bad" && w.size() == 4 && dev >= 0 && Console_ParseU32(w[3], &a)) {
    // On refusal the reply is left to Flash_MarkBad, which gets out for it.
    if (!Flash_MarkBad(dev, a, &out)) return 0;
    out = "block " + w[3] + " of mtd" + std::to_string(dev) + " marked bad";
    return 1;
  }
  if (op == "fault" && w.size() >= 5 && dev >= 0 && Console_ParseU32(w[4], &a)) {
    // The index is cast to FlashFaultKind below, so the order must follow that enum.
    static constexpr const char *kKinds[] = {"erase", "write", "oob", "flip"};
    int kind = -1;
    for (int i = 0; i < 4; i++) {
      if (w[3] == kKinds[i]) kind = i;
    }
    long count = -1;
    // A word that is not a number parses as 0 and is refused below; -1 is the value when the count
    // is left out.
    if (w.size() >= 6) count = std::strtol(w[5].c_str(), nullptr, 10);
    if (kind < 0 || count == 0 || count < -1 ||
        !Flash_AddFault(dev, (FlashFaultKind)kind, a, (int)count)) {
      out = "fault refused";
      return 0;
    }
    out = "fault set";
    return 1;
  }
  out = "usage: flash [read <dev> <offset> [len] | oob <dev> <page offset> | bad <dev> <block> |"
        " fault <dev> erase|write|oob|flip <offset> [count] | clear]";
  return 0;
}

}  // namespace

// The help text and the usage reply in CmdFlash both list the subcommands, so a new one belongs in
// both.
void Flash_RegisterConsole() {
  Console_Register("flash",
                   "[read|oob|bad|fault|clear ...]  flash devices: erased and written ranges, bytes, faults",
                   CmdFlash);
}
