// The configuration dialogs' language files ("lirvConfig<N>.txt" in the
// Windows system directory): lines of code page 936 text, sections headed
// "[Name]", entries "key=value", comment lines starting with "//". This is
// the one reader of those outside bytes: a file is taken whole (up to
// kLanguageFileMaxBytes), split into lines, and looked up in memory.
//
// Plain C++ (no Windows calls): built into the dialogs and into the native
// tests and fuzz target. Used on the dialogs' user-interface thread only.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kLanguageFileMaxBytes = 1u << 20;  // a few hundred lines are usual

class CIniFile {
 public:
  // Reads the file at a Windows path, opened for reading only (a missing
  // file is not created); true once it was opened and read.
  bool Load(const char *path);
  // Takes the file's bytes: every line without its line end (LF or CR LF).
  // A file longer than kLanguageFileMaxBytes is cut there (its last line
  // dropped). Always true.
  bool LoadText(const char *data, size_t size);
  void Clear();
  bool IsLoaded() const { return m_loaded; }

  // Line number (from 1) of the entry of key in section; -2 when the section
  // ends without it, -1 when the section is not found or the file ends.
  // A section header is "[" name "]" exactly (blanks around allowed); an
  // entry's key is the text before its first "=", compared byte for byte;
  // a line starting with "//" is a comment; the section ends at the next
  // header line.
  int FindKeyLine(const std::string &section, const std::string &key) const;
  // The text after the entry's first "=" (blanks kept); false when nothing
  // is loaded or the entry is missing.
  bool GetValue(const std::string &section, const std::string &key, std::string &value) const;

  std::string m_path;  // the path last loaded

 private:
  std::vector<std::string> m_lines;
  bool m_loaded = false;
};

// Translation of one message or list text from the section "StringTable":
// line feeds are written as the two characters "\n" in keys and values; an
// empty or missing value leaves the text as given.
std::string Language_TranslateText(const CIniFile &file, const std::string &text);
// Items of a list value (combo box items, list view titles, tab texts), each
// preceded by the two characters "\n". Combo values start their first item
// at the third character; the others after the first "\n".
std::vector<std::string> Language_SplitList(const std::string &value, bool afterFirstBreak);
