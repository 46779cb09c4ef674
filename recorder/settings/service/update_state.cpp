// The firmware update's record (see update_state.h): its one reader and one
// writer, and its text for the console. Keeps no state of its own.
#include "recorder/settings/service/update_state.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/sealed_record.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "recorder/settings/service/setup_update.h"

namespace {

constexpr char kMagic[4] = {'V', 'U', 'P', 'D'};
// Indexed by UpdateType, so the order must follow that enum; kTypeCount bounds both the name
// lookup and the check of a record read back.
constexpr const char *kTypeNames[] = {"boot", "system", "app"};
constexpr int kTypeCount = 3;


// Local time as text; a time of zero, as in an empty record, or a failed conversion gives "?".
std::string When(uint32_t t) {
  const time_t tt = (time_t)t;
  struct tm tmv{};
  char buf[32] = "?";
  if (t && localtime_r(&tt, &tmv)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

}  // namespace

const char *UpdateState_TypeName(int type) { return type >= 0 && type < kTypeCount ? kTypeNames[type] : "?"; }

// The type decides what a bit means: an archive index for UPDATE_APP, otherwise a flash image id.
// Items 0x41 of a boot update has bits 0 and 6 set, giving the names of images 0 and 6 joined by
// ", ". A bit without a table entry shows as "?", so it stays visible.
std::string UpdateState_ItemNames(int type, uint32_t items) {
  std::string out;
  for (int i = 0; i < 32; i++) {
    if (!(items & (1u << i))) continue;
    const char *name = nullptr;
    if (type == UPDATE_APP) {
      const AppArchive *a = Setup_AppArchive(i);
      name = a ? a->file : nullptr;
    } else {
      const SysFileRegion *r = Setup_SysFileRegion(i);
      name = r ? r->file : nullptr;
    }
    out += (out.empty() ? "" : ", ") + std::string(name ? name : "?");
  }
  return out;
}

int UpdateState_Read(UpdateRecord *out) {
  UpdateRecord r{};
  // The fields are unsigned, so upper bounds suffice; a new phase or result must raise them or its
  // records read as missing.
  const bool ok = Sealed_Read(Root_Path(UPDATE_STATE_PATH), kMagic, &r) && r.Type < kTypeCount && r.Phase <= UPDATE_PHASE_WRITING && r.Result <= UPDATE_RESULT_CUT_COMPLETED;
  if (!ok) r = UpdateRecord{};
  // UpdateState_Text appends Reason as a C string, so it must end inside the array.
  r.Reason[sizeof r.Reason - 1] = 0;
  *out = r;
  return ok ? 1 : 0;
}

// Takes a copy, so the time stamped here does not reach the caller's record.
int UpdateState_Write(UpdateRecord r) {
  r.Reserved = 0;
  r.Time = (uint32_t)Clock_WallNow();
  r.Reason[sizeof r.Reason - 1] = 0;
  if (Sealed_Write(r, kMagic, Root_Path(UPDATE_DIR), Root_Path(UPDATE_STATE_PATH))) return 1;
  std::printf("%s:%d:update record not written: %s\n", __func__, __LINE__, std::strerror(errno));
  return 0;
}

std::string UpdateState_Text(const UpdateRecord &r, bool running) {
  const std::string kind = UpdateState_TypeName(r.Type);
  const std::string items = UpdateState_ItemNames(r.Type, r.Items);
  // Result counts only once the phase is idle, so an unfinished update returns before it is looked
  // at.
  if (r.Phase != UPDATE_PHASE_IDLE) {
    const char *phase = r.Phase == UPDATE_PHASE_STAGING ? "staging" : "writing";
    return (running ? "running " : "cut short, not yet cleared: ") + kind + " (" + phase +
           (items.empty() ? "" : ": " + items) + ")";
  }
  std::string last;
  switch (r.Result) {
    case UPDATE_RESULT_NONE: return "idle, last: none";
    case UPDATE_RESULT_SUCCESS: last = kind + " success"; break;
    case UPDATE_RESULT_FAILURE: last = kind + " failure: " + r.Reason; break;
    case UPDATE_RESULT_CUT_UNCHANGED: last = kind + " interrupted by a power cut before writing: nothing changed"; break;
    case UPDATE_RESULT_CUT_COMPLETED: last = kind + " interrupted by a power cut while writing: completed at start"; break;
    default: last = kind; break;
  }
  if (!items.empty()) last += " (" + items + ")";
  return "idle, last: " + last + " at " + When(r.Time);
}
