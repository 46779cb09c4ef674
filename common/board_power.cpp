// The board's power record (see board_power.h): one reader and one writer
// of DIR/board/power. Entered by the power path of vigil and vigilnet;
// keeps no state between calls. Never writes in place.
#include "common/board_power.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "common/util_crc32.h"
#include "platform/root.h"

namespace {

// Four bytes without a terminator, so it is compared with memcmp, not as a string.
constexpr char kMagic[4] = {'V', 'P', 'W', 'R'};

uint32_t Crc(const BoardPowerRecord &r) {
  return Util_Crc32(0, reinterpret_cast<const uint8_t *>(&r), (uint32_t)offsetof(BoardPowerRecord, Crc));
}

// The record is taken by value: BoardPower_NoteOn passes its own r.Cause as cause, which clearing
// the copy's Cause leaves intact.
int Write(BoardPowerRecord r, const char *cause) {
  std::memcpy(r.Magic, kMagic, sizeof r.Magic);
  std::memset(r.Reserved, 0, sizeof r.Reserved);
  std::memset(r.Cause, 0, sizeof r.Cause);
  if (cause) std::snprintf(r.Cause, sizeof r.Cause, "%s", cause);
  // Computed last, since the sum covers all the fields set above.
  r.Crc = Crc(r);
  const std::string path = Root_Path(BOARD_POWER_PATH);
  if (path.empty()) return 0;
  (void)mkdir(Root_Path("/board").c_str(), 0755);  // a new root's board directory
  return File_WriteAtomic(path, &r, sizeof r, 0644) == 0 ? 1 : 0;
}

}  // namespace

BoardPowerRecord BoardPower_Read() {
  BoardPowerRecord r{};
  const std::string path = Root_Path(BOARD_POWER_PATH);
  // A file shorter than 40 bytes fails the size test before any field is looked at.
  if (!path.empty() && File_ReadBounded(path, &r, sizeof r) == (long)sizeof r &&
      std::memcmp(r.Magic, kMagic, sizeof kMagic) == 0 && r.Crc == Crc(r) && r.State <= BOARD_POWER_OFF) {
    r.Cause[sizeof r.Cause - 1] = 0;
    return r;
  }
  // A fresh record, because r may hold part of a rejected file.
  BoardPowerRecord none{};
  std::memcpy(none.Magic, kMagic, sizeof none.Magic);
  return none;
}

int BoardPower_NoteReset(const char *cause) {
  BoardPowerRecord r = BoardPower_Read();
  // The count continues from the stored record; after a damaged one it starts again at 1.
  r.Resets++;
  r.State = BOARD_POWER_RESETTING;
  return Write(r, cause);
}

int BoardPower_NoteOn() {
  BoardPowerRecord r = BoardPower_Read();
  r.State = BOARD_POWER_ON;
  return Write(r, r.Cause);
}

int BoardPower_NoteOff(const char *cause) {
  BoardPowerRecord r = BoardPower_Read();
  r.State = BOARD_POWER_OFF;
  return Write(r, cause);
}

bool BoardPower_Restarted(const BoardPowerRecord &seen, const BoardPowerRecord &now) {
  // With seen.Resets 3, a record of 4 resets and state on is a restart already completed; 3 and
  // off is not one.
  return now.Resets != seen.Resets || now.State == BOARD_POWER_RESETTING;
}
