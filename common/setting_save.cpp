// What a save brings and what became of it (see setting_save.h). Pure
// functions over section images through the settings table's rows.
#include "common/setting_save.h"

#include <cstring>
#include <iterator>

namespace {

bool SameWhy(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The refusals of one image, by the place and reason of each (a measured
// rule by its reason and measure: where it is named follows the values).
struct Seen {
  struct One {
    size_t offset;
    const char *why;
    int64_t measure;
  };
  One list[256];  // a section held now has few (it was checked when loaded)
  int n = 0;
  bool Has(size_t offset, const char *why) const {
    for (int k = 0; k < n; k++)
      if (list[k].measure < 0 && list[k].offset == offset && SameWhy(list[k].why, why)) return true;
    return false;
  }
  // The measure of a measured rule already broken; -1 when it holds.
  int64_t Measure(const char *why) const {
    for (int k = 0; k < n; k++)
      if (list[k].measure >= 0 && SameWhy(list[k].why, why)) return list[k].measure;
    return -1;
  }
};
void Remember(void *ctx, const SettingFault &f) {
  Seen &s = *static_cast<Seen *>(ctx);
  if (s.n < (int)std::size(s.list)) s.list[s.n++] = {f.offset, f.why, f.measure};
}

struct Judged {
  const Seen *before;
  const uint8_t *current, *after;
  SettingFaultFn fault;
  void *ctx;
  int count = 0;
};
// A refusal of the image a save leaves counts unless the section held now
// has it too, at bytes the save leaves as they were; a measured one unless
// the section held now is as far past its rule or further.
void Count(void *ctx, const SettingFault &f) {
  Judged &j = *static_cast<Judged *>(ctx);
  if (f.measure >= 0) {
    if (f.measure <= j.before->Measure(f.why)) return;
  } else {
    const bool kept = std::memcmp(j.current + f.offset, j.after + f.offset, f.row->width) == 0;
    if (kept && j.before->Has(f.offset, f.why)) return;
  }
  j.count++;
  if (j.fault) j.fault(j.ctx, f);
}

// Calls fn for each copy of a row of section id whose bytes differ between a and b.
template <typename Fn>
int EachDifferent(int id, const uint8_t *a, const uint8_t *b, Fn fn) {
  int n = 0;
  for (int k = 0; k < kSettingRowCount; k++) {
    const SettingRow &r = kSettingRows[k];
    if (r.section != id || r.kind == SETTING_KEPT) continue;
    const size_t bytes = (size_t)r.run * r.width;
    for (int o = 0; o < r.records.count; o++) {
      for (int e = 0; e < r.elements.count; e++) {
        const size_t off = Settings_Offset(r, o, e);
        if (std::memcmp(a + off, b + off, bytes) == 0) continue;
        n++;
        fn(r, o, e, off);
      }
    }
  }
  return n;
}

SettingSaveResult SaveResultOf(int id, const uint8_t *before, const uint8_t *sent, const uint8_t *after) {
  SettingSaveResult res;
  res.changed = EachDifferent(id, before, sent, [&](const SettingRow &r, int, int, size_t off) {
    if (std::memcmp(before + off, after + off, (size_t)r.run * r.width) == 0) res.kept++;
  });
  return res;
}

}  // namespace

int Settings_JudgeSave(int id, int save_id, const uint8_t *current, const uint8_t *image, int records,
                       const SettingBoard &board, SettingFaultFn fault, void *ctx) {
  if (id < 0 || id >= SETUP_SECTION_COUNT || !current || !image) return 0;
  const size_t size = kSetupSection[id].size;
  uint8_t after[SETUP_SECTION_MAX];
  std::memcpy(after, current, size);
  if (save_id != SAVE_NONE) {
    (void)Settings_TakeSaved(id, save_id, image, after, records);
  } else {
    for (int s = SAVE_NONE + 1; s <= SAVE_USER_EDIT; s++)
      if (Settings_SectionOfSave(s) == id) (void)Settings_TakeSaved(id, s, image, after, records);
  }
  Seen before;
  (void)Settings_Judge(id, current, board, Remember, &before);
  Judged j{&before, current, after, fault, ctx};
  (void)Settings_Judge(id, after, board, Count, &j);
  explicit_bzero(after, sizeof after);  // the User and Net sections hold passwords
  return j.count;
}

int Settings_Differences(int id, const uint8_t *a, const uint8_t *b, SettingFaultFn fn, void *ctx) {
  if (!a || !b) return 0;
  return EachDifferent(id, a, b, [&](const SettingRow &r, int o, int e, size_t off) {
    if (fn) fn(ctx, SettingFault{&r, r.records.count > 1 ? o : -1, r.elements.count > 1 ? e : -1, 0, off, 0, nullptr});
  });
}

SettingSaveResult Settings_SaveResult(int id, const uint8_t *before, const uint8_t *sent, const uint8_t *after) {
  if (!before || !sent || !after) return SettingSaveResult{};
  if (id < 0 || id >= SETUP_SECTION_COUNT) return SaveResultOf(id, before, sent, after);
  // What the recorder holds for what was sent: a value it holds in another
  // form (a channel right as every channel) is no change the save asked
  // for when the section held that already, and taken when read back so.
  uint8_t held[SETUP_SECTION_MAX];
  std::memcpy(held, sent, kSetupSection[id].size);
  (void)Settings_ToHeldForm(id, held);
  const SettingSaveResult res = SaveResultOf(id, before, held, after);
  explicit_bzero(held, sizeof held);  // the User and Net sections hold passwords
  return res;
}
