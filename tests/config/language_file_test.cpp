// The configuration dialogs' language files as the dialogs read them:
// sections, keys, comments, values, list values and text translation.
#include <gtest/gtest.h>

#include <string>

#include "config/language_file.h"

namespace {

CIniFile FileOf(const std::string &text) {
  CIniFile f;
  EXPECT_TRUE(f.LoadText(text.data(), text.size()));
  return f;
}

std::string ValueOf(const CIniFile &f, const std::string &section, const std::string &key) {
  std::string v;
  return f.GetValue(section, key, v) ? v : "(none)";
}

TEST(LanguageFile, LooksUpEntriesByExactSectionAndKey) {
  const CIniFile f = FileOf(
      "[DlgUserParam]\n1128=Wrong\n"
      "[DlgUser]\n  1128=Save\n1129 =Blank\n"
      "[StringTable]\nkey=value with = sign \n");
  struct Case {
    const char *section, *key, *want;
  } cases[] = {
      {"DlgUser", "1128", "Save"},                       // leading blanks before the key do not matter
      {"DlgUserParam", "1128", "Wrong"},                 // a longer name is another section
      {"DlgUser", "1129", "(none)"},                     // a blank before "=" is part of the key
      {"StringTable", "key", "value with = sign "},      // the value runs to the line's end
      {"DlgUse", "1128", "(none)"},                      // a header matches its whole name
      {"Missing", "1128", "(none)"},
  };
  for (const Case &c : cases) EXPECT_EQ(ValueOf(f, c.section, c.key), c.want) << c.section << " " << c.key;
}

TEST(LanguageFile, FindKeyLineTellsWhereTheSearchEnded) {
  const CIniFile f = FileOf("[A]\nx=1\n[B]\ny=2\n");
  EXPECT_EQ(f.FindKeyLine("A", "x"), 2);
  EXPECT_EQ(f.FindKeyLine("A", "y"), -2);  // section A ends at [B]
  EXPECT_EQ(f.FindKeyLine("B", "z"), -1);  // the file ends
  EXPECT_EQ(f.FindKeyLine("C", "x"), -1);  // no such section
}

TEST(LanguageFile, OnlyLinesStartingWithSlashesAreComments) {
  const CIniFile f = FileOf(
      "[StringTable]\n"
      "// a comment=not an entry\n"
      "  //indented comment=no\n"
      "help=see http://example.test/help\n");
  EXPECT_EQ(ValueOf(f, "StringTable", "help"), "see http://example.test/help");
  EXPECT_EQ(ValueOf(f, "StringTable", "// a comment"), "(none)");
}

TEST(LanguageFile, ValueWithBracketDoesNotEndTheSection) {
  const CIniFile f = FileOf("[DlgX]\n1=Save [F2]\n2=Restore\n");
  EXPECT_EQ(ValueOf(f, "DlgX", "2"), "Restore");
}

TEST(LanguageFile, CrLfLinesAndALineWithoutEnd) {
  const CIniFile f = FileOf("[DlgX]\r\n1=One\r\n2=Two");
  EXPECT_EQ(ValueOf(f, "DlgX", "1"), "One");
  EXPECT_EQ(ValueOf(f, "DlgX", "2"), "Two");
}

TEST(LanguageFile, NothingLoadedFindsNothing) {
  CIniFile f;
  std::string v;
  EXPECT_FALSE(f.GetValue("StringTable", "", v));
  EXPECT_FALSE(f.IsLoaded());
}

TEST(LanguageFile, FileBeyondTheLimitIsCutAtALineEnd) {
  std::string text = "[StringTable]\nfirst=1\n";
  const std::string filler = "x=" + std::string(98, 'y') + "\n";
  while (text.size() < kLanguageFileMaxBytes) text += filler;
  text += "last=2\n";
  const CIniFile f = FileOf(text);
  EXPECT_EQ(ValueOf(f, "StringTable", "first"), "1");
  EXPECT_EQ(ValueOf(f, "StringTable", "last"), "(none)");
}

TEST(LanguageFile, TranslatesTextsWithLineBreaksAndKeepsUntranslatedOnes) {
  const CIniFile f = FileOf(
      "[StringTable]\n"
      "两行\\n文字=Two\\nlines\n"
      "空=\n"
      "是=Yes\n");
  EXPECT_EQ(Language_TranslateText(f, "两行\n文字"), "Two\nlines");
  EXPECT_EQ(Language_TranslateText(f, "是"), "Yes");
  EXPECT_EQ(Language_TranslateText(f, "空"), "空");      // an empty value leaves the text
  EXPECT_EQ(Language_TranslateText(f, "没有"), "没有");  // not in the file
  EXPECT_EQ(Language_TranslateText(CIniFile(), "否"), "否");
}

TEST(LanguageFile, SplitsListValues) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Language_SplitList("\\nOne\\n\\nThree", false), (V{"One", "", "Three"}));
  EXPECT_EQ(Language_SplitList("AB\\nTwo", false), (V{"", "Two"}));  // starts at the third character
  EXPECT_EQ(Language_SplitList("Titles\\nName\\nSize", true), (V{"Name", "Size"}));
  EXPECT_EQ(Language_SplitList("no break", true), V{});
  EXPECT_EQ(Language_SplitList("", false), V{});
}

}  // namespace
