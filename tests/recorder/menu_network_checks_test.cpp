// The checks of typed network addresses and ports and the disk tab's
// capacity text, as tables of texts and what they give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recorder/menus/osd_network.h"
#include "recorder/menus/osd_system.h"

namespace {

uint32_t Ip(int a, int b, int c, int d) { return (uint32_t)a | (uint32_t)b << 8 | (uint32_t)c << 16 | (uint32_t)d << 24; }

TEST(NetworkChecks, AddressTextsGiveTheirAddressAndOnlyOutOfRangeFieldsSetTheFlag) {
  const struct {
    const char *text;
    uint8_t mode;
    uint32_t addr;
    bool flag;
  } cases[] = {
      {"192.168.0  .220", NET_IP_HOST, 0xDC00A8C0u, false},
      {"010.020.030.040", NET_IP_HOST, Ip(10, 20, 30, 40), false},
      {"255.255.255.0  ", NET_IP_MASK, 0x00FFFFFFu, false},
      {"000.000.000.000", NET_IP_MASK, 0, false},
      {"000.1  .2  .3  ", NET_IP_HOST, Ip(223, 1, 2, 3), true},
      {"224.1  .2  .3  ", NET_IP_HOST, Ip(223, 1, 2, 3), true},
      {"224.1  .2  .3  ", NET_IP_MASK, Ip(224, 1, 2, 3), false},
      {"10 .300.2  .3  ", NET_IP_HOST, Ip(10, 255, 2, 3), true},
      // Characters past the text's end read as empty; a minus sign is out of range.
      {"10 .1", NET_IP_HOST, Ip(10, 1, 0, 0), false},
      {"", NET_IP_MASK, 0, false},
      {"10 .-1 .2  .3  ", NET_IP_HOST, Ip(10, 0, 2, 3), true},
      {"1x .1  .2  .3  ", NET_IP_HOST, Ip(0, 1, 2, 3), true},
  };
  for (const auto &c : cases) {
    netInputErrFlag = 0;
    EXPECT_EQ(OSD_GetIpValue(c.text, c.mode), c.addr) << "'" << c.text << "'";
    EXPECT_EQ(netInputErrFlag != 0, c.flag) << "'" << c.text << "'";
  }
  netInputErrFlag = 0;
  (void)OSD_GetIpValue(nullptr, NET_IP_HOST);  // nothing typed: no address, the flag for the first field
  EXPECT_EQ(netInputErrFlag, 1);
}

TEST(NetworkChecks, AddressesAreShownInTheFifteenCharacterForm) {
  char out[MENU_TEXT_SIZE];
  OSD_FormatIpText(0xDC00A8C0u, out);
  EXPECT_STREQ(out, "192.168.0  .220");
  OSD_FormatIpText(0x00FFFFFFu, out);
  EXPECT_STREQ(out, "255.255.255.0  ");
  netInputErrFlag = 0;
  EXPECT_EQ(OSD_GetIpValue(out, NET_IP_MASK), 0x00FFFFFFu) << "read back as shown";
}

TEST(NetworkChecks, PortChecksFlagOutOfRangePortsAndReturnThemUnchanged) {
  MENU_ITEM item{};
  const struct {
    const char *text;
    bool above1024, above0;
  } cases[] = {{"1023", true, false}, {"1024", false, false}, {"65535", false, false},
               {"65536", true, true}, {"0", true, true},      {"1", true, false}};
  for (const auto &c : cases) {
    std::snprintf(item.menu_value, sizeof item.menu_value, "%s", c.text);
    netInputErrFlag = 0;
    EXPECT_EQ(OSD_GetPortAbove1024(&item), std::atoi(c.text));
    EXPECT_EQ(netInputErrFlag != 0, c.above1024) << c.text;
    netInputErrFlag = 0;
    (void)OSD_GetPortAbove0(&item);
    EXPECT_EQ(netInputErrFlag != 0, c.above0) << c.text;
  }
}

// The capacity, and what recordings can still take: the free space above
// the 4096 MB a disk keeps before it counts as full, in tenths of a GB
// rounded down (never more than there is).
TEST(SystemDiskText, CapacityFormsByStatusAndWhatCanStillBeRecordedWithoutWrapping) {
  const struct {
    uint32_t status, total, used;
    const char *text;
  } cases[] = {
      {DS_NODISK, 0, 0, "N/A"},
      {DS_ERROR, 0, 0, "ERROR"},
      {DS_UNFORMAT, 0, 0, "UNFORMATTED"},
      {DS_LOWSPACE, 16384, 100, "16GB         (0.0GB)"},
      {DS_ENOUGH, 16384, 16384 - 8192, "16GB         (4.0GB)"},
      {DS_ENOUGH, 16384, 16384 - 5000, "16GB         (0.8GB)"},
      {DS_ENOUGH, 16384, 16384 - 4000, "16GB         (0.0GB)"},
      {DS_ENOUGH, 16384, 20000, "16GB         (0.0GB)"},  // used above total
  };
  for (const auto &c : cases) {
    DiskState d{};
    d.Status = c.status;
    d.TotalSize = c.total;
    d.UsedSize = c.used;
    char out[MENU_TEXT_SIZE];
    OSD_SysDiskText(d, out);
    EXPECT_STREQ(out, c.text) << c.status << " " << c.total << " " << c.used;
  }
}

}  // namespace
