// Rules of the configuration pages that need no window: a page's own
// fields laid over a fresh copy of a section, the fixed-width text fields,
// the MAC address in six groups, the user records' names (ports and
// their ranges are the settings table's), how a page names the fields it
// edits, and the lines that tell a save the recorder refused.
// Plain C++ (native tests); any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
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

// How a page names the fields of its section in what it tells: for each
// field (the settings table's row name, "GateWay", "LocalAccess.Search"; a
// row's last or first part also names it: "ContinueTime" names
// "Harddisk.ContinueTime", "LocalAccess" "LocalAccess.Search") the
// control whose text names it on the page (a
// label or a check box), or, where the page has none, a text of the dialogs
// (Chinese, translated by the language file). A page's table may go on in
// another (`also`, the fields pages share). A field of a repeated record
// (a channel, an alarm input, a user) is named with the record: the page's
// control or text naming the records, and the record's number.
struct FieldLabel {
  const char *field;
  int label;                    // control id; 0: text
  const char *text = nullptr;   // when label is 0
};
struct PageLabels {
  const FieldLabel *fields;
  size_t count;
  const PageLabels *also = nullptr;
  int recordLabel = 0;               // control naming a record; 0: recordText
  const char *recordText = nullptr;  // when recordLabel is 0 (null: records unnamed)
};
// The entry naming a row (by its whole name, else by the part after its
// last '.', else by the part before its first); null when the page has none.
const FieldLabel *PageLabels_Find(const PageLabels *labels, const char *row_name);
// A label's text as a name in a sentence: without the colon and blanks
// that end it, nor the blanks that space out the characters of a Chinese
// label ("亮    度:" reads "亮度").
std::string Label_Words(const std::string &label);

// What a refused save is told with: the settings table's refusals of the
// section sent over the one the recorder holds (both network form), one
// line each, "field: reason", the reason in the dialogs' language where it
// is one of the recorder's texts (language 0 Chinese, else English); when
// the table knows no reason, the fields the recorder holds otherwise than
// sent ("field"). Each field as name(fault) gives it (the page's own words
// for it), the settings table's name where name is empty. board: what the
// recorder told of itself (its record frame budget, channels and video
// standard). At most kRefusalLinesMax lines, then "...".
constexpr int kRefusalLinesMax = 8;
using FieldNamer = std::function<std::string(const SettingFault &)>;
std::vector<std::string> Save_RefusalLines(int id, const uint8_t *held, const uint8_t *sent, size_t size,
                                           int language, const SettingBoard &board, const FieldNamer &name = {});
