// Repeated console lines: of a limit's minute the first few lines go out as
// they stand and the others are counted with their addresses; the minute
// ends in one summary line with the count, the addresses and how many were
// printed; the next minute prints afresh. Judged on the captured output,
// with the limits' clock moved instead of waited for.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <string>

#include "common/print_limit.h"
#include "tests/support/test_support.h"

namespace {

std::atomic<int64_t> g_now_ms{1000000};
int64_t TestNow() { return g_now_ms.load(); }

uint32_t Ip(const char *text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

class PrintLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrintLimit_SetClock(TestNow);
    PrintLimit_Reset();
  }
  void TearDown() override {
    PrintLimit_Reset();
    PrintLimit_SetClock(nullptr);
  }
  void Move(int64_t ms) { g_now_ms.fetch_add(ms); }
};

PrintLimit g_closed{"connections closed"};
PrintLimit g_local{"local retries"};
PrintLimit g_fail{"requests refused"};

TEST_F(PrintLimitTest, AMinutesFirstLinesGoOutThenOneSummaryWithCountAndAddresses) {
  const char *from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.2", "10.1.2.3"};
  struct Case {
    int lines;            // lines of the minute
    int addresses;        // distinct addresses among them (first `addresses` of from[])
    const char *summary;  // expected once the minute is over; nullptr none
  } cases[] = {
      {1, 1, nullptr},
      {PRINT_LIMIT_BURST, 2, nullptr},  // every line printed: nothing to tell
      {PRINT_LIMIT_BURST + 1, 1, "6 connections closed from 1 address in 60 s (5 printed)\n"},
      {1000, 3, "1000 connections closed from 3 addresses in 60 s (5 printed)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    PrintLimit_Reset();
    testing::internal::CaptureStdout();
    int printed = 0;
    for (int i = 0; i < c.lines; i++) {
      const int k = i % (c.addresses == 3 ? 4 : c.addresses);
      printed += PrintLimit_Printf(&g_closed, Ip(from[k]), "connection %d closed\n", i);
    }
    Move(PRINT_LIMIT_WINDOW_MS - 1);
    PrintLimit_Flush();  // the minute is not over yet
    const std::string during = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, std::min(c.lines, PRINT_LIMIT_BURST));
    EXPECT_EQ(CountOf(during, " closed\n"), (size_t)printed) << during;
    EXPECT_NE(during.find("connection 0 closed\n"), std::string::npos);
    EXPECT_EQ(CountOf(during, "connections closed"), 0u) << during;

    testing::internal::CaptureStdout();
    Move(1);
    PrintLimit_Flush();
    const std::string after = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after, c.summary ? c.summary : "");
  }
}

TEST_F(PrintLimitTest, EachMinuteOfAFloodPrintsItsFirstLinesAndItsCount) {
  testing::internal::CaptureStdout();
  for (int minute = 0; minute < 3; minute++) {
    for (int i = 0; i < 50; i++) (void)PrintLimit_Printf(&g_closed, Ip("127.0.0.9"), "closed %d.%d\n", minute, i);
    Move(PRINT_LIMIT_WINDOW_MS);
  }
  // The line after the third minute tells that minute first, then goes out.
  (void)PrintLimit_Printf(&g_closed, Ip("127.0.0.9"), "closed 3.0\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(out, "50 connections closed from 1 address in 60 s (5 printed)\n"), 3u) << out;
  for (int minute = 0; minute < 3; minute++) {
    EXPECT_NE(out.find("closed " + std::to_string(minute) + ".4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("closed " + std::to_string(minute) + ".5\n"), std::string::npos) << out;
  }
  EXPECT_LT(out.find("50 connections closed", out.find("closed 2.4\n")), out.find("closed 3.0\n"));
  uint64_t lines = 0, bytes = 0;
  PrintLimit_LeftOut(&lines, &bytes);
  EXPECT_EQ(lines, 3u * 45);
  // "closed m.i\n": 11 bytes for i below 10, 12 above.
  EXPECT_EQ(bytes, 3u * (5 * 11 + 40 * 12));
}

TEST_F(PrintLimitTest, LimitsCountApartAndLocalLinesTellNoAddresses) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 7; i++) (void)PrintLimit_Printf(&g_local, 0, "retry %d\n", i);
  Move(PRINT_LIMIT_WINDOW_MS / 2);
  for (int i = 0; i < 9; i++) (void)PrintLimit_Printf(&g_closed, Ip("127.0.0.5"), "closed %d\n", i);
  Move(PRINT_LIMIT_WINDOW_MS / 2);
  PrintLimit_Flush();  // only the first limit's minute is over
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("7 local retries in 60 s (5 printed)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("connections closed"), std::string::npos) << out;
  EXPECT_EQ(CountOf(out, "closed "), 5u) << out;

  // The program stops: what still counts is told, over the time it counted.
  testing::internal::CaptureStdout();
  PrintLimit_FlushAll(nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "9 connections closed from 1 address in 30 s (5 printed)\n");
  // And the program's total: "retry 5\n" and on (8 bytes), "closed 5\n" and on (9).
  testing::internal::CaptureStdout();
  PrintLimit_FlushAll("testprog");
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "testprog: 6 repeated lines (52 bytes) left out since the start\n");
}

TEST_F(PrintLimitTest, AddressesPastTheBoundAreToldAsMoreThanIt) {
  testing::internal::CaptureStdout();
  const int n = PRINT_LIMIT_ADDRESSES + 50;
  for (int i = 0; i < n; i++) (void)PrintLimit_Printf(&g_closed, htonl(0x7F000100u + (uint32_t)i), "c\n");
  Move(PRINT_LIMIT_WINDOW_MS);
  PrintLimit_Flush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(std::to_string(n) + " connections closed from more than " + std::to_string(PRINT_LIMIT_ADDRESSES) +
                     " addresses in 60 s"),
            std::string::npos)
      << out;
}

TEST_F(PrintLimitTest, FailureLinesKeepTheirFunctionAndLineAndTheirStream) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 8; i++) (void)V_FAIL_LIMITED(&g_fail, 0, "request %d: refused\n", i);
  Move(PRINT_LIMIT_WINDOW_MS);
  PrintLimit_Flush();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("TestBody:"), std::string::npos) << err;
  EXPECT_NE(err.find(":request 4: refused\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("request 5"), std::string::npos) << err;
  EXPECT_NE(err.find("8 requests refused in 60 s (5 printed)\n"), std::string::npos) << err;
}

}  // namespace
