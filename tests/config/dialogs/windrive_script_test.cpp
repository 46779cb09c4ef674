// The test driver itself: a script is checked against its steps before any
// runs, a step given words it cannot take fails at its line with a reason
// instead of acting on them, and the usage lists every step once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/wine_session.h"

namespace {

const std::string kQuvoTest = TestBinDir() + "/quvoConfigTest.dll.so";

class Windrive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wine.ready) << ReadFileBytes(wine.prefix + ".make.out"); }
  TempRoot root;
  WineSession wine;
};

std::string Open() { return "open-test " + kQuvoTest + " QuvoTest_LanguageProbe 2\n"; }

TEST_F(Windrive, AScriptThatDoesNotFitItsStepsFailsAtItsLineBeforeAnyStepRuns) {
  struct Case {
    std::string tail;    // the steps after the opening one and a mark
    std::string reason;  // what the driver says about line 3
  };
  const Case cases[] = {
      {"frobnicate 1\n", "line 3: unknown step frobnicate"},
      {"click\n", "line 3: usage: click ID"},
      {"pick 1 2 3\n", "line 3: usage: pick ID INDEX"},
      {"login none\n", "line 3: login only comes before"},
      {"open-test x y\n", "line 3: open-test only comes before"},
  };
  for (const Case &c : cases) {
    const std::string mark = root.dir + "/reached";
    std::string out;
    EXPECT_EQ(wine.Drive(Open() + "mark " + mark + "\n" + c.tail, root.dir, out), 1) << c.tail << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.tail << out;
    EXPECT_EQ(out.find("returned"), std::string::npos) << "the dialog was opened: " << out;
    EXPECT_FALSE(std::ifstream(mark).good()) << "a step ran before the check: " << c.tail;
    std::remove(mark.c_str());
  }
  std::string out;
  EXPECT_EQ(wine.Drive("mark " + root.dir + "/reached\n" + Open(), root.dir, out), 1) << out;
  EXPECT_NE(out.find("line 1: a dialog must be opened before mark"), std::string::npos) << out;
}

TEST_F(Windrive, WordsAStepCannotUseFailItsLineWithTheReason) {
  const std::string cases[][2] = {
      {"click abc\n", "line 3: argument 1 of click is no number: abc"},
      {"click-grid 1 0 1 0 0\n", "line 3: a grid has at least one column and one row"},
      {"key tab\n", "line 3: no key tab"},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(wine.Drive(Open() + "window 语言测试\n" + c[0], root.dir, out), 1) << c[0] << out;
    EXPECT_NE(out.find(c[1]), std::string::npos) << c[0] << out;
  }
}

TEST_F(Windrive, UsageListsEveryStepOnceUnderItsPhase) {
  std::string help;
  ASSERT_EQ(wine.RunDriver({"--help"}, root.dir + "/help.out", help), 0) << help;
  std::string none;
  EXPECT_EQ(wine.RunDriver({}, root.dir + "/none.out", none), 2) << none;
  EXPECT_NE(none.find("usage: windrive SCRIPT"), std::string::npos) << none;

  // Each step line: two blanks, the word, its arguments, ": " and what it does.
  std::istringstream in(help);
  std::string line, section;
  std::set<std::string> words;
  std::map<std::string, std::string> sectionOf;
  while (std::getline(in, line)) {
    if (line.rfind("  ", 0) != 0) {
      if (!line.empty()) section = line;
      continue;
    }
    const std::string word = line.substr(2, line.find_first_of(" :", 2) - 2);
    EXPECT_TRUE(words.insert(word).second) << "listed twice: " << word;
    EXPECT_NE(line.find(": "), std::string::npos) << line;
    sectionOf[word] = section;
  }
  EXPECT_GT(words.size(), 70u) << help;
  for (const char *w : {"login", "register", "setenv"}) EXPECT_EQ(sectionOf[w].rfind("Steps before", 0), 0u) << w;
  for (const char *w : {"open-config", "open-test", "open-control"}) EXPECT_EQ(sectionOf[w].rfind("Opening", 0), 0u) << w;
  for (const char *w : {"click", "cells", "fits", "menu-dump"}) EXPECT_EQ(sectionOf[w].rfind("Steps after", 0), 0u) << w;
}

}  // namespace
