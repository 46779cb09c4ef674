// The board event log's cap: a log at its cap moves to events.log.1 and
// starts anew, so the two files never hold much more than twice the cap,
// and the readers give the lines of both in the order written; a log that
// another process moved aside meanwhile is not moved again (its lines stay),
// the writer only opens the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

constexpr int64_t kCap = 4096;
constexpr int64_t kLineMax = 64;  // "<s>.<ms> logtest line NNNN ..." below this

class EventLogCap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    Event_SetMaxBytes(kCap);
  }
  void TearDown() override { Event_SetMaxBytes(0); }
  int64_t Size(const std::string &path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : (int64_t)n;
  }
  TempRoot root;
};

TEST_F(EventLogCap, AFullLogMovesAsideAndTheReadersSeeBothInOrder) {
  constexpr int kLines = 1000;  // about twelve times the cap
  for (int i = 0; i < kLines; i++) Event_Write("logtest", "line %04d of the flood", i);
  EXPECT_LE(Size(Event_LogPath()), kCap + kLineMax);
  EXPECT_GT(Size(Event_OldLogPath()), kCap - kLineMax);
  EXPECT_LE(Size(Event_OldLogPath()), kCap + kLineMax);
  const std::vector<std::string> lines = Event_ReadLines("logtest");
  ASSERT_GT(lines.size(), (size_t)(kCap / kLineMax));
  ASSERT_LT(lines.size(), (size_t)(3 * kCap / 30));
  // The newest lines, whole and in order, up to the last one written.
  const int first = kLines - (int)lines.size();
  for (size_t k = 0; k < lines.size(); k++) {
    char want[40];
    std::snprintf(want, sizeof want, "line %04d of the flood", first + (int)k);
    ASSERT_EQ(lines[k], want) << k;
  }
}

TEST_F(EventLogCap, ALogMovedByAnotherWriterIsNotMovedAgain) {
  for (int i = 0; Size(Event_LogPath()) < kCap; i++) Event_Write("logtest", "before %d", i);
  // Another process found it full first and moved it; its lines are kept.
  std::filesystem::rename(Event_LogPath(), Event_OldLogPath());
  const int64_t moved = Size(Event_OldLogPath());
  Event_Write("logtest", "after the move");
  EXPECT_EQ(Size(Event_OldLogPath()), moved);
  const std::vector<std::string> lines = Event_ReadLines("logtest");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "before 0");
  EXPECT_EQ(lines.back(), "after the move");
  EXPECT_LE(Size(Event_LogPath()), kLineMax);
}

}  // namespace
