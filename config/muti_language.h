// CMutiLanguage: the configuration dialogs' translations. The built-in texts
// are Chinese (language 1); language 2 (and 0 on a computer whose system
// language is not Simplified Chinese) reads "lirvConfig<N>.txt" from the
// Windows system directory. Dialogs translate their captions and controls
// when they open; pages translate list items and message texts one by one.
// A text the file lacks stays Chinese.
//
// One object in the library (the application object's); user-interface
// thread only.
#pragma once
#include <windows.h>

#include <string>

#include "config/language_file.h"

class CWnd;

class CMutiLanguage {
 public:
  CMutiLanguage();
  ~CMutiLanguage();
  CMutiLanguage(const CMutiLanguage &) = delete;
  CMutiLanguage &operator=(const CMutiLanguage &) = delete;

  // 1 built-in Chinese; the file's load result (1/0) for a file language;
  // 0 when no file may be chosen.
  [[nodiscard]] int SelectLanguage(int language);
  // Forgets the language file's table (the dialogs closed); the texts are
  // the built-in ones until the next SelectLanguage.
  void Release();
  std::string TranslateText(const char *text) const;
  // The dialog's caption (key "0") and its direct child controls (key: the
  // control id; combo boxes, list view titles and tabs as lists).
  void TranslateDialog(const char *section, CWnd *dialog);

  int m_language = 1;  // current language: 1 built-in Chinese

 private:
  void TranslateComboBox(HWND combo, const std::string &value);
  void TranslateListHeader(HWND list, const std::string &value);
  void TranslateTabs(HWND tabs, const std::string &value);

  static constexpr int kLanguageNames = 20;  // "LangType0" .. "LangType19": bounds the number
  CIniFile m_file;
  std::string m_systemDir;
  std::string m_filePath;
  std::string m_languageNames[kLanguageNames];
  CRITICAL_SECTION m_lock;
};

// The library's one language object.
CMutiLanguage &Quvo_Language();
