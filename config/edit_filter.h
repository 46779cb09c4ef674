// Input filters of the configuration pages' edit boxes: what the user types
// into a guarded box is checked at each change against the box's allowed
// characters and limits; a refused text is replaced by the box's remembered
// (last accepted) text or its limit. Texts the page itself puts into a box
// (loaded from the recorder) are not filtered: they become the remembered
// text as they are.
//
// The decision is plain C++ (native tests); Filter_OnEditChange applies it
// to a box. User-interface thread only.
#pragma once
#include <string>

struct FilterRule {
  const char *allowed;      // every byte of the text must be one of these
  int upper;                // limit: number (ValidateEditText) or length (Ex)
  int lower;
  bool check;               // limits checked
  bool byLength;            // ValidateEditTextEx: the limits bound the length
  bool leadingZero;         // a text starting with "0" shows the replacement
  const char *replacement;
};

// Character sets of the guarded boxes.
extern const char kDigitChars[];    // "0123456789"
extern const char kHexChars[];      // MAC address groups
// Names and passwords: letters, digits and punctuation, without blanks.
extern const char kGeneralChars[];
// (What the recorder's texts may hold, DDNS, mail and host names, is the
// settings table's text rules: Settings_RuleChars.)

bool IsTextInCharSet(const std::string &text, const char *allowed);

// Outcome of one change of a guarded box.
struct FilterStep {
  bool accepted = true;    // false: refused, rewritten or below the lower limit
  bool setBox = false;     // the box is to show boxText
  std::string boxText;
};
// The filter on a text the user changed; updates the remembered text.
FilterStep Filter_Check(const std::string &text, const FilterRule &rule, std::string &remembered);
