// Range check of configuration sections by the settings table: the repair
// of loaded sections and the judgement of a file that has no checksum.
// Entered by start-up when sections are loaded. Values the system gives a
// meaning on purpose stay accepted (the table's ranges say which): pre-alarm
// level 0 and 6 (no pre-alarm recording), frame-rate level 1, hold-time
// index 0 (Cover), the all-channels entry.
#include "recorder/settings/setup_check.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/dvrsetup.h"
#include "common/setting_save.h"
#include "common/settings_table.h"
#include "common/user_access.h"
#include "platform/language.h"
#include "recorder/core/state_thread.h"
#include "recorder/settings/setup_default.h"

namespace {
// Users a file must have to be one: flags 0 or 1, and someone who can log in.
const char *UsersFault(const USER_RECORD *users) {
  for (int i = 0; i < SETUP_USER_COUNT; i++)
    if (users[i].ValidUser > 1) return "User.ValidUser";
  return User_AnyCanLogIn(users) ? nullptr : "User: no enabled user with a name and a password";
}

// Repair of one section image: each refused value takes the factory
// image's bytes at the same place.
struct Repair {
  int id;
  uint8_t *section;
  uint8_t factory[SETUP_SECTION_MAX];
  bool built = false;
  int reset = 0;
};

void RepairOne(void *ctx, const SettingFault &f) {
  Repair &r = *static_cast<Repair *>(ctx);
  if (!r.built) r.built = Setup_BuildFactoryImage(r.id, r.factory, sizeof r.factory);
  const size_t at = f.offset;
  if (!r.built || std::memcmp(r.section + at, r.factory + at, f.row->width) == 0) return;
  std::memcpy(r.section + at, r.factory + at, f.row->width);
  char name[64];
  Settings_FieldName(f, name, sizeof name);
  std::printf("Setup_ValidateSection(), %s = %lld out of range, factory value %lld used\n", name,
              (long long)f.value, (long long)Settings_Read(*f.row, r.section, at));
  r.reset++;
}

// The first refused field as "Section.Field" (kept for the caller's note).
void FirstFault(void *ctx, const SettingFault &f) {
  thread_local char first[64];
  const char **name = static_cast<const char **>(ctx);
  if (*name) return;
  std::snprintf(first, sizeof first, "%s.%s", kSetupSection[f.row->section].name, f.row->name);
  *name = first;
}
}  // namespace

int Setup_ValidateSection(int id, uint8_t *section) {
  if (id < 0 || id >= SETUP_SECTION_COUNT || !section) return -1;
  Repair r{id, section, {}};
  (void)Settings_Check(id, section, Language_Bit_Value, CHECK_VALUES, RepairOne, &r);
  if (r.built) explicit_bzero(r.factory, sizeof r.factory);
  return r.reset;
}

int Setup_SectionFault(int id, const uint8_t *image, size_t len, const char **what) {
  const char *name = nullptr;
  int fault = SECTION_OK;
  if (id < 0 || id >= SETUP_SECTION_COUNT || !image || len != kSetupSection[id].size) {
    fault = SECTION_FAULT_SIZE;
    name = "size";
  } else if (Settings_Check(id, image, 0, CHECK_VALUES, FirstFault, &name) > 0) {
    fault = SECTION_FAULT_RANGE;
  } else if (id == SETUP_ID_SYSTEM) {
    SYSTEM_SETUP s;
    std::memcpy(&s, image, sizeof s);
    // Another software's word is still a software's (the start-up decides
    // on it); a cleared one is no file at all.
    if (s.MAGICNUM == 0) {
      fault = SECTION_FAULT_MAGIC;
      name = "System.MAGICNUM";
    }
  } else if (id == SETUP_ID_USER) {
    USER_RECORD users[SETUP_USER_COUNT];
    std::memcpy(users, image, sizeof users);
    name = UsersFault(users);
    explicit_bzero(users, sizeof users);
    if (name) fault = SECTION_FAULT_USERS;
  }
  if (what) *what = name ? name : "";
  return fault;
}

namespace {
// Each counted refusal as one line of the reasons.
void AddReason(void *ctx, const SettingFault &f) {
  std::string &reasons = *static_cast<std::string *>(ctx);
  char line[160];
  Settings_FaultText(f, line, sizeof line);
  if (!reasons.empty()) reasons += "; ";
  reasons += line;
}
}  // namespace

SettingBoard Setup_Board() {
  const StateMain &m = gp_state_thread->state_main;
  SettingBoard b;
  b.languages = Language_Bit_Value;
  b.record_frames = m.DevInfo.RecordFrameTotal;
  b.channels = m.DevInfo.VideoInNum;
  b.standard = m.VideoType.load() == 1 ? 1 : 0;
  return b;
}

int Setup_JudgeSave(int id, int save_id, const uint8_t *current, const uint8_t *image, int records,
                    std::string *reasons) {
  return Settings_JudgeSave(id, save_id, current, image, records, Setup_Board(), reasons ? AddReason : nullptr,
                            reasons);
}
