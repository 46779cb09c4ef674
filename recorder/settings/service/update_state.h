// The firmware update's record (DIR/.update/state): which update runs or
// ran last, how far it came and how it ended. An update writes it before it
// stages its files, again when everything is staged and checked (from then
// on the update completes even across a power cut) and when it ends; the
// start after a cut finds an update that never ended in it. Entered by the
// update (one at a time), the console's "update" command and the start;
// the record is replaced whole (temporary file, fsync, rename).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

constexpr const char UPDATE_DIR[] = "/.update";
constexpr const char UPDATE_STATE_PATH[] = "/.update/state";
constexpr const char UPDATE_STAGE_DIR[] = "/.update/stage";  // images and unpacked archives

enum UpdatePhase : uint8_t {
  UPDATE_PHASE_IDLE = 0,     // no update under way
  UPDATE_PHASE_STAGING = 1,  // copying and checking: nothing changed yet
  UPDATE_PHASE_WRITING = 2,  // everything staged and checked: writing it in
};

enum UpdateResult : uint8_t {
  UPDATE_RESULT_NONE = 0,       // no update ended yet
  UPDATE_RESULT_SUCCESS = 1,
  UPDATE_RESULT_FAILURE = 2,    // refused or failed (Reason); a failed write may leave part written
  UPDATE_RESULT_CUT_UNCHANGED = 3,  // a power cut before the writing: nothing changed
  UPDATE_RESULT_CUT_COMPLETED = 4,  // a power cut while writing: the start wrote it whole
};

constexpr size_t UPDATE_REASON_LEN = 96;

// Layout, little-endian, packed.
struct [[gnu::packed]] UpdateRecord {
  char Magic[4];                   // 0: "VUPD"
  uint8_t Type;                    // 4: UpdateType of the update that runs or ran last
  uint8_t Phase;                   // 5: UpdatePhase
  uint8_t Result;                  // 6: UpdateResult of the last that ended (Phase idle)
  uint8_t Reserved;                // 7: zero
  uint32_t Items;                  // 8: bit i: flash image i (SYS_FILE_ID) or archive i
  uint32_t Time;                   // 12: wall time of the last change, s
  char Reason[UPDATE_REASON_LEN];  // 16: why it failed, NUL-terminated
  uint32_t Crc;                    // 112: CRC-32 of bytes 0-111
};
static_assert(sizeof(UpdateRecord) == 116);
static_assert(offsetof(UpdateRecord, Items) == 8);
static_assert(offsetof(UpdateRecord, Reason) == 16);
static_assert(offsetof(UpdateRecord, Crc) == 112);
static_assert(std::is_trivially_copyable_v<UpdateRecord>);

// The root's record; 0 (and a record of no update) when missing or damaged.
int UpdateState_Read(UpdateRecord *out);
// Writes the record (magic, time and CRC filled in). 1 / 0 (printed).
[[nodiscard]] int UpdateState_Write(UpdateRecord r);
// One line for the console: "running boot (staging)", "idle, last: boot
// success (master_boot.img, DVR_ENV.bin.6390) at 2026-12-16 10:00:00",
// "idle, last: app cut short by a power cut, nothing changed", ...
// `running` tells whether the update named by a non-idle record runs now
// (else a start has not yet seen it).
std::string UpdateState_Text(const UpdateRecord &r, bool running);
// Names of the update kinds ("boot", "system", "app") and of a record's items.
const char *UpdateState_TypeName(int type);
std::string UpdateState_ItemNames(int type, uint32_t items);
