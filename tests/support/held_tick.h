// The client library's clock (GetTickCount: the players' pacing, the log
// walk's limit) held at a value the test sets through VEMO_TICK_FILE; the
// file is rewritten in place, so a reader never sees it short.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/win_sync.h"

class HeldTick {
 public:
  explicit HeldTick(const std::string &path, int64_t start = 1000000) : path_(path) {
    Set(start);
    ::setenv(kTickFileVariable, path_.c_str(), 1);
  }
  ~HeldTick() { ::unsetenv(kTickFileVariable); }
  HeldTick(const HeldTick &) = delete;
  HeldTick &operator=(const HeldTick &) = delete;
  void Set(int64_t ms) {
    now_ = ms;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, &ms, sizeof ms, 0), (ssize_t)sizeof ms);
    ::close(fd);
  }
  void Advance(int64_t ms) { Set(now_ + ms); }
  // The tick as the library reads it.
  int64_t Now() const { return (int64_t)(DWORD)now_; }

 private:
  std::string path_;
  int64_t now_ = 0;
};
