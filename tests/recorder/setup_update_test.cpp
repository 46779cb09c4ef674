// Firmware update from USB sticks into the board's flash and /home: images
// land in their regions and nowhere else, the environment block carries
// zlib's CRC-32, the root file system gets its clean markers on NOR and
// NAND, and every refusal (oversize, empty, erase or marker failure, a
// chunk that never reads back, a hostile archive) leaves what it must
// untouched and gives the panel its watchdog period back.
#include "recorder/settings/service/setup_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/front_msg.h"
#include "common/msg_queue.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/flash.h"
#include "platform/language.h"
#include "platform/root.h"
#include "platform/language/text_ids.h"
#include "platform/storage.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/state_thread.h"
#include "recorder/core/watchdog.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/settings/service/update_state.h"
#include "tests/support/tar_builder.h"
#include "tests/support/test_support.h"
#include "tools/firmware_images.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
// The tests compare the period with this value after an update, so it has to differ from
// UPDATE_WATCHDOG_VALUE. If the two were equal, a raised period could not be told from one that
// was given back.
constexpr uint8_t kUsualWatchdog = 3;

std::string Pattern(size_t n, uint32_t seed) { return Fw_Pattern(n, seed); }

// Each test runs on a temporary root of its own with two empty sticks, /usba and /usbb, and holds
// the read end of the panel's FIFO. Files go in through Put, and results are read back from flash,
// the update record and the FIFO.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.HddNum = 2;
    d.UsbNum = 3;
    gp_state_thread->state_sysmanage.WatchdogValue.store(kUsualWatchdog);
    gp_state_thread->state_main.WatchdogOn.store(0);
    // Without pauses the tests need not sit out the waits of an update. TearDown sets 2000 and
    // 3000 again, because the setting outlives the fixture.
    Setup_SetUpdatePauses(0, 0);
    ASSERT_EQ(Storage_Init(), 1);
    std::string why;
    ASSERT_EQ(Storage_InsertUsb("back1", 64 * kMiB, "", "vfat", why), 1) << why;
    ASSERT_EQ(Storage_InsertUsb("back2", 64 * kMiB, "", "vfat", why), 1) << why;
    // The sticks must be inserted before the scan. That /usbb/ exists afterwards shows that the
    // second stick was found as well as the first.
    ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
    ASSERT_TRUE(fs::exists(root.Path("/usbb/")));
    // The panel's end of its FIFO: the watchdog periods the update sends.
    ASSERT_EQ(Fifo_Make(FRONT_FIFO_PATH), 0);
    // O_NONBLOCK matters twice: the open returns although nobody has the FIFO open for writing
    // yet, and a later read of an empty FIFO returns at once instead of hanging the test.
    panel_fd = open(root.Path(FRONT_FIFO_PATH).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(panel_fd, 0);
  }
  // GoogleTest calls this even when an ASSERT in SetUp failed, so the descriptor may still be -1.
  // Faults are cleared here so that none armed by one test reaches the next.
  void TearDown() override {
    if (panel_fd >= 0) close(panel_fd);
    FileIO_ClearFaults();
    Flash_ClearFaults();
    Setup_SetUpdatePauses(2000, 3000);
  }
  // The stick is the letter 'a' or 'b'. A file of the same name is replaced, and the temporary
  // stream closes at the end of the statement, so the bytes are in the file before an update looks
  // for them.
  void Put(char stick, const std::string &name, const std::string &bytes) {
    std::ofstream(root.Path(std::string("/usb") + stick + "/" + name), std::ios::binary) << bytes;
  }
  // A failed read is recorded as a test failure but does not stop the test, so the caller gets a
  // string of n bytes either way.
  std::string Flash(int dev, uint32_t off, uint32_t n) {
    std::string s(n, '\0');
    EXPECT_EQ(Flash_Read(dev, off, s.data(), n), 1);
    return s;
  }
  // Watchdog values the panel was sent.
  std::vector<int> WatchdogSent() {
    // Reading empties the FIFO, so each call returns only what was sent since the last one.
    // Messages of other types are taken out and dropped.
    std::vector<int> v;
    FRONT_MSG m;
    // The loop ends on anything short of a whole message: 0 when no writer has the FIFO open, -1
    // when one does but nothing is waiting.
    while (read(panel_fd, &m, sizeof m) == (ssize_t)sizeof m) {
      if (m.Type == FRONT_MSG_WATCHDOG) v.push_back(m.Value);
    }
    return v;
  }
  // The list must match exactly: one raise, then one return to the usual period. With two updates
  // since the last drain it would hold four values and fail, so call this after each update.
  void ExpectWatchdogBack() {
    EXPECT_EQ(gp_state_thread->state_sysmanage.WatchdogValue.load(), kUsualWatchdog);
    EXPECT_EQ(WatchdogSent(), (std::vector<int>{UPDATE_WATCHDOG_VALUE, kUsualWatchdog}));
  }
  // A plan refused before the update begins leaves the watchdog alone.
  void ExpectWatchdogUntouched() {
    EXPECT_EQ(gp_state_thread->state_sysmanage.WatchdogValue.load(), kUsualWatchdog);
    EXPECT_EQ(WatchdogSent(), std::vector<int>{});
  }
  static UpdateRecord Record() {
    UpdateRecord r{};
    (void)UpdateState_Read(&r);
    return r;
  }

  TempRoot root;
  int panel_fd = -1;
};

TEST_F(UpdateTest, BootImagesLandInTheirRegionsAndTheEnvironmentBlockCarriesItsCrc) {
  // The sizes cover both ends of a region: slave_boot.img and the composite logo fill theirs to
  // the last byte (0xa0000 + 0x30000 = 0xd0000, where the VGA logo begins), while the master boot
  // loader and the VGA logo leave a rest that must read as erased.
  const std::string master = Fw_BootLoader(300000, 1), slave = Fw_BootLoader(0x80000, 2),
                    cvbs = Fw_Jpeg(0x30000, 3), vga = Fw_Jpeg(5000, 4), env = Fw_EnvironmentOfSize(300);
  Put('a', "master_boot.img", master);
  Put('b', "master_boot.img", Pattern(1000, 99));  // a later stick is not looked at
  Put('b', "slave_boot.img", slave);
  Put('a', "DVR_ENV.bin.6390", env);
  Put('a', "dvr_cvbs_logo.jpg", cvbs);
  Put('a', "dvr_vga_logo.jpg", vga);
  ASSERT_EQ(Setup_UpdateSys(UPDATE_BOOT), 1);

  EXPECT_TRUE(Flash(0, 0, (uint32_t)master.size()) == master);
  EXPECT_TRUE(Flash(0, 0x300000, (uint32_t)slave.size()) == slave);
  EXPECT_TRUE(Flash(0, 0x0a0000, (uint32_t)cvbs.size()) == cvbs);
  EXPECT_TRUE(Flash(0, 0x0d0000, (uint32_t)vga.size()) == vga);
  std::string block = Flash(0, 0x080000, UPDATE_ENV_BLOCK_SIZE);
  // The sum covers everything after its own four bytes, the zero padding included, not just the
  // 300 bytes of the file.
  uint32_t want = (uint32_t)crc32(0, reinterpret_cast<const Bytef *>(block.data() + 4), UPDATE_ENV_BLOCK_SIZE - 4);
  // The bytes are taken out by shifts, lowest first, so the expected order in flash does not
  // depend on the machine running the test.
  const uint8_t le[4] = {(uint8_t)want, (uint8_t)(want >> 8), (uint8_t)(want >> 16), (uint8_t)(want >> 24)};
  EXPECT_EQ(block.substr(0, 4), std::string(reinterpret_cast<const char *>(le), 4));
  EXPECT_EQ(block.substr(4, 300), env);
  // The text ends at 4 + 300 = 304. The rest of the block must be zeros rather than erased 0xFF
  // bytes, since the sum was taken over it.
  EXPECT_EQ(block.substr(304), std::string(UPDATE_ENV_BLOCK_SIZE - 304, '\0'));
  // The rest of each region is erased; neighbours and other regions untouched.
  EXPECT_EQ(Flash(0, (uint32_t)master.size(), 16), std::string(16, '\xFF'));
  EXPECT_EQ(Flash(0, 0x100000, 16), std::string(16, '\xFF'));
  FlashActivity a = Flash_GetActivity(0);
  // The regions from 0 to 0x100000 touch, so their erases show as one range. The slave boot loader
  // adds 0x300000 + 0x80000 = 0x380000 as the second.
  EXPECT_EQ(a.erased, "0x0-0x100000,0x300000-0x380000");
  EXPECT_EQ(Flash_GetActivity(1).erases, 0u);
  ExpectWatchdogBack();
  const UpdateRecord r = Record();
  EXPECT_EQ(r.Phase, UPDATE_PHASE_IDLE);
  EXPECT_EQ(r.Result, UPDATE_RESULT_SUCCESS);
  // The comparison stops inside the third file name. It still fixes the order in which the files
  // are listed: master, slave, environment.
  EXPECT_EQ(UpdateState_Text(r, false).substr(0, 69),
            "idle, last: boot success (master_boot.img, slave_boot.img, DVR_ENV.bi");
  EXPECT_FALSE(fs::exists(root.Path(UPDATE_STAGE_DIR))) << "the stage goes with the update";
}

TEST_F(UpdateTest, EveryImageIsCheckedBeforeAnythingIsErased) {
  struct Case {
    const char *what;
    int type;
    std::vector<std::pair<std::string, std::string>> files;  // on stick a
    int text;  // the reason's language text
  };
  std::string bad_kernel = Fw_Kernel(0x1000, 20);
  // One flipped bit leaves the size and the start of the image as they were, so the refusal has to
  // come from a check over the contents.
  bad_kernel[100] ^= 1;
  // The sizes sit just past their limits: 0x200001 is one byte over 2 MiB, and 0x20001 one byte
  // over the environment's region from 0x80000 to 0xa0000. Where a good image comes with a bad
  // one, the good one must not be written either.
  const std::vector<Case> cases = {
      {"oversize kernel after a good one", UPDATE_SYSTEM,
       {{"slave_kernel.img", Fw_Kernel(0x1000, 6)}, {"master_kernel.img", Fw_Kernel(0x200001, 7)}}, kTextImageBadSize},
      {"empty logo", UPDATE_BOOT, {{"master_boot.img", Fw_BootLoader(0x1000, 8)}, {"dvr_vga_logo.jpg", ""}},
       kTextImageBadSize},
      {"environment file over its region", UPDATE_BOOT, {{"DVR_ENV.bin.6390", Pattern(0x20001, 9)}}, kTextImageBadSize},
      {"nothing of the kind", UPDATE_SYSTEM, {{"master_boot.img", Fw_BootLoader(0x1000, 10)}}, kTextUpdateNothing},
      {"a boot loader of random bytes", UPDATE_BOOT,
       {{"DVR_ENV.bin.6390", Fw_EnvironmentOfSize(40)}, {"master_boot.img", std::string("\x13\x37") + Pattern(0x1000, 21)}},
       kTextBootNotArm},
      {"an environment of text lines", UPDATE_BOOT, {{"DVR_ENV.bin.6390", "bootdelay=1\nbootargs=mem=64M\n"}},
       kTextEnvironmentBad},
      {"an environment longer than its block keeps", UPDATE_BOOT, {{"DVR_ENV.bin.6390", Fw_EnvironmentOfSize(1025)}},
       kTextEnvironmentBad},
      {"a logo that is no JPEG", UPDATE_BOOT, {{"dvr_cvbs_logo.jpg", std::string("GIF89a") + Pattern(100, 22)}},
       kTextLogoNotJpeg},
      {"a logo cut short", UPDATE_BOOT, {{"dvr_vga_logo.jpg", Fw_Jpeg(0x1000, 23).substr(0, 0x800)}}, kTextLogoNotJpeg},
      {"a kernel with a damaged byte", UPDATE_SYSTEM, {{"slave_kernel.img", bad_kernel}}, kTextKernelDamaged},
      {"a root file system that is no JFFS2", UPDATE_SYSTEM, {{"master_rootfs.img", Pattern(0x1000, 24)}},
       kTextRootFsNotJffs2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Files of the case before would otherwise join this one's plan. Stick b stays empty
    // throughout.
    for (const auto &f : fs::directory_iterator(root.Path("/usba"))) fs::remove(f.path());
    for (const auto &[name, bytes] : c.files) Put('a', name, bytes);
    Flash_ClearFaults();
    UpdatePlan plan;
    // The plan is made on its own first to get at its text and reason. The update below must then
    // refuse for the same reason, which is compared with the record.
    EXPECT_EQ(Setup_PlanUpdate(c.type, &plan), 0);
    EXPECT_EQ(plan.text, c.text) << plan.why;
    if (c.text == kTextUpdateNothing) {  // both sticks were looked on, and the box says so
      EXPECT_EQ(plan.why, "no file of the update on /usba/, /usbb/");
      EXPECT_EQ(Setup_UpdateRefusal(plan), std::string(Language_Text(kTextUpdateNothing)) + " /usba/, /usbb/");
    }
    EXPECT_EQ(Setup_UpdateSys(c.type), 0);
    EXPECT_EQ(Flash_GetActivity(0).erases + Flash_GetActivity(1).erases, 0u);
    EXPECT_EQ(Flash_GetActivity(0).block_bytes, 0u);
    ExpectWatchdogUntouched();
    // The refusal is the update's result, with its reason.
    const UpdateRecord r = Record();
    EXPECT_EQ(r.Result, UPDATE_RESULT_FAILURE);
    EXPECT_EQ(std::string(r.Reason), plan.why);
  }
  EXPECT_EQ(Setup_UpdateSys(7), 0);
}

TEST_F(UpdateTest, OnlyTheVgaLogoIsWrittenWhenItIsAllTheStickHolds) {
  const std::string vga = Fw_Jpeg(0x30000, 11);
  // Stick a is empty, so the search has to go on to stick b. The logo fills its region exactly,
  // 0xd0000 + 0x30000 = 0x100000, and the erased range must be no wider than that.
  Put('b', "dvr_vga_logo.jpg", vga);
  ASSERT_EQ(Setup_UpdateSys(UPDATE_BOOT), 1);
  EXPECT_TRUE(Flash(0, 0x0d0000, 0x30000) == vga);
  EXPECT_EQ(Flash_GetActivity(0).erased, "0xd0000-0x100000");
  ExpectWatchdogBack();
}

TEST_F(UpdateTest, RootFileSystemGetsCleanMarkersOnNorAndNand) {
  struct Case {
    const char *what;
    FlashGeometry geo;
    std::string marker;  // expected bytes
    uint32_t oob_pos;    // NAND: where in the spare area; NOR: unused
  };
  auto layout = [](uint8_t type, uint32_t erase, uint32_t page, uint32_t oob, int autoplace, uint32_t pos) {
    FlashGeometry g;
    g.type = type;
    g.erase_size = erase;
    g.page_size = page;
    g.oob_size = oob;
    g.autoplace = autoplace;
    g.oobfree_pos = pos;
    // The free area is 38 bytes long for a 64-byte spare area, 8 for the 16-byte one and 0 for
    // NOR, where the comparison yields 0.
    g.oobfree_len = oob == 64 ? 38 : 8 * (oob != 0);
    return g;
  };
  const FlashGeometry nor = layout(MTD_NORFLASH, 0x10000, 1, 0, 0, 0);
  const FlashGeometry nand64 = layout(MTD_NANDFLASH, 0x20000, 2048, 64, 1, 2);
  const FlashGeometry nand64_fixed = layout(MTD_NANDFLASH, 0x20000, 2048, 64, 0, 2);
  const FlashGeometry nand16 = layout(MTD_NANDFLASH, 0x4000, 512, 16, 0, 8);
  // The length is passed because the marker contains zero bytes; without it the string would end
  // at the first of them.
  const std::string nor_marker("\x85\x19\x03\x20\x0c\x00\x00\x00\xb1\xb0\x1e\xe4", 12);
  const std::string nand_head("\x85\x19\x03\x20\x08\x00\x00\x00", 8);
  // With automatic placement the marker goes where the free area begins, at 2. With a fixed place
  // the position follows the size of the spare area instead: 16 for 64 bytes, although the free
  // area still begins at 2, and 8 for 16 bytes.
  const std::vector<Case> cases = {
      {"NOR", nor, nor_marker, 0},
      {"NAND, automatic placement", nand64, nand_head, 2},
      {"NAND 64-byte spare, fixed place", nand64_fixed, nand_head, 16},
      {"NAND 16-byte spare, fixed place", nand16, nand_head, 8},
  };
  // 0x50000 bytes take five NOR blocks of 0x10000, twenty NAND blocks of 0x4000, or two and a half
  // of 0x20000, which rounds up to 0x60000. Offset 0x60000 therefore starts a block past the image
  // in every layout, and the marker checks below rely on that.
  const std::string image = Fw_Jffs2(0x50000, 12);
  Put('a', "master_rootfs.img", image);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    ASSERT_EQ(Flash_SetGeometry(1, c.geo, &why), 1) << why;
    // A successful system update leaves the period raised, so the next layout needs the usual one
    // set again and the old messages drained.
    gp_state_thread->state_sysmanage.WatchdogValue.store(kUsualWatchdog);
    (void)WatchdogSent();
    ASSERT_EQ(Setup_UpdateSys(UPDATE_SYSTEM), 1);
    EXPECT_TRUE(Flash(1, 0, (uint32_t)image.size()) == image);
    const uint32_t last = FLASH_DEVICE_SIZE - c.geo.erase_size;
    // On NOR the marker lies in the data at the start of the block, where a plain read finds it.
    // On NAND it lies in the spare area and takes an OOB read.
    if (c.geo.type == MTD_NORFLASH) {
      EXPECT_EQ(Flash(1, 0x60000, 12), c.marker);  // blocks the image does not cover
      EXPECT_EQ(Flash(1, last, 12), c.marker);
    } else {
      std::string hdr = c.marker;
      uint32_t crc = 0;
      {
        uint8_t h[8];
        std::memcpy(h, hdr.data(), 8);
        crc = ~(uint32_t)crc32(0xFFFFFFFFu, h, 8);
      }
      std::string want = hdr + std::string(reinterpret_cast<const char *>(&crc), 4);
      for (uint32_t off : {0x60000u, last}) {
        uint8_t oob[64];
        ASSERT_EQ(Flash_ReadOob(1, off, oob, c.geo.oob_size), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(oob) + c.oob_pos, 8), want.substr(0, 8)) << off;
      }
      uint8_t oob[64];
      ASSERT_EQ(Flash_ReadOob(1, 0, oob, c.geo.oob_size), 1);
      EXPECT_EQ(oob[c.oob_pos], 0xFF) << "the image's blocks were rewritten whole";
    }
    EXPECT_EQ(gp_state_thread->state_sysmanage.WatchdogValue.load(), UPDATE_WATCHDOG_VALUE)
        << "a system update is followed by a reset: the raised period stays";
    EXPECT_EQ(WatchdogSent(), std::vector<int>{UPDATE_WATCHDOG_VALUE});
  }
}

TEST_F(UpdateTest, BadNandBlocksAreSkippedAndFailuresEndTheImage) {
  const std::string image = Fw_Jffs2(0x20000, 13);
  Put('a', "master_rootfs.img", image);
  std::string why;
  // Block 5 spans 5 x 0x20000 = 0xa0000 to 0xc0000. That is the gap in the erased ranges below,
  // and it leaves 127 of the 128 blocks to erase.
  ASSERT_EQ(Flash_MarkBad(1, 5, &why), 1) << why;
  ASSERT_EQ(Setup_UpdateSys(UPDATE_SYSTEM), 1);
  EXPECT_EQ(Flash_GetActivity(1).erases, 127u);
  EXPECT_EQ(Flash_GetActivity(1).erased, "0x0-0xa0000,0xc0000-0x1000000");
  uint8_t oob[64];
  ASSERT_EQ(Flash_ReadOob(1, 5 * 0x20000, oob, 64), 1);
  // Byte 2 is where automatic placement would have put the marker.
  EXPECT_EQ(oob[2], 0xFF) << "no marker in a bad block";

  struct Case {
    const char *what;
    FlashFaultKind kind;
    const char *erased;  // the loop stops at the failing block
  };
  // A block that fails to erase is not counted, so the range ends at 0x400000 where it begins. A
  // marker is written after its block's erase, so when the marker fails the block is already in
  // the range, which ends one block later at 0x420000.
  for (const Case &c : {Case{"erase fails", FLASH_FAULT_ERASE, "0x0-0xa0000,0xc0000-0x400000"},
                        Case{"clean marker fails", FLASH_FAULT_OOB, "0x0-0xa0000,0xc0000-0x420000"}}) {
    SCOPED_TRACE(c.what);
    // This drops the fault of the case before but not the bad mark on block 5: the expected ranges
    // still leave out 0xa0000 to 0xc0000.
    Flash_ClearFaults();
    ASSERT_EQ(Flash_AddFault(1, c.kind, 0x400000, 1), 1);
    gp_state_thread->state_sysmanage.WatchdogValue.store(kUsualWatchdog);
    (void)WatchdogSent();
    EXPECT_EQ(Setup_UpdateSys(UPDATE_SYSTEM), 0);
    EXPECT_EQ(Flash_GetActivity(1).erased, c.erased);
    // Unlike a successful system update, a failed one must give the usual period back.
    ExpectWatchdogBack();
  }
}

TEST_F(UpdateTest, FlashLayoutsThatCannotTakeTheImageFailBeforeErasingIt) {
  // Automatic spare-area placement without a free area: no place for the marker.
  Put('a', "master_rootfs.img", Fw_Jffs2(0x1000, 15));
  FlashGeometry g = Flash_Geometry(1);
  g.oobfree_len = 0;
  std::string why;
  ASSERT_EQ(Flash_SetGeometry(1, g, &why), 1) << why;
  EXPECT_EQ(Setup_UpdateSys(UPDATE_SYSTEM), 0);
  EXPECT_EQ(Flash_GetActivity(1).erases, 0u);
  // The layout is refused while planning, so the period was never raised.
  ExpectWatchdogUntouched();
  // 128 KiB blocks on mtd0: the composite logo's region would take half of
  // the VGA logo's with it.
  g.oobfree_len = 38;
  // The composite logo's region ends at 0xd0000, which is no multiple of 0x20000. The block from
  // 0xc0000 to 0xe0000 holds the end of that region and the start of the VGA logo's, so it cannot
  // be erased for one alone.
  ASSERT_EQ(Flash_SetGeometry(0, g, &why), 1) << why;
  Put('a', "dvr_cvbs_logo.jpg", Fw_Jpeg(0x1000, 16));
  // master_rootfs.img is still on the stick but belongs to a system update, so the refusal here
  // comes from the logo's region.
  EXPECT_EQ(Setup_UpdateSys(UPDATE_BOOT), 0);
  EXPECT_EQ(Flash_GetActivity(0).erases, 0u);
  ExpectWatchdogUntouched();
}

TEST_F(UpdateTest, AChunkIsWrittenAgainAtMostThreeTimes) {
  const std::string vga = Fw_Jpeg(0x3000, 14);
  Put('a', "dvr_vga_logo.jpg", vga);
  // The two counts sit on either side of the limit: with as many flips as rewrites the last
  // attempt reads back right, with one more every attempt is spoiled.
  for (int flips : {UPDATE_CHUNK_REWRITES, UPDATE_CHUNK_REWRITES + 1}) {
    SCOPED_TRACE(flips);
    Flash_ClearFaults();
    // The flipped byte lies 0x810 into the region, so the 0x800 bytes before it are written
    // without trouble and the chunk that starts there is the one repeated.
    ASSERT_EQ(Flash_AddFault(0, FLASH_FAULT_FLIP, 0x0d0810, flips), 1);
    bool ok = flips <= UPDATE_CHUNK_REWRITES;
    EXPECT_EQ(Setup_UpdateSys(UPDATE_BOOT), ok ? 1 : 0);
    // Each attempt writes the chunk once: the first and up to three more.
    EXPECT_EQ(Flash_GetActivity(0).block_bytes, (uint64_t)(ok ? vga.size() + flips * UPDATE_CHUNK
                                                              : 0x800 + (UPDATE_CHUNK_REWRITES + 1) * UPDATE_CHUNK));
    EXPECT_EQ(Flash(0, 0x0d0000, 0x800) == vga.substr(0, 0x800), true);
    ExpectWatchdogBack();
  }
}

TEST_F(UpdateTest, ApplicationArchivesAreUnpackedOrRefusedWhole) {
  // A file already in place lets the test tell a replaced service from one left as it was.
  fs::create_directories(root.Path("/home/app"));
  std::ofstream(root.Path("/home/app/mobile")) << "old service";
  Put('b', "mobile.bin", TarGz({TarFile("mobile", "new service", 0755), TarFile("www/index.html", "<p>")}));
  ASSERT_EQ(Setup_UpdateSys(UPDATE_APP), 1);
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/mobile")), "new service");
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/www/index.html")), "<p>");
  ExpectWatchdogBack();

  Put('a', "ZOR_IDO.bin.6390", TarGz({TarFile("ko/extdrv/new.ko", "module")}));
  // The first entry is harmless and only the second climbs out: two levels up from /home/app is
  // the root, hence the check for /escape. Unpacking entry by entry straight into place would
  // already have replaced the service.
  Put('b', "mobile.bin", TarGz({TarFile("mobile", "evil"), TarFile("../../escape", "x")}));
  EXPECT_EQ(Setup_UpdateSys(UPDATE_APP), 0);
  EXPECT_FALSE(fs::exists(root.Path("/home/ko/extdrv/new.ko"))) << "all or nothing: the sound archive waits too";
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/mobile")), "new service") << "the refused one changed nothing";
  EXPECT_FALSE(fs::exists(root.Path(UPDATE_STAGE_DIR)));
  EXPECT_FALSE(fs::exists(root.Path("/escape")));
  // The archive was refused after the update had begun, so the period went up and came back. With
  // no files at all, as below, the plan is refused first and no message is sent.
  ExpectWatchdogBack();

  fs::remove(root.Path("/usba/ZOR_IDO.bin.6390"));
  fs::remove(root.Path("/usbb/mobile.bin"));
  EXPECT_EQ(Setup_UpdateSys(UPDATE_APP), 0);
  ExpectWatchdogUntouched();
}

}  // namespace
