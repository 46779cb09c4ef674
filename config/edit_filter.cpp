// Decision of the edit-box input filters (see edit_filter.h). No Windows calls.
#include "config/edit_filter.h"

#include <cstring>

// Decides whether an edit box may keep its text. Filter_Check tests the characters, then an
// optional number or length range, and returns what to put in the box. The caller keeps the
// remembered text and must pass the same string for each change of a box.
const char kDigitChars[] = "0123456789";
const char kHexChars[] = "ABCDEFabcdef0123456789";
const char kGeneralChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@~!@#$%^&*():;<>,.'\"/?{}\\[]";

bool IsTextInCharSet(const std::string &text, const char *allowed) {
  for (const char c : text) {
    // strchr also matches the terminator, so a zero byte is refused separately.
    if (c == '\0' || !strchr(allowed, c)) return false;
  }
  return true;
}

namespace {
// The number a text starts with (its leading digits), 0 without any; large
// numbers stop growing past the int range.
long long LeadingNumber(const std::string &text) {
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // Growth stops from 2^40 on, far below overflow.
    if (n < (1LL << 40)) n = n * 10 + (c - '0');
  }
  return n;
}
}  // namespace

FilterStep Filter_Check(const std::string &text, const FilterRule &rule, std::string &remembered) {
  FilterStep step;
  if (text.empty()) {
    remembered.clear();
  } else if (IsTextInCharSet(text, rule.allowed)) {
    remembered = text;
  } else {
    step.accepted = false;
    step.setBox = true;
    step.boxText = remembered;
    return step;
  }
  if (!rule.check || text.empty()) return step;
  if (rule.leadingZero && text[0] == '0') {
    step.accepted = false;
    step.setBox = true;
    step.boxText = rule.replacement ? rule.replacement : "";
    return step;
  }
  const long long size = rule.byLength ? (long long)remembered.size() : LeadingNumber(remembered);
  if (size > rule.upper) {
    // With an upper bound of 255, "300" becomes "255"; by length, the text is cut.
    remembered = rule.byLength ? remembered.substr(0, (size_t)rule.upper) : std::to_string(rule.upper);
    step.accepted = false;
    step.setBox = true;
    step.boxText = remembered;
  } else if (size < rule.lower) {
    step.accepted = false;
  }
  return step;
}
