// Command lines of every program of the build (vigil, vigilnet and each
// tool): a command line a program does not take prints its usage and ends
// with status 2 before the program creates anything (no data root appears
// in the working directory); --help prints the usage and ends with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// vigil, vigilnet and one program per source file of tools/ (vigilcli's
// commands by subject, vigilcli_*.cpp, are parts of vigilcli). The
// sanitizer build has no benchmarks.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kBenchmarks = false;
#else
constexpr bool kBenchmarks = true;
#endif

std::vector<std::string> Programs() {
  std::vector<std::string> out{"vigil", "vigilnet"};
  for (const auto &e : fs::directory_iterator(TestSourceDir() + "/tools")) {
    const std::string stem = e.path().stem().string();
    const bool bench = stem.size() > 5 && stem.compare(stem.size() - 5, 5, "bench") == 0;
    if (e.path().extension() == ".cpp" && stem.rfind("vigilcli_", 0) != 0 && (kBenchmarks || !bench))
      out.push_back(stem);
  }
  return out;
}

struct Line {
  const char *what;
  std::vector<std::string> args;
  int status;
  const char *says;  // text the program prints, besides its usage
};

TEST(CommandLine, EveryProgramRefusesWhatItDoesNotTakeBeforeCreatingAnything) {
  TempRoot cwd;  // working directory: a program that ignored its options would put its root here
  ASSERT_EQ(chdir(cwd.dir.c_str()), 0);
  const Line lines[] = {
      {"unknown option", {"--no-such-option"}, 2, "unknown option --no-such-option"},
      {"unknown short option", {"-z"}, 2, "unknown option -z"},
      {"help", {"--help"}, 0, ""},
      {"short help", {"-h"}, 0, ""},
  };
  const std::vector<std::string> programs = Programs();
  ASSERT_GE(programs.size(), kBenchmarks ? 12u : 8u);
  for (const std::string &prog : programs) {
    for (const Line &l : lines) {
      SCOPED_TRACE(prog + ": " + l.what);
      std::vector<std::string> argv{TestBinDir() + "/" + prog};
      argv.insert(argv.end(), l.args.begin(), l.args.end());
      const std::string out_path = cwd.dir + "/" + prog + ".out";
      EXPECT_EQ(RunProgram(argv, out_path), l.status);
      const std::string out = ReadFileBytes(out_path);
      EXPECT_NE(out.find("usage: " + prog), std::string::npos) << out;
      EXPECT_NE(out.find(l.says), std::string::npos) << out;
      std::error_code ec;
      fs::remove(out_path, ec);
    }
  }
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(cwd.dir)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << "created in the working directory: " << testing::PrintToString(left);
}

TEST(CommandLine, WrongArgumentCountsAndMissingValuesAreUsageErrors) {
  TempRoot cwd;
  ASSERT_EQ(chdir(cwd.dir.c_str()), 0);
  const Line lines[] = {
      {"vigil with an argument", {"vigil", "extra"}, 2, "too many arguments"},
      {"vigil without the root's value", {"vigil", "--root"}, 2, "a value is missing after --root"},
      {"vigilnet with an argument", {"vigilnet", "extra"}, 2, "too many arguments"},
      {"vigilnet with a bad port base", {"vigilnet", "--port-base", "2"}, 2, "not 0 or a port"},
      {"dbdump without its file", {"dbdump"}, 2, "arguments missing"},
      {"recinfo with two files", {"recinfo", "a.h264", "b.h264"}, 2, "too many arguments"},
      {"recinfo --extract without its file", {"recinfo", "--extract", "3"}, 2, "a value is missing"},
      {"vigil-board without a command", {"vigil-board"}, 2, "arguments missing"},
      {"vigilcli without a command", {"vigilcli", "--host", "127.0.0.1"}, 2, "arguments missing"},
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(l.what);
    std::vector<std::string> argv = l.args;
    argv[0] = TestBinDir() + "/" + argv[0];
    const std::string out_path = cwd.dir + "/out.txt";
    EXPECT_EQ(RunProgram(argv, out_path), l.status);
    const std::string out = ReadFileBytes(out_path);
    EXPECT_NE(out.find("usage: " + l.args[0]), std::string::npos) << out;
    EXPECT_NE(out.find(l.says), std::string::npos) << out;
    std::error_code ec;
    fs::remove(out_path, ec);
  }
  EXPECT_TRUE(fs::is_empty(cwd.dir)) << "a program created something in the working directory";
}

}  // namespace
