// The board's flash through the device-I/O layer as the recorder reaches
// it: geometry from board.conf, erase and bit-clearing writes on the
// character devices, whole-byte writes on the block devices, NAND spare
// areas and bad blocks, injected faults, and the console's view.
#include "platform/flash.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

// The tests reach the flash in two ways: through Dev_ calls on a descriptor, as the recorder does,
// and through Flash_ calls that take the device number, 0 for mtd0 and 1 for mtd1. Comparing the
// two shows what a device call really left in the flash.
class FlashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  // Replaces the whole settings file. The temporary stream is closed at the end of the statement,
  // so the text is in the file before the next call.
  void Board(const std::string &text) { std::ofstream(root.Path("/board/board.conf")) << text; }
  int Open(const char *path) {
    int fd = Dev_Open(path, O_RDWR);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
  }
  static MtdInfoUser Info(int fd) {
    MtdInfoUser i{};
    EXPECT_EQ(Dev_Ioctl(fd, MEMGETINFO, &i), 0);
    return i;
  }
  // Reads by device number and not through a descriptor, so no descriptor's file position moves.
  static std::vector<uint8_t> Bytes(int dev, uint32_t off, uint32_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_EQ(Flash_Read(dev, off, b.data(), n), 1);
    return b;
  }
  TempRoot root;
};

TEST_F(FlashTest, GeometryFollowsTheBoardSettings) {
  struct Case {
    const char *conf;
    uint8_t type;
    uint32_t erase, page, oob;
    uint32_t useecc, free_pos, free_len;
  };
  // The spare size selects the rest of the NAND geometry: 64 bytes go with 2048-byte pages and 64
  // pages to an erase block, 16 with 512 and 32, 8 with 256 and 16. The last three numbers of the
  // NOR row are not compared, since that device refuses the request.
  const Case cases[] = {
      {"", MTD_NANDFLASH, 0x20000, 2048, 64, MTD_NANDECC_AUTOPLACE, 2, 38},
      {"flash_nand_oob=16\n", MTD_NANDFLASH, 0x4000, 512, 16, MTD_NANDECC_AUTOPLACE, 8, 8},
      {"flash_nand_oob=8\nflash_nand_autoplace=0\n", MTD_NANDFLASH, 0x1000, 256, 8, 1, 3, 2},
      {"flash1_type=nor\n", MTD_NORFLASH, 0x10000, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conf);
    // Every row gets its own root, and its settings are written before the device is opened, so
    // nothing carries over from the row before.
    TempRoot r;
    ASSERT_EQ(Root_InitAt(r.dir), 1);
    std::ofstream(r.Path("/board/board.conf")) << c.conf;
    int fd = Dev_Open("/dev/mtd1", O_RDWR);
    ASSERT_GE(fd, 0);
    MtdInfoUser i = Info(fd);
    EXPECT_EQ(i.type, c.type);
    EXPECT_EQ(i.size, FLASH_DEVICE_SIZE);
    EXPECT_EQ(i.erasesize, c.erase);
    EXPECT_EQ(i.writesize, c.page);
    EXPECT_EQ(i.oobsize, c.oob);
    NandOobInfo sel{};
    int64_t at = 0;
    if (c.type == MTD_NANDFLASH) {
      ASSERT_EQ(Dev_Ioctl(fd, MEMGETOOBSEL, &sel), 0);
      EXPECT_EQ(sel.useecc, c.useecc);
      EXPECT_EQ(sel.oobfree[0][0], c.free_pos);
      EXPECT_EQ(sel.oobfree[0][1], c.free_len);
      EXPECT_EQ(Dev_Ioctl(fd, MEMGETBADBLOCK, &at), 0);
    } else {
      EXPECT_EQ(Dev_Ioctl(fd, MEMGETOOBSEL, &sel), -1);
      EXPECT_EQ(Dev_Ioctl(fd, MEMGETBADBLOCK, &at), -1);
      EXPECT_EQ(errno, EOPNOTSUPP);
    }
    Dev_Close(fd);
  }
  // The last row's temporary root is out of scope by now, so the platform is pointed back at the
  // fixture's.
  ASSERT_EQ(Root_InitAt(root.dir), 1);
}

TEST_F(FlashTest, CharacterWritesClearBitsOnlyAndEraseSetsThemAgain) {
  int fd = Open("/dev/mtd0");
  MtdInfoUser i = Info(fd);
  ASSERT_EQ(i.type, MTD_NORFLASH);
  EXPECT_EQ(Bytes(0, 0x10000, 4), std::vector<uint8_t>(4, 0xFF)) << "a new flash reads erased";
  const uint8_t first[4] = {0xF0, 0x0F, 0xAA, 0x55}, second[4] = {0x3C, 0xFF, 0x0F, 0xF0};
  ASSERT_EQ(Dev_Lseek(fd, 0x10000, SEEK_SET), 0x10000);
  ASSERT_EQ(Dev_Write(fd, first, 4), 4);
  // The first write moved the position on by four, so it is set back to hit the same bytes again.
  ASSERT_EQ(Dev_Lseek(fd, 0x10000, SEEK_SET), 0x10000);
  ASSERT_EQ(Dev_Write(fd, second, 4), 4);
  // Each byte is the AND of both writes: 0xF0 & 0x3C = 0x30, 0x0F & 0xFF = 0x0F, 0xAA & 0x0F =
  // 0x0A, 0x55 & 0xF0 = 0x50.
  EXPECT_EQ(Bytes(0, 0x10000, 4), (std::vector<uint8_t>{0x30, 0x0F, 0x0A, 0x50}));

  // The start is 0x10 past a multiple of the 0x10000 erase size, which is refused.
  EraseInfoUser bad_align{0x10010, 0x10000};
  EXPECT_EQ(Dev_Ioctl(fd, MEMERASE, &bad_align), -1);
  EXPECT_EQ(errno, EINVAL);
  EraseInfoUser e{0x10000, 0x10000};
  ASSERT_EQ(Dev_Ioctl(fd, MEMERASE, &e), 0);
  EXPECT_EQ(Bytes(0, 0x10000, 4), std::vector<uint8_t>(4, 0xFF));
  uint8_t back[4];
  ASSERT_EQ(Dev_Lseek(fd, 0x10000, SEEK_SET), 0x10000);
  EXPECT_EQ(Dev_Read(fd, back, 4), 4);
  EXPECT_EQ(back[0], 0xFF);
  Dev_Close(fd);
  // The refused request is not counted, and the end of the recorded range is exclusive.
  EXPECT_EQ(Flash_GetActivity(0).erases, 1u);
  EXPECT_EQ(Flash_GetActivity(0).erased, "0x10000-0x20000");
}

TEST_F(FlashTest, BlockDeviceWritesWholeBytesAndLeavesNandSpareAreasErased) {
  int mtd = Open("/dev/mtd1");
  const uint8_t marker[8] = {0x85, 0x19, 0x03, 0x20, 0x08, 0, 0, 0};
  // The start address is the page address plus the offset inside its spare area, so the marker
  // lands at byte 2.
  MtdOobBuf ob{0x20000 + 2, 8, const_cast<uint8_t *>(marker)};
  ASSERT_EQ(Dev_Ioctl(mtd, MEMWRITEOOB, &ob), 0);
  uint8_t oob[64];
  ASSERT_EQ(Flash_ReadOob(1, 0x20000, oob, 64), 1);
  EXPECT_EQ(std::memcmp(oob + 2, marker, 8), 0);
  // Offset 60 plus 8 bytes would end at 68, past the 64-byte spare area.
  MtdOobBuf too_long{0x20000 + 60, 8, const_cast<uint8_t *>(marker)};
  EXPECT_EQ(Dev_Ioctl(mtd, MEMWRITEOOB, &too_long), -1);
  EXPECT_EQ(errno, EINVAL);

  int blk = Open("/dev/mtdblock1");
  std::vector<uint8_t> data(3000);
  for (size_t k = 0; k < data.size(); k++) data[k] = (uint8_t)(k * 7);
  // The write straddles an erase block boundary: 1000 bytes fall into the block before 0x20000 and
  // 2000 into the block at it. The range is 0x1fc18 to 0x207d0, as the activity record shows
  // below.
  ASSERT_EQ(Dev_Lseek(blk, 0x20000 - 1000, SEEK_SET), 0x20000 - 1000);
  ASSERT_EQ(Dev_Write(blk, data.data(), data.size()), (ssize_t)data.size());
  EXPECT_EQ(Bytes(1, 0x20000 - 1000, 3000), data) << "bytes replace, not AND";
  ASSERT_EQ(Flash_ReadOob(1, 0x20000, oob, 64), 1);
  // This byte held the marker's 0x85. Writing only 2000 bytes of the block is enough to lose it,
  // so spare data does not survive a write through the block device.
  EXPECT_EQ(oob[2], 0xFF) << "the rewritten block's spare area is erased";
  EXPECT_EQ(Dev_Ioctl(blk, MEMGETINFO, oob), -1) << "no MTD requests on the block device";
  Dev_Close(blk);
  Dev_Close(mtd);
  EXPECT_EQ(Flash_GetActivity(1).written, "0x1fc18-0x207d0");
  bool logged = false;
  for (const auto &l : Event_ReadLines("flash")) logged |= l.find("mtdblock1 wrote 0x1fc18-0x207d0") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(FlashTest, BadBlocksAndFaultsFailTheOperationsTheyHit) {
  std::string why;
  ASSERT_EQ(Flash_MarkBad(1, 3, &why), 1) << why;
  EXPECT_EQ(Flash_MarkBad(0, 3, &why), 0) << "NOR has no bad blocks";
  int mtd = Open("/dev/mtd1");
  // Any offset inside the block will do for the query; this one is 100 bytes into block 3.
  int64_t at = 3 * 0x20000 + 100;
  EXPECT_EQ(Dev_Ioctl(mtd, MEMGETBADBLOCK, &at), 1);
  EraseInfoUser e{3 * 0x20000, 0x20000};
  EXPECT_EQ(Dev_Ioctl(mtd, MEMERASE, &e), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Dev_Ioctl(mtd, MEMGETBADBLOCK, &at), 1) << "an erase does not clear the mark";
  int blk = Open("/dev/mtdblock1");
  uint8_t b[32] = {};
  ASSERT_EQ(Dev_Lseek(blk, 3 * 0x20000, SEEK_SET), 3 * 0x20000);
  EXPECT_EQ(Dev_Write(blk, b, sizeof b), -1);

  ASSERT_EQ(Flash_AddFault(1, FLASH_FAULT_ERASE, 0x40000, 1), 1);
  // The last argument is how many times the fault acts.
  ASSERT_EQ(Flash_AddFault(1, FLASH_FAULT_FLIP, 0x80010, 2), 1);
  EraseInfoUser e2{0x40000, 0x20000};
  EXPECT_EQ(Dev_Ioctl(mtd, MEMERASE, &e2), -1);
  EXPECT_EQ(Dev_Ioctl(mtd, MEMERASE, &e2), 0) << "the fault acted once";
  // Offset 0x80010 lies 16 bytes into the 32 zero bytes written. The first two writes leave its
  // lowest bit set, the third finds the fault spent. All three report success, so the damage shows
  // only when the data is read back.
  for (int attempt = 0; attempt < 3; attempt++) {
    ASSERT_EQ(Dev_Lseek(blk, 0x80000, SEEK_SET), 0x80000);
    ASSERT_EQ(Dev_Write(blk, b, sizeof b), (ssize_t)sizeof b);
    EXPECT_EQ(Bytes(1, 0x80010, 1)[0], attempt < 2 ? 0x01 : 0x00) << attempt;
  }
  Dev_Close(blk);
  Dev_Close(mtd);

  Flash_RegisterConsole();
  std::string out;
  ASSERT_EQ(Console_Execute("flash", out), 1);
  // "bad=" lists block numbers, not how many there are: one block is marked, and it is number 3.
  // "oobfree=2+38" is position plus length.
  EXPECT_NE(out.find("mtd1 nand size=0x1000000 erase=0x20000 page=2048 oob=64 autoplace=1 oobfree=2+38 bad=3"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("erased: 0x40000-0x60000"), std::string::npos) << out;
  // A spent fault stays in the list with a count of zero.
  EXPECT_NE(out.find("fault mtd1 flip 0x80010 count=0"), std::string::npos) << out;
  ASSERT_EQ(Console_Execute("flash read mtd1 0x80010 2", out), 1);
  EXPECT_EQ(out, "00080010: 00 00\n");
  EXPECT_EQ(Console_Execute("flash fault mtd1 melt 0", out), 0);
  ASSERT_EQ(Console_Execute("flash clear", out), 1);
  EXPECT_EQ(Flash_GetActivity(1).erases, 0u);
}

TEST_F(FlashTest, AbsentFlashCannotBeOpened) {
  Board("absent=mtd\n");
  for (const char *p : {"/dev/mtd0", "/dev/mtd1", "/dev/mtdblock0", "/dev/mtdblock1"}) {
    EXPECT_EQ(Dev_Open(p, O_RDWR), -1) << p;
    EXPECT_EQ(errno, ENOENT);
  }
  Board("");
}

}  // namespace
