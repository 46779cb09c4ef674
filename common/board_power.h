// The board's power record (DIR/board/power): how often the board was reset
// and whether it is on, being reset or off. vigil writes it when it starts
// and when a power command or the watchdog takes the board down; vigilnet
// reads it when its recorder goes, to tell a restart (it comes back too)
// from an end (it ends as well). Entered by the power path of either
// program; the record is replaced whole (temporary file, rename), so a
// reader sees the old record or the new one. A missing or damaged record
// reads as a board that is on and was never reset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr const char BOARD_POWER_PATH[] = "/board/power";

enum BoardPowerState : uint8_t {
  BOARD_POWER_ON = 0,         // a recorder started and runs (or was cut off)
  BOARD_POWER_RESETTING = 1,  // a reset is under way: the recorder comes back
  BOARD_POWER_OFF = 2,        // powered off: nothing comes back
};

constexpr size_t BOARD_POWER_CAUSE_LEN = 24;

// Layout, little-endian, packed.
struct [[gnu::packed]] BoardPowerRecord {
  char Magic[4];                      // 0: "VPWR"
  uint32_t Resets;                    // 4: resets since the root was made
  uint8_t State;                      // 8: BoardPowerState
  uint8_t Reserved[3];                // 9: zero
  char Cause[BOARD_POWER_CAUSE_LEN];  // 12: what asked for the last reset or power off, NUL-terminated
  uint32_t Crc;                       // 36: CRC-32 of bytes 0-35
};
static_assert(sizeof(BoardPowerRecord) == 40);
static_assert(offsetof(BoardPowerRecord, Resets) == 4);
static_assert(offsetof(BoardPowerRecord, State) == 8);
static_assert(offsetof(BoardPowerRecord, Cause) == 12);
static_assert(offsetof(BoardPowerRecord, Crc) == 36);
static_assert(std::is_trivially_copyable_v<BoardPowerRecord>);

// The root's record; a missing or damaged one gives {0 resets, on}.
BoardPowerRecord BoardPower_Read();
// A reset begins (count raised, state resetting, its cause kept); the
// board is on (a recorder started); the board is powered off. 1 written, 0 not (printed).
[[nodiscard]] int BoardPower_NoteReset(const char *cause);
[[nodiscard]] int BoardPower_NoteOn();
[[nodiscard]] int BoardPower_NoteOff(const char *cause);
// True when the record read now tells that the recorder of an earlier
// record `seen` is being or was reset (rather than powered off or cut).
bool BoardPower_Restarted(const BoardPowerRecord &seen, const BoardPowerRecord &now);
