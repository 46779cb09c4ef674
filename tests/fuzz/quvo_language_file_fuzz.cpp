// The configuration dialogs' language file reader on any bytes: the file is
// split into lines, then sections, keys and list values are looked up as the
// dialogs do (first line's text as the section and key).
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/language_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CIniFile f;
  (void)f.LoadText(reinterpret_cast<const char *>(data), size);
  const std::string head(reinterpret_cast<const char *>(data), size < 24 ? size : 24);
  std::string value;
  for (const char *section : {"DlgShowInfo", "StringTable", head.c_str()}) {
    (void)f.FindKeyLine(section, head);
    if (f.GetValue(section, "1532", value)) {
      (void)Language_SplitList(value, false);
      (void)Language_SplitList(value, true);
    }
  }
  (void)Language_TranslateText(f, head);
  return 0;
}
