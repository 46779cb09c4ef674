// Application archives unpacked in-process: a sound archive lands whole in
// its target (files, directories, links, replacing what was there); a
// hostile or damaged one is refused with its member named, and neither the
// target nor anything outside it changes.
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/root.h"
#include "tests/support/tar_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The tests unpack archives written under /usba into /home/app, inside a temporary root that SetUp
// prepares, and judge the outcome by the files on disk and the reason text. A refused unpack is
// bracketed by two Snapshot calls, so a stray change to names, types, link targets or contents
// under /home shows as a difference. Faults injected into file reads are shared state that must be
// cleared after use. The last test feeds the name and link checks directly, with no archive.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    fs::create_directories(root.Path("/usba"));
    fs::create_directories(root.Path("/home/app/old"));
    // Two kinds of old file: keep.txt is in no archive here and must survive, while run.sh is
    // overwritten by the sound one. Each temporary stream closes at the end of its statement, so
    // the bytes are on disk before a test starts.
    std::ofstream(root.Path("/home/app/old/keep.txt")) << "kept";
    std::ofstream(root.Path("/home/app/run.sh")) << "old script";
  }
  // Runs even after a fatal assertion, so a fault armed by one test cannot reach the next.
  void TearDown() override { FileIO_ClearFaults(); }

  void PutArchive(const std::string &bytes, const char *name = "/usba/mobile.bin") {
    // A fatal assertion leaves only this helper, not the test that called it; a caller that must
    // stop has to check the bytes itself.
    ASSERT_FALSE(bytes.empty());
    std::ofstream(root.Path(name), std::ios::binary) << bytes;
  }
  // Every path under /home with its type and contents: what must not change.
  std::set<std::string> Snapshot() {
    // A sorted set makes two snapshots comparable whatever order the directory iterator yields.
    std::set<std::string> all;
    for (auto it = fs::recursive_directory_iterator(root.Path("/home")); it != fs::recursive_directory_iterator();
         ++it) {
      // Cutting off the root's own prefix leaves paths such as "/home/app/run.sh".
      std::string p = it->path().string().substr(root.dir.size());
      // The link test has to come first: is_regular_file follows links, so a link to a file would
      // otherwise be recorded as a plain file with its target's contents. Modes are not recorded,
      // and whatever is neither link nor regular file counts as a directory.
      std::string what = p + (it->is_symlink() ? " -> " + fs::read_symlink(it->path()).string()
                              : it->is_regular_file() ? " = " + ReadFileBytes(it->path().string())
                                                      : " dir");
      all.insert(what);
    }
    return all;
  }

  TempRoot root;
};

TEST_F(ArchiveTest, SoundArchiveLandsWholeAndReplacesWhatWasThere) {
  // The members cover a link that climbs but stays inside (bin/libm.so goes up to the top, then
  // into lib), a hard link listed after the file it names, and a directory "old" that already
  // exists and must be merged, not replaced.
  PutArchive(TarGz({
      TarDir("./"),
      TarDir("bin/"),
      TarFile("bin/mobile", "#!/bin/sh\necho new\n", 04755),
      TarFile("lib/libm.so.1", "library"),
      TarLink("lib/libm.so", "libm.so.1"),
      TarLink("bin/libm.so", "../lib/libm.so.1"),
      TarHardLink("bin/mobile2", "bin/mobile"),
      TarFile("run.sh", "new script"),
      TarDir("old"),
      TarFile("old/added.txt", "added"),
  }));
  std::string why;
  ASSERT_EQ(Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &why), 1) << why;
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/bin/mobile")), "#!/bin/sh\necho new\n");
  // Reads through the link, so it passes only if the relative target resolves from bin.
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/bin/libm.so")), "library");
  EXPECT_EQ(fs::read_symlink(root.Path("/home/app/lib/libm.so")), "libm.so.1");
  // Both names must share one inode; a copy would show a count of 1.
  EXPECT_EQ(fs::hard_link_count(root.Path("/home/app/bin/mobile2")), 2u);
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/run.sh")), "new script");
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/old/keep.txt")), "kept");  // untouched neighbours stay
  EXPECT_EQ(ReadFileBytes(root.Path("/home/app/old/added.txt")), "added");
  struct stat st {};
  ASSERT_EQ(stat(root.Path("/home/app/bin/mobile").c_str(), &st), 0);
  // The mask keeps the set-uid, set-gid and sticky bits in view: 04755 without 04000 is 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-uid dropped, the rest kept";
  EXPECT_FALSE(fs::exists(root.Path("/.archive_stage")));
}

TEST_F(ArchiveTest, HostileMembersAreRefusedAndNothingChanges) {
  struct Case {
    const char *what;
    std::vector<TarMember> members;
    const char *reason;  // part of the refusal
  };
  // Many cases put a good bin/ok first, so the bad member turns up after an acceptable one. In
  // "link climbing after descending" the text lib/.. looks harmless, but lib points to the top
  // itself, so following it ends one level above the target.
  const std::vector<Case> cases = {
      {"absolute name", {TarFile("bin/ok", "x"), TarFile("/etc/passwd", "root::0:0")}, "absolute"},
      {"dot-dot name", {TarFile("bin/ok", "x"), TarFile("../../escape.txt", "x")}, "\"..\""},
      {"dot-dot inside", {TarFile("bin/../../escape.txt", "x")}, "\"..\""},
      {"link to the outside", {TarFile("bin/ok", "x"), TarLink("etc", "../../..")}, "outside"},
      {"absolute link", {TarFile("bin/ok", "x"), TarLink("shadow", "/etc/shadow")}, "absolute"},
      {"link climbing after descending", {TarLink("lib", "."), TarLink("up", "lib/..")}, "climbs"},
      {"write through a link", {TarLink("lib", "."), TarFile("lib/x", "x")}, "through a link"},
      {"hard link to the outside", {TarFile("bin/ok", "x"), TarHardLink("pw", "../../etc/passwd")}, "hard link"},
      {"hard link to a missing file", {TarHardLink("pw", "nothere")}, "hard link"},
      {"device node", {TarFile("bin/ok", "x"), TarNode("mem", AE_IFCHR)}, "special file"},
      {"FIFO", {TarFile("bin/ok", "x"), TarNode("pipe", AE_IFIFO)}, "special file"},
      {"member over the limit", {TarSparse("big.bin", (int64_t)ARCHIVE_MAX_BYTES + 4096, "tail")}, "limit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = TarGz(c.members);
    // Stops the whole test here, which the same check inside PutArchive could not do.
    ASSERT_FALSE(bytes.empty());
    PutArchive(bytes);
    std::set<std::string> before = Snapshot();
    std::string why;
    EXPECT_EQ(Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &why), 0);
    // Ties the refusal to the intended rule; an archive rejected for some other cause fails the
    // case.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(fs::exists(root.Path("/home/app/bin/ok")));
    // Snapshot sees only /home, so places outside it need their own checks: ../../escape.txt taken
    // from /home/app would land directly in the root.
    EXPECT_FALSE(fs::exists(root.dir + "/escape.txt"));
    EXPECT_FALSE(fs::exists(root.Path("/etc/passwd")));
    EXPECT_FALSE(fs::exists(root.Path("/home/etc")));
    EXPECT_FALSE(fs::exists(root.Path("/.archive_stage")));
  }
}

TEST_F(ArchiveTest, DamagedOrUnreadableArchiveChangesNothing) {
  // Contents that do not compress, so the cut falls inside the gzip data.
  std::string noise(200000, '\0');
  uint32_t seed = 12345;
  // The fixed seed gives the same bytes on every run, and unsigned arithmetic wraps without
  // undefined behaviour. The top byte is used because the low bits of such a generator repeat
  // quickly; the first step gives 3554416254, hence byte 0xD3.
  for (char &c : noise) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
  std::string good = TarGz({TarFile("bin/a", noise), TarFile("bin/b", "b")});
  struct Case {
    const char *what;
    std::string bytes;
    bool read_fault;
  };
  const std::vector<Case> cases = {
      {"cut in the middle", good.substr(0, good.size() / 2), false},
      {"not an archive", "this is not a tar file at all", false},
      {"empty file", std::string(), false},
      {"stick read error", good, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Written directly because PutArchive rejects empty contents, which one case needs.
    std::ofstream(root.Path("/usba/mobile.bin"), std::ios::binary | std::ios::trunc) << c.bytes;
    std::set<std::string> before = Snapshot();
    // The bytes of this case are a sound archive, so only the injected EIO can cause the refusal.
    if (c.read_fault) FileIO_FailOps("/usba/", FILEIO_OP_READ, EIO, 1);
    std::string why;
    EXPECT_EQ(Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &why), 0);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Snapshot(), before);
    FileIO_ClearFaults();
  }
  std::string why;
  EXPECT_EQ(Archive_ExtractTarGz("/usba/none.bin", "/home/app", &why), 0);
  EXPECT_NE(why.find("open"), std::string::npos) << why;
}

TEST_F(ArchiveTest, FileWhereADirectoryStandsIsRefusedBeforeAnythingMoves) {
  // aaa.txt comes first and is acceptable, so an unpack that moved members one by one would have
  // placed it before meeting the conflict at "old".
  PutArchive(TarGz({TarFile("aaa.txt", "first"), TarFile("old", "a file over a directory")}));
  std::set<std::string> before = Snapshot();
  std::string why;
  EXPECT_EQ(Archive_ExtractTarGz("/usba/mobile.bin", "/home/app", &why), 0);
  EXPECT_NE(why.find("old"), std::string::npos) << why;
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ArchiveTest, NameAndLinkChecks) {
  struct NameCase {
    const char *name;
    int ok;
    const char *clean;
  };
  // Empty and "." parts drop out, so "./a//b/./" becomes "a/b" and "./" becomes the empty name,
  // accepted as the target itself. An empty input is refused, and ".." counts only as a whole
  // part, which lets "a/..b" through.
  for (const NameCase &c : std::vector<NameCase>{{"a/b", 1, "a/b"},
                                                 {"./a//b/./", 1, "a/b"},
                                                 {"./", 1, ""},
                                                 {"", 0, ""},
                                                 {"/a", 0, ""},
                                                 {"a/../b", 0, ""},
                                                 {"..", 0, ""},
                                                 {"a/..b", 1, "a/..b"}}) {
    std::string clean, why;
    EXPECT_EQ(Archive_CheckName(c.name, &clean, &why), c.ok) << c.name;
    // After a refusal the cleaned name is not checked, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(clean, c.clean) << c.name;
    }
  }
  struct LinkCase {
    const char *member;
    const char *target;
    int ok;
  };
  // Targets are followed from the directory holding the link. For a/b/c that is two levels deep:
  // ../../d reaches the top and passes, a third ".." climbs out. For a/b, "../a/../.." goes from
  // depth 1 to 0, 1, 0 and then below the top, so it is refused.
  for (const LinkCase &c : std::vector<LinkCase>{{"lib/x.so", "x.so.1", 1},
                                                 {"bin/x", "../lib/x", 1},
                                                 {"a/b/c", "../../d", 1},
                                                 {"a/b/c", "../../../d", 0},
                                                 {"top", "..", 0},
                                                 {"top", ".", 1},
                                                 {"a/b", "../a/../..", 0},
                                                 {"a/b", "/abs", 0},
                                                 {"a/b", "", 0}}) {
    std::string why;
    EXPECT_EQ(Archive_CheckLink(c.member, c.target, &why), c.ok) << c.member << " -> " << c.target;
  }
}

}  // namespace
