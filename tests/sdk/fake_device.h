// A device object over a scripted recorder: the login's socket pair, the
// recorder's end as a FakePeer, and the VIEW_INFO of a recorder with the
// given number of video inputs already taken.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "sdk/vemo_device.h"
#include "tests/sdk/fake_recorder.h"

constexpr int32_t kFakeSlot = 1;
constexpr int32_t kFakeAccess = 0x1234;

struct FakeDevice {
  FakePeer peer;
  std::unique_ptr<VemoPro16> dev;
  // port: the command port the login used (the download connects to port - 1).
  explicit FakeDevice(uint8_t inputs, uint16_t port = 40003) {
    auto [lib, far] = CommandSocketPair();
    peer.Attach(far);
    DvrLoginResult r;
    r.fd = lib;
    r.IDCode = kFakeSlot;
    r.AccessCode = kFakeAccess;
    r.Addr = htonl(0x7F000001);
    dev.reset(new VemoPro16(r, port));
    uint8_t standard = 0;
    EXPECT_EQ(dev->GetVideoStandard(&standard), 0) << "nothing known before VIEW_INFO";
    EXPECT_TRUE(SendViewInfo(peer, FakeViewInfo(inputs), kFakeSlot));
    EXPECT_EQ(dev->WaitDeviceInfo(), 1);
  }
};
