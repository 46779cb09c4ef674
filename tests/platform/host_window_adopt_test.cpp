// Host windows adopted under a handle of another window system, and the
// wake-ups of a picture reader: a present wakes a waiter at once, the
// per-window count tells which window changed, the picture reads back as
// BGRA rows, a signal without a picture wakes the waiter too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/host_window.h"
#include "platform/win32/host_window_c.h"

namespace {

HWND Handle(uintptr_t value) { return reinterpret_cast<HWND>(value); }

TEST(HostWindowAdopt, AnAdoptedHandleIsAWindowUntilDestroyedAndNamesOneWindow) {
  HWND pane = Handle(0x20046);
  ASSERT_EQ(HostWin_Adopt(pane, 40, 30), pane);
  EXPECT_EQ(HostWin_Adopt(pane, 40, 30), nullptr);  // taken
  EXPECT_EQ(HostWin_Adopt(Handle(0x20048), 0, 30), nullptr);
  EXPECT_EQ(HostWin_Adopt(nullptr, 40, 30), nullptr);
  int w = 0, h = 0;
  ASSERT_EQ(HostWin_Size(pane, &w, &h), 1);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  ASSERT_EQ(HostWin_Resize(pane, 64, 48), 1);
  ASSERT_EQ(HostWin_Size(pane, &w, &h), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(HostWin_Resize(pane, 5000, 48), 0);
  HostWin_Destroy(pane);
  EXPECT_EQ(HostWin_Size(pane, &w, &h), 0);
  EXPECT_EQ(HostWin_Version(pane), 0u);
  EXPECT_EQ(HostWin_Adopt(pane, 8, 8), pane);  // free again
  HostWin_Destroy(pane);
}

// A window laid out anew keeps its picture, scaled to the new size (a pane
// of the viewing control shows it until the next picture); a plain resize
// clears it. Both count as a change and wake a reader.
TEST(HostWindowAdopt, AResizeThatKeepsThePictureScalesItAndAPlainOneClearsIt) {
  HWND pane = Handle(0x20050);
  ASSERT_EQ(HostWin_Adopt(pane, 2, 2), pane);
  // Left column red, right column blue.
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255};
  ASSERT_EQ(HostWindow_Present(pane, RECT{0, 0, 2, 2}, rgb, 2, 2, 6), TRUE);
  const unsigned long long before = HostWin_Version(pane);
  ASSERT_EQ(HostWin_ResizeKeep(pane, 4, 3), 1);
  EXPECT_GT(HostWin_Version(pane), before);
  std::vector<uint8_t> bgra(4 * 3 * 4);
  int w = 0, h = 0;
  ASSERT_EQ(HostWin_ReadBgra(pane, bgra.data(), bgra.size(), &w, &h, nullptr), 1);
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      const uint8_t *px = &bgra[((size_t)y * 4 + x) * 4];
      EXPECT_EQ(px[2], x < 2 ? 255 : 0) << x << "," << y;  // red
      EXPECT_EQ(px[0], x < 2 ? 0 : 255) << x << "," << y;  // blue
    }
  EXPECT_EQ(HostWin_ResizeKeep(pane, 4097, 3), 0);
  ASSERT_EQ(HostWin_Resize(pane, 4, 3), 1);
  ASSERT_EQ(HostWin_ReadBgra(pane, bgra.data(), bgra.size(), &w, &h, nullptr), 1);
  EXPECT_EQ(bgra, std::vector<uint8_t>(4 * 3 * 4, 0));
  HostWin_Destroy(pane);
}

TEST(HostWindowAdopt, APresentWakesTheWaiterAndReadsBackAsBgraRows) {
  HWND a = Handle(0x30010), b = Handle(0x30012);
  ASSERT_EQ(HostWin_Adopt(a, 4, 2), a);
  ASSERT_EQ(HostWin_Adopt(b, 4, 2), b);
  const unsigned long long seen = HostWin_Wait(0, 0);
  const unsigned long long va = HostWin_Version(a), vb = HostWin_Version(b);
  std::atomic<unsigned long long> woke{0};
  // A wait of ten minutes: only the present ends it.
  std::thread waiter([&] { woke = HostWin_Wait(seen, 600000); });
  std::vector<uint8_t> rgb(4 * 2 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 10;       // red
    rgb[i + 1] = 20;   // green
    rgb[i + 2] = 30;   // blue
  }
  ASSERT_EQ(HostWindow_Present(b, RECT{0, 0, 4, 2}, rgb.data(), 4, 2, 12), TRUE);
  waiter.join();
  EXPECT_NE(woke.load(), seen);
  EXPECT_EQ(HostWin_Version(a), va);
  EXPECT_GT(HostWin_Version(b), vb);
  std::vector<uint8_t> bgra(4 * 2 * 4, 0xEE);
  int w = 0, h = 0;
  unsigned long long version = 0;
  EXPECT_EQ(HostWin_ReadBgra(b, bgra.data(), bgra.size() - 1, &w, &h, &version), 0);  // too small
  ASSERT_EQ(HostWin_ReadBgra(b, bgra.data(), bgra.size(), &w, &h, &version), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(version, HostWin_Version(b));
  for (size_t i = 0; i < bgra.size(); i += 4) {
    EXPECT_EQ(bgra[i], 30);
    EXPECT_EQ(bgra[i + 1], 20);
    EXPECT_EQ(bgra[i + 2], 10);
  }
  HostWin_Destroy(a);
  HostWin_Destroy(b);
}

TEST(HostWindowAdopt, ASignalWakesTheWaiterAndATimeoutReturnsTheSameCount) {
  const unsigned long long seen = HostWin_Wait(0, 0);
  EXPECT_EQ(HostWin_Wait(seen, 20), seen);
  std::atomic<unsigned long long> woke{0};
  std::thread waiter([&] { woke = HostWin_Wait(seen, 10000); });
  HostWin_Signal();
  waiter.join();
  EXPECT_NE(woke.load(), seen);
}

}  // namespace
