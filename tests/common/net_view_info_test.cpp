// VIEW_INFO reply built from a configuration and a status snapshot: fields at
// their wire offsets, channels beyond the video input count zero, texts
// re-padded, and the channel bound a client takes from it.
#include "common/net_view_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/dvrsetup.h"
#include "common/net_msg_codec.h"
#include "common/sys_status_info.h"

namespace {

struct Source {
  Source() : setup(new DVRSETUP{}), status(new SYS_STATUS_INFO{}) {
    // The sixteen bytes hold a name, its NUL and leftover text behind it. The builder must not let
    // that leftover reach the wire.
    std::memcpy(setup->System.DeviceName, "Shop\0garbage!!!!", 16);
    // All sixteen channels are filled although the status below reports eight inputs, so zeros in
    // the upper half of a reply can come from the builder alone.
    for (int c = 0; c < 16; c++) {
      std::snprintf(setup->Camera[c].PTZName, sizeof setup->Camera[c].PTZName, "CAM%02d", c + 1);
      setup->Camera[c].PTZProtocol = (uint32_t)c % 12;
      setup->Record.RecBasic[c].Resolution = (uint8_t)(c % 3);
      setup->Record.RecBasic[c].AudioChannel = c < 4 ? (uint8_t)(c + 1) : 0;
      setup->Net.EncResolution[c] = 1;
    }
    status->VideoStandard = 1;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(status->MacAddr, mac, 6);
    status->Dev.ResolutionType = 7;
    status->Dev.RecordFrameTotal = 400;
    status->Dev.NetFrameTotal = 100;
    status->Dev.VideoInNum = 8;
    status->Dev.AudioInNum = 4;
    status->Dev.SensorInNum = 16;
    status->Dev.SensorOutNum = 4;
    status->Dev.HddNum = 2;
    status->Dev.SpotNum = 1;
    status->Dev.DevType = 21;
    std::memcpy(status->Dev.DevModel, "6390", 5);
    status->Dev.LanguageBits = 0x3F;
  }
  std::unique_ptr<DVRSETUP> setup;
  std::unique_ptr<SYS_STATUS_INFO> status;
};

// Copying avoids an unaligned or wrongly typed read through a cast pointer. The value is taken in
// the machine's own byte order.
uint32_t U32At(const uint8_t *b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}

TEST(NetViewInfo, FieldsLandAtTheirWireOffsets) {
  Source s;
  NET_VIEW_INFO_MSG v;
  ASSERT_EQ(NetViewInfo_Build(*s.setup, *s.status, 3, &v), 440u);
  const auto *b = reinterpret_cast<const uint8_t *>(&v);
  EXPECT_EQ(0, std::memcmp(b, "ZAMP", 4));
  EXPECT_EQ(U32At(b, 4), 440u);
  EXPECT_EQ(U32At(b, 8), 3u);
  EXPECT_EQ(U32At(b, 12), 14u);
  EXPECT_EQ(0, std::memcmp(b + 16, "Shop\0\0\0\0\0\0\0\0\0\0\0\0", 16));  // nothing behind the NUL
  // Titles take 16 bytes each from offset 32, so channel index 7 starts at 144. Sixteen of them
  // end at 288, where the 4-byte protocol numbers begin.
  EXPECT_STREQ(reinterpret_cast<const char *>(b + 32 + 16 * 7), "CAM08");
  EXPECT_EQ(U32At(b, 288 + 4 * 5), 5u);
  // The one-byte arrays follow each other 16 apart: recording resolution at 352, network
  // resolution at 368, audio channel at 384. Index 2 was set to 2 % 3 = 2.
  EXPECT_EQ(b[352 + 2], 2);
  EXPECT_EQ(b[368 + 7], 1);
  EXPECT_EQ(b[384 + 0], 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(b + 400), "6390");
  EXPECT_EQ(U32At(b, 408), 7u);
  // Low byte first: 400 is 0x0190, so 0x90 stands at 412 and 0x01 at 413.
  EXPECT_EQ(b[412] | b[413] << 8, 400);
  EXPECT_EQ(b[414] | b[415] << 8, 100);
  // Video standard, video, audio and sensor inputs, sensor outputs, disks, spot outputs and device
  // type take one byte each, then comes the MAC address. These 14 bytes end at 430; the language
  // bits start at 432.
  const uint8_t tail[] = {1, 8, 4, 16, 4, 2, 1, 21, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(0, std::memcmp(b + 416, tail, sizeof tail));
  EXPECT_EQ(U32At(b, 432), 0x3Fu);
  EXPECT_EQ(0, std::memcmp(b + 436, "zamp", 4));
}

TEST(NetViewInfo, ChannelsBeyondTheInputCountAreZero) {
  Source s;
  NET_VIEW_INFO_MSG v;
  ASSERT_EQ(NetViewInfo_Build(*s.setup, *s.status, 0, &v), 440u);
  for (int c = 8; c < 16; c++) {
    EXPECT_EQ(v.ChannelTitle[c][0], 0) << c;
    EXPECT_EQ(v.PtzProtocol[c], 0u) << c;
    EXPECT_EQ(v.RecResolution[c], 0) << c;
    EXPECT_EQ(v.NetResolution[c], 0) << c;
  }
  EXPECT_EQ(NetViewInfo_ChannelCount(v), 8u);
}

TEST(NetViewInfo, ClientBoundNeverExceedsTheRecord) {
  Source s;
  // The count is sent as it stands, 200, so a client must not use the field as a loop bound over
  // its 16-entry arrays. NetViewInfo_ChannelCount cuts it to 16.
  s.status->Dev.VideoInNum = 200;  // a hostile or broken recorder
  NET_VIEW_INFO_MSG v;
  ASSERT_EQ(NetViewInfo_Build(*s.setup, *s.status, 0, &v), 440u);
  EXPECT_EQ(v.VideoInNum, 200);
  EXPECT_EQ(NetViewInfo_ChannelCount(v), 16u);
  // The reply goes through the client's decoder whole.
  NetMsg msg;
  // Checking the built bytes as a client would ties builder and decoder together: a size or type
  // that one of them changed alone would fail here.
  ASSERT_EQ(NetMsg_Check(NET_DIR_TO_CLIENT, reinterpret_cast<const uint8_t *>(&v), 440, &msg),
            NET_DECODE_MSG);
  NET_VIEW_INFO_MSG back;
  ASSERT_EQ(NetMsg_Get(msg, &back), 1);
  EXPECT_EQ(0, std::memcmp(&back, &v, sizeof v));
}

}  // namespace
