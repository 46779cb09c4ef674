// The harness of the quvoConfig tests: a recorder pair on a root of its
// own, the Wine session, windrive scripts (login, opening the export) and
// the recorder's parameter files, changed by another client when a test
// needs it. Screenshots go to build/<preset>/screenshots/quvo/.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/console.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"
#include "tests/support/wine_session.h"

namespace quvotest {

const std::string kBin = TestBinDir();
const std::string kQuvo = kBin + "/quvoConfig.dll.so";
const std::string kQuvoTest = kBin + "/quvoConfigTest.dll.so";
constexpr time_t kBoardStart = 1710489600;  // 2024-03-15 08:00:00 UTC
// Bound of a wait for the recorder: it takes a page's save (and acts on it)
// after the daemon has answered the page, later still on a busy machine.
constexpr int kBoardWaitMs = 60000;

inline std::string ShotDir() {
  const std::string d = kBin + "/../screenshots/quvo";
  std::filesystem::create_directories(d);
  return d;
}

// UTF-8 to code page 936, as the language files hold their keys.
inline std::string Gbk(const std::string &utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char *in = const_cast<char *>(utf8.data());
  char *o = out.data();
  size_t inLeft = utf8.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

class QuvoDialogs : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    ASSERT_TRUE(wine.ready) << ReadFileBytes(wine.prefix + ".make.out");
  }
  std::string Login() const {
    return "login 127.0.0.1 " + std::to_string(port) + " " + kPairAdmin + " " + kPairPassword + "\n";
  }
  std::string Open(const std::string &caption = "录像机", int language = 1) const {
    return "open-config " + kQuvo + " \"" + caption + "\" " + std::to_string(language) + "\n";
  }
  std::string Param(const char *file) const { return ReadFileBytes(root.Path(std::string("/home/param/") + file)); }
  // Runs a script; its output. Fails the test when a step failed.
  std::string Drive(const std::string &script, const std::vector<std::string> &env = {}) {
    std::string out;
    const int rc = wine.Drive(script, root.dir, out, env);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }
  // Byte offsets where two images of a section differ.
  static std::vector<size_t> Changed(const std::string &a, const std::string &b) {
    std::vector<size_t> v;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
      if (a[i] != b[i]) v.push_back(i);
    }
    return v;
  }
  // Another client changes a section (vigilcli, a raw section image).
  void SetSection(int id, const std::string &image) {
    const std::string file = root.dir + "/section" + std::to_string(id) + ".bin";
    std::ofstream(file, std::ios::binary) << image;
    EXPECT_EQ(RunProgram({"env", std::string("VIGIL_PASSWORD=") + kPairPassword, kBin + "/vigilcli", "--host",
                          "127.0.0.1", "--port", std::to_string(port), "--user", kPairAdmin, "set",
                          std::to_string(id), file},
                         file + ".out"),
              0)
        << ReadFileBytes(file + ".out");
  }
  std::string Shot(const std::string &name) const { return ShotDir() + "/" + name + ".png"; }
  // The dialogs' language from their next start: English with the shipped
  // language file in the system folder, Chinese without it.
  void DialogsInEnglish(bool english) {
    const std::string file = wine.SystemDir() + "/lirvConfig2.txt";
    if (!english) std::filesystem::remove(file);
    else std::filesystem::copy_file(kBin + "/lirvConfig2.txt", file, std::filesystem::copy_options::overwrite_existing);
  }

  WineSession wine;
};

// The board console's reply to a command (empty when it fails).
inline std::string Board(const std::string &command) {
  std::string reply;
  return Console_Send(command, reply) == 1 ? reply : std::string();
}

// The value of "key value" (or "key=value") in a console reply.
inline std::string BoardField(const std::string &command, const std::string &key, char sep) {
  std::istringstream in(Board(command));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + sep) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

inline uint32_t U32(const std::string &s, size_t at) {
  uint32_t v = 0;
  memcpy(&v, s.data() + at, 4);
  return v;
}

}  // namespace quvotest
