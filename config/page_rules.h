// Rules of the configuration pages that need no window: a page's own
// fields laid over a fresh copy of a section, the fixed-width text fields,
// the MAC address in six groups, the user records' names (ports and
// their ranges are the settings table's) and the lines that tell a save
// the recorder refused.
// Plain C++ (native tests); any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/settings_table.h"

// The bytes a page edits: in count records of stride bytes from first,
// length bytes at offset of each record.
struct FieldSpan {
  uint32_t first;
  uint32_t stride;
  uint32_t count;
  uint32_t offset;
  uint32_t length;
};
// Copies the spans from page into fresh (both size bytes); spans reaching
// past size are cut there. Everything else of fresh stays.
void Section_Overlay(const void *page, void *fresh, size_t size, const FieldSpan *spans, size_t count);

// A fixed-width text field: at most width bytes, no terminator when full.
std::string Field_Text(const char *field, size_t width);
// The text cut to width bytes, the rest zero-filled.
void Field_Put(char *field, size_t width, const std::string &text);

// The MAC text into six groups: each of the first five takes the part
// before the next ":" (when there is one after at least one character;
// otherwise the group keeps what it held and the text is not advanced),
// the sixth what remains.
constexpr int kMacGroups = 6;
void Mac_Split(const std::string &text, std::string groups[kMacGroups]);
std::string Mac_Join(const std::string groups[kMacGroups]);

// Slot of the valid user whose name equals name over the 8 bytes of the
// field, ignoring letter case; -1 when none. Names left in unused slots do
// not count.
int Users_FindName(const USER_RECORD users[SETUP_USER_COUNT], const std::string &name);
// The slot an added user takes: the highest free one of 1-14 (slot 0 is the
// built-in administrator's); -1 when none is free.
int Users_FreeSlot(const USER_RECORD users[SETUP_USER_COUNT]);
// Slot 0 holds the built-in administrator, who cannot be deleted.
constexpr int kProtectedUserSlot = 0;

// What a refused save is told with: the settings table's refusals of the
// section sent over the one the recorder holds (both network form), one
// line each, "field: reason", the reason in the dialogs' language where it
// is one of the recorder's texts (language 0 Chinese, else English); when
// the table knows no reason, the fields the recorder holds otherwise than
// sent ("field"). board: what the recorder told of itself (its record
// frame budget, channels and video standard). At most kRefusalLinesMax
// lines, then "...".
constexpr int kRefusalLinesMax = 8;
std::vector<std::string> Save_RefusalLines(int id, const uint8_t *held, const uint8_t *sent, size_t size,
                                           int language, const SettingBoard &board);
