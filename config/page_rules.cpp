// Rules of the configuration pages that need no window (see page_rules.h).
#include "config/page_rules.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "common/setting_save.h"
#include "platform/language/text_lists.h"

// Does the byte and text work of the configuration pages without touching a window: laying edited
// bytes over a fresh section, moving text in and out of fixed-width fields, handling MAC groups
// and user slots, and finding and tidying field labels. Save_RefusalLines ties in the settings
// table: it converts copies of the held and sent sections, has them judged, and gathers each fault
// through AddLine, falling back to plain differences when no reason is found.
void Section_Overlay(const void *page, void *fresh, size_t size, const FieldSpan *spans, size_t count) {
  const uint8_t *from = static_cast<const uint8_t *>(page);
  uint8_t *to = static_cast<uint8_t *>(fresh);
  for (size_t s = 0; s < count; s++) {
    const FieldSpan &f = spans[s];
    for (uint32_t k = 0; k < f.count; k++) {
      const size_t at = (size_t)f.first + (size_t)f.stride * k + f.offset;
      // Later records start no earlier than this one, so the rest of the span is past the end too.
      if (at >= size) break;
      const size_t n = f.length < size - at ? f.length : size - at;
      std::memcpy(to + at, from + at, n);
    }
  }
}

// strnlen stops at width, so a full field without a terminator is not read past its end.
std::string Field_Text(const char *field, size_t width) { return std::string(field, strnlen(field, width)); }

void Field_Put(char *field, size_t width, const std::string &text) {
  // Clears the tail of a longer text held before; a text of width bytes or more leaves no
  // terminator.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

void Mac_Split(const std::string &text, std::string groups[kMacGroups]) {
  std::string rest = text;
  for (int i = 0; i < kMacGroups - 1; i++) {
    const size_t colon = rest.find(':');
    // "AA:BB" puts AA in the first group, leaves the next four as they were, and BB goes to the
    // sixth. A leading ":" blocks every further step, so the sixth takes the whole rest.
    if (rest.empty() || colon == std::string::npos || colon == 0) continue;
    groups[i] = rest.substr(0, colon);
    rest.erase(0, colon + 1);
  }
  groups[kMacGroups - 1] = rest;
}

std::string Mac_Join(const std::string groups[kMacGroups]) {
  std::string text = groups[0];
  for (int i = 1; i < kMacGroups; i++) text += ":" + groups[i];
  return text;
}

int Users_FindName(const USER_RECORD users[SETUP_USER_COUNT], const std::string &name) {
  char wanted[sizeof users[0].UserName] = {};
  // Cuts the wanted name as the field would: "operator12" is compared as "operator".
  Field_Put(wanted, sizeof wanted, name);
  for (int u = 0; u < SETUP_USER_COUNT; u++) {
    if (users[u].ValidUser && strncasecmp(users[u].UserName, wanted, sizeof wanted) == 0) return u;
  }
  return -1;
}

int Users_FreeSlot(const USER_RECORD users[SETUP_USER_COUNT]) {
  // Stops above the protected slot, so slot 0 is not given out even when its ValidUser is clear.
  for (int u = SETUP_USER_COUNT - 1; u > kProtectedUserSlot; u--) {
    if (!users[u].ValidUser) return u;
  }
  return -1;
}

const FieldLabel *PageLabels_Find(const PageLabels *labels, const char *row_name) {
  if (!row_name) return nullptr;
  const char *last = std::strrchr(row_name, '.');
  const std::string whole = row_name, first = whole.substr(0, whole.find('.'));
  for (const std::string &name : {whole, std::string(last ? last + 1 : ""), last ? first : std::string()}) {
    // Each name is tried through the whole chain of tables before the next one, so a full match in
    // a shared table beats a partial match in the page's own. A name without "." leaves the other
    // two empty, and they are skipped.
    for (const PageLabels *l = labels; !name.empty() && l; l = l->also)
      for (size_t i = 0; i < l->count; i++)
        if (l->fields[i].field && name == l->fields[i].field) return &l->fields[i];
  }
  return nullptr;
}

std::string Label_Words(const std::string &label) {
  std::string out;
  for (size_t i = 0; i < label.size(); i++) {
    const unsigned char c = (unsigned char)label[i];
    if (c == ' ' && !out.empty() && (unsigned char)out.back() >= 0x80) {
      size_t next = i;
      while (next < label.size() && label[next] == ' ') next++;
      if (next < label.size() && (unsigned char)label[next] >= 0x80) {
        i = next - 1;  // blanks between two Chinese characters
        continue;
      }
    }
    out += (char)c;
  }
  // A full-width colon in UTF-8 and in code page 936 (the dialogs' texts).
  static const std::string kColons[] = {"\xEF\xBC\x9A", "\xA3\xBA"};
  // Repeats until a pass cuts nothing: "Name : " loses the blank, the colon and the other blank.
  for (bool cut = true; cut && !out.empty();) {
    cut = false;
    if (out.back() == ':' || out.back() == ' ') {
      out.pop_back();
      cut = true;
    }
    for (const std::string &colon : kColons) {
      if (!cut && out.size() >= colon.size() && out.compare(out.size() - colon.size(), colon.size(), colon) == 0) {
        out.erase(out.size() - colon.size());
        cut = true;
      }
    }
  }
  return out;
}

namespace {
struct RefusalLines {
  std::vector<std::string> lines;
  int language;
  const FieldNamer &name;
  int more = 0;
};
void AddLine(RefusalLines &r, const SettingFault &f, bool with_reason) {
  // Faults past the limit are just counted; the count tells the caller to add "...".
  if ((int)r.lines.size() >= kRefusalLinesMax) {
    r.more++;
    return;
  }
  std::string line;
  // An empty std::function throws when called, hence the test first.
  if (r.name) line = r.name(f);
  if (line.empty()) {
    char name[64];
    Settings_FieldName(f, name, sizeof name);
    line = name;
  }
  if (with_reason) {
    const TextList &texts = r.language == 0 ? kChineseTexts : kEnglishTexts;
    // The listed text in the chosen language comes first, then the fault's own why as it stands,
    // else nothing after the colon.
    const bool own = f.text >= 0 && f.text < TEXT_LIST_COUNT && texts[(size_t)f.text];
    line += std::string(": ") + (own ? texts[(size_t)f.text] : f.why ? f.why : "");
  }
  r.lines.push_back(line);
}
}  // namespace

std::vector<std::string> Save_RefusalLines(int id, const uint8_t *held, const uint8_t *sent, size_t size,
                                           int language, const SettingBoard &board, const FieldNamer &name) {
  RefusalLines r{{}, language, name};
  if (id < 0 || id >= SETUP_SECTION_COUNT || !held || !sent || size != kSetupSection[id].size) return r.lines;
  // The conversion works in place, so it gets copies; held and sent stay in network form for
  // Settings_Differences below.
  std::vector<uint8_t> now(held, held + size), image(sent, sent + size);
  Settings_FromNetForm(id, now.data());
  Settings_FromNetForm(id, image.data());
  const int reasons = Settings_JudgeSave(
      id, SAVE_NONE, now.data(), image.data(), -1, board,
      [](void *ctx, const SettingFault &f) { AddLine(*static_cast<RefusalLines *>(ctx), f, true); }, &r);
  if (reasons == 0)
    (void)Settings_Differences(
        id, held, sent, [](void *ctx, const SettingFault &f) { AddLine(*static_cast<RefusalLines *>(ctx), f, false); },
        &r);
  if (r.more) r.lines.push_back("...");
  std::fill(now.begin(), now.end(), 0);  // the User and Net sections hold passwords
  std::fill(image.begin(), image.end(), 0);
  return r.lines;
}
