// The client library as a program sees it, through the shared object only:
// the exported names are exactly those of the public header (read from the
// library's dynamic symbol table), and the export frame's checks answer
// with their error codes before initialisation, after a cleanup and for
// null or unknown handles.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tests/support/test_support.h"

namespace {

// Reads the whole file in binary mode so that no byte is altered. A path that cannot be opened
// gives an empty string rather than an error, so the callers have to notice: DynamicSymbols stops
// at its size check, and the export test misses its expected count.
std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Defined global and weak symbols of an ELF64 shared object's .dynsym.
std::set<std::string> DynamicSymbols(const std::string &path) {
  std::set<std::string> out;
  std::string img = ReadAll(path);
  // A missing, unreadable or too short file ends as an empty set, the same as a file that is not
  // ELF64. The caller must treat empty as a failure and not as a library without exports.
  if (img.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  // The headers and symbols are copied out of the image instead of being read through a cast
  // pointer, because nothing guarantees their alignment inside the string's buffer.
  std::memcpy(&eh, img.data(), sizeof eh);
  // The class has to be checked before any further field is used: the Elf64 structures below have
  // other sizes and offsets than their 32-bit counterparts.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  // Copies section header i into sh. It answers false when the header would reach past the end of
  // the image, so a truncated file makes the loop skip the section instead of reading beyond the
  // buffer.
  auto section = [&](size_t i, Elf64_Shdr *sh) {
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof *sh > img.size()) return false;
    std::memcpy(sh, img.data() + at, sizeof *sh);
    return true;
  };
  for (size_t i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh, strs;
    // For a SHT_DYNSYM section, sh_link is the index of the string table that holds its names.
    // Both headers are needed, so the section is skipped when either cannot be read.
    if (!section(i, &sh) || sh.sh_type != SHT_DYNSYM || !section(sh.sh_link, &strs)) continue;
    // The condition asks for a whole entry to fit. With entries of 24 bytes and a section size of
    // 60, the offsets 0 and 24 are read and the 12 bytes left over are ignored.
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      // sh_size is only what the header claims. This second bound is against the bytes really
      // present, and every later entry would lie further out, so the loop ends here.
      if (sh.sh_offset + off + sizeof(Elf64_Sym) > img.size()) break;
      Elf64_Sym sym;
      std::memcpy(&sym, img.data() + sh.sh_offset + off, sizeof sym);
      int bind = ELF64_ST_BIND(sym.st_info);
      // An undefined section index marks a symbol the library imports from elsewhere, which is not
      // one of its exports. Local symbols are dropped for the same reason: other objects cannot
      // bind to them.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      // st_name is an offset into the string table, so it is checked both against the table's size
      // and against the image before it is used as an address.
      if (sym.st_name >= strs.sh_size || strs.sh_offset + sym.st_name >= img.size()) continue;
      // The name is read up to its NUL. If the table had no terminator, the read would still stop
      // at the end of the image, since a std::string's buffer is NUL-terminated.
      std::string name(img.data() + strs.sh_offset + sym.st_name);
      if (!name.empty()) out.insert(name);
    }
  }
  return out;
}

// Plain name of a symbol: C++ names demangled up to their argument list.
std::string PlainName(const std::string &sym) {
  // A non-zero status is the normal case for exports with C linkage: their names are not mangled,
  // so the symbol comes back unchanged. The export test relies on this to tell the two linkages
  // apart.
  int st = 0;
  char *d = abi::__cxa_demangle(sym.c_str(), nullptr, nullptr, &st);
  if (st != 0 || !d) return sym;
  std::string s(d);
  // __cxa_demangle returns a buffer from malloc that the caller owns, so it is released with free
  // once the text has been copied.
  std::free(d);
  // A demangled f(void*) becomes f. Without a parenthesis find gives npos, and substr then keeps
  // the whole name. Overloads of one function fall together into one plain name.
  return s.substr(0, s.find('('));
}

// Asks the dynamic loader which loaded object contains VEMO_Init, so the symbols examined come
// from the library this process really runs with and not from a path fixed at build time. Empty
// when the loader cannot tell.
std::string LibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&VEMO_Init), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// These names begin with none of the prefixes the header pattern accepts, so they cannot be
// collected from the header and are added to the expected set by hand. A codec function newly
// exported has to be listed here too, or the comparison fails.
constexpr const char *kVoiceNames[] = {
    "HI_VOICE_GetVersion",  "HI_VOICE_EncReset",       "HI_VOICE_EncodeFrame",    "HI_VOICE_DecReset",
    "HI_VOICE_DecodeFrame", "HI_VOICE_TransCodeReset", "HI_VOICE_TransCodeFrame",
};

// Builds two sets of plain names, one from the header's text and one from the library's symbol
// table, and requires them to be equal.
TEST(VemosdkLibrary, ExportsExactlyTheNamesOfTheHeader) {
  std::string header = ReadAll(TestSourceDir() + "/sdk/vemosdk.h");
  std::set<std::string> expected;
  // Looks for an API macro, then a return type without a semicolon or parenthesis, then the name
  // and its opening parenthesis. From "VEMO_API int VEMO_Foo(" group 2 takes VEMO_Foo. Excluding
  // the semicolon and parenthesis keeps a match from running on into a later declaration.
  std::regex decl(R"((VEMO_API|VEMO_CPP_API)\s+[^;(]*?\b((VEMO|QUVO|WaveIn)_\w+)\s*\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it)
    expected.insert((*it)[2]);
  // Guards the pattern itself: if the header were not found, or declarations were written in a
  // form the pattern misses, the count would differ. 74 + 2 + 6 = 82 distinct names, so adding or
  // removing an export means changing this number.
  EXPECT_EQ(expected.size(), 82u) << "74 VEMO_, 2 QUVO_, 6 WaveIn_";

  std::string path = LibraryPath();
  ASSERT_FALSE(path.empty());
  std::set<std::string> raw = DynamicSymbols(path);
  // Stops here with the path when nothing could be read, instead of reporting every expected name
  // as missing.
  ASSERT_FALSE(raw.empty()) << path;
  std::set<std::string> got;
  for (const std::string &s : raw) {
    std::string plain = PlainName(s);
    // rfind with position 0 can only match at the start, so this is a prefix test. If the plain
    // name equals the raw symbol, nothing was demangled, which means the function was exported
    // with C linkage.
    if (plain.rfind("WaveIn_", 0) == 0) {
      EXPECT_NE(plain, s) << s << ": WaveIn_ exports keep C++ linkage";
    }
    got.insert(plain);
  }
  // The voice codec the library carries is exported under its own names.
  for (const char *v : kVoiceNames) expected.insert(v);
  // Set equality works in both directions: a declared function that is not exported fails, and so
  // does a helper that became visible without being declared in the header.
  EXPECT_EQ(got, expected);
}

// The library's initialisation state belongs to the process and is shared by all tests in it.
// Cleaning up on both sides makes each test start uninitialised, whatever the one before it did,
// and leaves nothing initialised behind.
class ExportFrame : public ::testing::Test {
 protected:
  void SetUp() override { VEMO_Cleanup(); }
  void TearDown() override { VEMO_Cleanup(); }
};

TEST_F(ExportFrame, LastErrorIsZeroBeforeAnyOtherCall) {
  // The threadsafe style runs the test binary anew for the child, where a plain fork would inherit
  // the error value left by tests that ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process of the library
  // The child reports its finding through the exit code: 0 when the last error is zero, 1
  // otherwise. _exit ends it at once, without running exit handlers or static destructors.
  EXPECT_EXIT(_exit(VEMO_GetLastError() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Empty callbacks that only supply a valid function pointer, so that a refusal comes from the
// missing initialisation and not from a null callback.
void Alarm(int, LoginHandle *, char *, int, char *, int, int) {}
void Draw(PlayHandle *, int, HDC, int) {}

TEST_F(ExportFrame, ExportsBeforeInitFailWithErrorTwo) {
  // Non-null on purpose: the expected error is 2 and not the handle error 3, which shows that the
  // initialisation check comes before the handle check.
  LoginHandle *fake = reinterpret_cast<LoginHandle *>(0x1000);  // never dereferenced
  struct Case {
    const char *name;
    bool result;  // the failure result as a truth value
    bool ok;
  };
  VEMO_DEVICE_INFO *no_info = nullptr;
  // The exports are called while this table is being built, in the order of its rows. The result
  // column is therefore true only if a call did not fail; most compare with FALSE, null or 0, but
  // DumpProgress fails with -1.
  const Case cases[] = {
      {"Login", VEMO_Login("127.0.0.1", 1, "a", "b") != nullptr, false},
      {"Logout", VEMO_Logout(fake) != FALSE, false},
      {"GetDeviceInfo", VEMO_GetDeviceInfo(fake, no_info) != FALSE, false},
      {"SetStreamType", VEMO_SetStreamType(fake, 0) != FALSE, false},
      {"QUVO_GetConfig", QUVO_GetConfig(fake, 4, nullptr, 0, 0) != FALSE, false},
      {"GetSDKVersion", VEMO_GetSDKVersion() != 0, false},
      {"RigisterDrawFun", VEMO_RigisterDrawFun(Draw, 5) != FALSE, false},
      {"OpenRealStream", VEMO_OpenRealStream(fake, 0, 0, 1, nullptr, nullptr) != FALSE, false},
      {"GetRealChnnl", VEMO_GetRealChnnl(nullptr) != 0, false},
      {"OpenLocalPlay", VEMO_OpenLocalPlay("x", nullptr, 0, nullptr) != FALSE, false},
      {"DumpProgress", VEMO_DumpProgress(fake) != -1, false},
      {"QueryLog", VEMO_QueryLog(fake, 1, 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, nullptr) != FALSE, false},
      {"QueryRecordFile",
       VEMO_QueryRecordFile(fake, 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, 0, nullptr) != FALSE, false},
      {"DumpOpen", VEMO_DumpOpen(fake, "/hdda/x.h264", "/tmp/x.h264", 1, 0, 0) != FALSE, false},
      {"QUVO_SetConfig", QUVO_SetConfig(fake, 3, nullptr, 12) != FALSE, false},
      {"GetSysCfg", VEMO_GetSysCfg(fake, 1, nullptr, 96) != FALSE, false},
      {"GetNetCfg", VEMO_GetNetCfg(fake, nullptr, 212) != FALSE, false},
      {"GetCameraCfg", VEMO_GetCameraCfg(fake, 1, nullptr) != FALSE, false},
      {"GetAlarmCfg", VEMO_GetAlarmCfg(fake, nullptr) != FALSE, false},
  };
  // Only compares results stored earlier. The error code read after the loop is the one left once
  // all the table's calls have run.
  for (const Case &c : cases) EXPECT_EQ(c.result, c.ok) << c.name;
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
  VEMO_DumpClose(fake);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
  // Each of them leaves error 2 on its own.
  VEMO_SetDVRMessCallBack(Alarm, 7);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
  // The failure result is TRUE here, unlike the other BOOL exports, so a program that polls for
  // the end of playback without a valid player leaves its loop.
  EXPECT_EQ(VEMO_PlayIsEnd(nullptr), TRUE) << "at the end when not initialised";
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
  EXPECT_EQ(VEMO_SetRealDataCallBack(0, 0, 0), TRUE) << "no check at all";
}

// Initialisation is not counted: a second VEMO_Init succeeds, yet a single VEMO_Cleanup undoes
// both. Code that shares the library must not expect its own init to survive somebody else's
// cleanup.
TEST_F(ExportFrame, DoubleInitAndOneCleanupLeavesTheLibraryUninitialised) {
  ASSERT_EQ(VEMO_Init(), TRUE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);
  EXPECT_EQ(VEMO_GetSDKVersion(), 0x20001);
  ASSERT_EQ(VEMO_Init(), TRUE);
  VEMO_Cleanup();
  // Has to be read before the version is asked for, because that call fails after the cleanup and
  // replaces the error with VEMO_ERR_NOINIT.
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);
  EXPECT_EQ(VEMO_GetSDKVersion(), 0);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
}

TEST_F(ExportFrame, NullAndUnknownHandlesGiveErrorThreeOrElevenForTheConfigExports) {
  ASSERT_EQ(VEMO_Init(), TRUE);
  // A pointer the library never gave out is refused like a null one.
  LoginHandle *unknown = reinterpret_cast<LoginHandle *>(0x1000);
  // Both values run through the same checks, so a handle is evidently compared with those the
  // library gave out and not merely tested for null.
  for (LoginHandle *h : {static_cast<LoginHandle *>(nullptr), unknown}) {
    EXPECT_EQ(VEMO_Logout(h), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
    EXPECT_EQ(VEMO_DumpProgress(h), -1);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
    VEMO_DEVICE_INFO *info = nullptr;
    EXPECT_EQ(VEMO_GetDeviceInfo(h, info), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
    // Left uninitialised, since the calls are refused because of the handle and the contents play
    // no part in the expected results.
    char buf[436];
    EXPECT_EQ(QUVO_GetConfig(h, 4, buf, sizeof buf, 0), FALSE);
    // The two QUVO_ configuration exports report a bad handle with error 11, while the older VEMO_
    // configuration calls below report 3.
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_REFUSED);
    EXPECT_EQ(QUVO_SetConfig(h, 4, buf, sizeof buf), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_REFUSED);
    // The queries, the download and the legacy configuration: each sets
    // error 3 itself (VEMO_Init clears the error before each).
    VEMO_LOG_LIST logs{0, 0, 0, nullptr};
    VEMO_FILE_LIST files{0, 0, 0, nullptr};
    // The lambdas capture the loop's locals by reference, which works because they are run within
    // the same pass. DumpClose has no result to hand on, so its entry returns FALSE itself and
    // only the error code is really tested.
    const std::vector<std::pair<const char *, std::function<BOOL()>>> refused = {
        {"QueryLog", [&] { return VEMO_QueryLog(h, 1, 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, &logs); }},
        {"QueryRecordFile",
         [&] { return VEMO_QueryRecordFile(h, 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, 0, &files); }},
        {"DumpOpen", [&] { return VEMO_DumpOpen(h, "/hdda/x.h264", "/tmp/x.h264", 1, 0, 0); }},
        {"DumpClose", [&] { VEMO_DumpClose(h); return FALSE; }},
        {"GetSysCfg", [&] { return VEMO_GetSysCfg(h, 1, buf, 96); }},
        {"SetNetCfg", [&] { return VEMO_SetNetCfg(h, buf, 212); }},
        {"GetCameraCfg", [&] { return VEMO_GetCameraCfg(h, 1, buf); }},
        {"SetAlarmCfg", [&] { return VEMO_SetAlarmCfg(h, buf); }},
    };
    for (const auto &r : refused) {
      // Repeating the init on a library already initialised is harmless here and resets the error
      // to zero, so the code read after the call cannot be a leftover from the entry before it.
      ASSERT_EQ(VEMO_Init(), TRUE);
      EXPECT_EQ(r.second(), FALSE) << r.first;
      EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE) << r.first;
    }
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  }
  EXPECT_EQ(VEMO_GetRealChnnl(nullptr), 0);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_CloseRealStream(nullptr), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_PlayIsEnd(nullptr), TRUE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  int t[6];
  EXPECT_EQ(VEMO_GetRemotePlayTime(nullptr, t), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  // A live or player pointer the library did not give out is refused too.
  EXPECT_EQ(VEMO_PlayRealStream(reinterpret_cast<CDeviceStream *>(0x2000)), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_StartDraw(reinterpret_cast<PlayHandle *>(0x3000), 3), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  // A file that cannot be opened: error 1.
  HWND windows[1] = {nullptr};
  // Starts as null and must still be null after the failed open, so a caller can use the pointer
  // to see that no player was created.
  PlayHandle *play = nullptr;
  EXPECT_EQ(VEMO_OpenLocalPlay("/nonexistent.264", windows, 1, &play), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_EQ(play, nullptr);
  // The missing window array is reported as a parameter error, not as the general error of the
  // call above, so the arguments are judged before the outcome of opening the file.
  EXPECT_EQ(VEMO_OpenLocalPlay("/x", nullptr, 1, &play), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(WaveIn_Close(nullptr), 0);
  int out = 5;
  // With a null capture the call answers 1, and the output count keeps its old value of 5. A
  // caller must look at the result before using the count.
  EXPECT_EQ(WaveIn_Dump(nullptr, nullptr, 640, &out), 1);
  EXPECT_EQ(out, 5);
}
}  // namespace

namespace {

// Every export that takes a handle, called with one the library never gave
// out: its failure result, and the error it leaves (3 for most, 11 for the
// configuration exports); before VEMO_Init the same calls leave error 2.
struct HandleCase {
  const char *name;
  // Takes void* so that login, live stream and player handles fit in one table; each entry casts
  // to the type its export wants. Returning long lets BOOL results, the channel number and the
  // progress value be compared in the same way.
  std::function<long(void *)> call;
  // Mostly FALSE, but -1 for DumpProgress and TRUE for PlayIsEnd, so the value has to be given for
  // each export.
  long failure;
  // Applies only after VEMO_Init. Before it, the test expects VEMO_ERR_NOINIT from every entry,
  // the configuration exports included.
  int bad_handle_error;
};

std::vector<HandleCase> HandleCases() {
  auto L = [](void *h) { return static_cast<LoginHandle *>(h); };
  auto P = [](void *h) { return static_cast<PlayHandle *>(h); };
  auto S = [](void *h) { return static_cast<CDeviceStream *>(h); };
  // Static because the lambdas run after this function has returned and still need the storage.
  // The buffer is larger than the sizes passed with it, at most 436 bytes, and all entries share
  // it.
  static char buf[4096];
  static int words[6];
  static VEMO_IMAGE_INFO *info = reinterpret_cast<VEMO_IMAGE_INFO *>(buf);
  const int E3 = VEMO_ERR_HANDLE;
  // For SpeechStop and DumpClose the lambda supplies the 0 itself, and for IsOnSpeech FALSE could
  // also be an ordinary answer. In such entries the error code is what proves the refusal. A new
  // export that takes a handle needs an entry here to be covered.
  return {
      {"Logout", [=](void *h) { return (long)VEMO_Logout(L(h)); }, FALSE, E3},
      {"SetStreamType", [=](void *h) { return (long)VEMO_SetStreamType(L(h), 0); }, FALSE, E3},
      {"GetDeviceInfo", [=](void *h) { return (long)VEMO_GetDeviceInfo(L(h), reinterpret_cast<VEMO_DEVICE_INFO *>(buf)); }, FALSE, E3},
      {"StartListen", [=](void *h) { return (long)VEMO_StartListen(L(h)); }, FALSE, E3},
      {"StopListen", [=](void *h) { return (long)VEMO_StopListen(L(h)); }, FALSE, E3},
      {"AddUser", [=](void *h) { return (long)VEMO_AddUser(L(h), buf); }, FALSE, E3},
      {"DelUser", [=](void *h) { return (long)VEMO_DelUser(L(h), buf); }, FALSE, E3},
      {"EditUserInfo", [=](void *h) { return (long)VEMO_EditUserInfo(L(h), buf); }, FALSE, E3},
      {"GetUserInfoList", [=](void *h) { return (long)VEMO_GetUserInfoList(L(h), buf); }, FALSE, E3},
      {"GetRecordCfg", [=](void *h) { return (long)VEMO_GetRecordCfg(L(h), 0, buf); }, FALSE, E3},
      {"SetRecordCfg", [=](void *h) { return (long)VEMO_SetRecordCfg(L(h), 0, buf); }, FALSE, E3},
      {"PTZControl", [=](void *h) { return (long)VEMO_PTZControl(L(h), 1, 0, 0); }, FALSE, E3},
      {"IsOnSpeech", [=](void *h) { return (long)VEMO_IsOnSpeech(L(h)); }, FALSE, E3},
      {"SpeechStart", [=](void *h) { return (long)VEMO_SpeechStart(L(h)); }, FALSE, E3},
      {"SpeechStop", [=](void *h) { VEMO_SpeechStop(L(h)); return 0L; }, 0, E3},
      {"GetAlarmCfg", [=](void *h) { return (long)VEMO_GetAlarmCfg(L(h), buf); }, FALSE, E3},
      {"SetAlarmCfg", [=](void *h) { return (long)VEMO_SetAlarmCfg(L(h), buf); }, FALSE, E3},
      {"GetCameraCfg", [=](void *h) { return (long)VEMO_GetCameraCfg(L(h), 1, buf); }, FALSE, E3},
      {"SetCameraCfg", [=](void *h) { return (long)VEMO_SetCameraCfg(L(h), 1, buf); }, FALSE, E3},
      {"GetNetCfg", [=](void *h) { return (long)VEMO_GetNetCfg(L(h), buf, 212); }, FALSE, E3},
      {"SetNetCfg", [=](void *h) { return (long)VEMO_SetNetCfg(L(h), buf, 212); }, FALSE, E3},
      {"GetSysCfg", [=](void *h) { return (long)VEMO_GetSysCfg(L(h), 1, buf, 96); }, FALSE, E3},
      {"SetSysCfg", [=](void *h) { return (long)VEMO_SetSysCfg(L(h), 1, buf, 96); }, FALSE, E3},
      {"QUVO_GetConfig", [=](void *h) { return (long)QUVO_GetConfig(L(h), 4, buf, 436, 0); }, FALSE, VEMO_ERR_REFUSED},
      {"QUVO_SetConfig", [=](void *h) { return (long)QUVO_SetConfig(L(h), 4, buf, 436); }, FALSE, VEMO_ERR_REFUSED},
      {"QueryLog", [=](void *h) { return (long)VEMO_QueryLog(L(h), 0, 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, reinterpret_cast<VEMO_LOG_LIST *>(buf)); }, FALSE, E3},
      {"QueryRecordFile", [=](void *h) { return (long)VEMO_QueryRecordFile(L(h), 2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0, 0, reinterpret_cast<VEMO_FILE_LIST *>(buf)); }, FALSE, E3},
      {"DumpOpen", [=](void *h) { return (long)VEMO_DumpOpen(L(h), "/hdda/x", "/tmp/x", 1, 0, 0); }, FALSE, E3},
      {"DumpClose", [=](void *h) { VEMO_DumpClose(L(h)); return 0L; }, 0, E3},
      {"DumpProgress", [=](void *h) { return (long)VEMO_DumpProgress(L(h)); }, -1, E3},
      {"OpenRealStream", [=](void *h) { CDeviceStream *s = nullptr; return (long)VEMO_OpenRealStream(L(h), 0, 0, 1, reinterpret_cast<HWND>(buf), &s); }, FALSE, E3},
      {"OpenRemotePlay", [=](void *h) { PlayHandle *p = nullptr; HWND w[1] = {}; return (long)VEMO_OpenRemotePlay(L(h), "/hdda/x", w, 1, &p); }, FALSE, E3},
      {"CloseRealStream", [=](void *h) { return (long)VEMO_CloseRealStream(S(h)); }, FALSE, E3},
      {"PlayRealStream", [=](void *h) { return (long)VEMO_PlayRealStream(S(h)); }, FALSE, E3},
      {"StopRealStream", [=](void *h) { return (long)VEMO_StopRealStream(S(h)); }, FALSE, E3},
      {"PlayRealAudio", [=](void *h) { return (long)VEMO_PlayRealAudio(S(h)); }, FALSE, E3},
      {"StopRealAudio", [=](void *h) { return (long)VEMO_StopRealAudio(S(h)); }, FALSE, E3},
      {"GetRealChnnl", [=](void *h) { return (long)VEMO_GetRealChnnl(S(h)); }, 0, E3},
      {"GetRealBiAudio", [=](void *h) { return (long)VEMO_GetRealBiAudio(S(h), buf); }, FALSE, E3},
      {"IsRecording", [=](void *h) { return (long)VEMO_IsRecording(S(h)); }, FALSE, E3},
      {"SaveRealDataStart", [=](void *h) { return (long)VEMO_SaveRealDataStart(S(h), "/tmp/x"); }, FALSE, E3},
      {"SaveRealDataStop", [=](void *h) { return (long)VEMO_SaveRealDataStop(S(h)); }, FALSE, E3},
      {"CloseRemotePlay", [=](void *h) { return (long)VEMO_CloseRemotePlay(P(h)); }, FALSE, E3},
      {"CloseLocalPlay", [=](void *h) { return (long)VEMO_CloseLocalPlay(P(h)); }, FALSE, E3},
      {"RemotePlayControl", [=](void *h) { return (long)VEMO_RemotePlayControl(P(h), 3); }, FALSE, E3},
      {"LocalPlayControl", [=](void *h) { return (long)VEMO_LocalPlayControl(P(h), 3); }, FALSE, E3},
      {"SeekRemotePlay", [=](void *h) { return (long)VEMO_SeekRemotePlay(P(h), 1, 0, 0); }, FALSE, E3},
      {"SeekLocalPlay", [=](void *h) { return (long)VEMO_SeekLocalPlay(P(h), 1, 0, 0); }, FALSE, E3},
      {"SetRemotePlayChannel", [=](void *h) { return (long)VEMO_SetRemotePlayChannel(P(h), 1); }, FALSE, E3},
      {"SetLocalPlayChannel", [=](void *h) { return (long)VEMO_SetLocalPlayChannel(P(h), 1); }, FALSE, E3},
      {"SetPlaySpeed", [=](void *h) { return (long)VEMO_SetPlaySpeed(P(h), 5); }, FALSE, E3},
      {"GetRemotePlayTime", [=](void *h) { return (long)VEMO_GetRemotePlayTime(P(h), words); }, FALSE, E3},
      {"GetLocalPlayTime", [=](void *h) { return (long)VEMO_GetLocalPlayTime(P(h), words); }, FALSE, E3},
      {"GetLocalPlayCurTime", [=](void *h) { return (long)VEMO_GetLocalPlayCurTime(P(h), words); }, FALSE, E3},
      {"GetDuration", [=](void *h) { return (long)VEMO_GetDuration(P(h), words, words + 1); }, FALSE, E3},
      {"PlayIsEnd", [=](void *h) { return (long)VEMO_PlayIsEnd(P(h)); }, TRUE, E3},
      {"RefreshPlay", [=](void *h) { return (long)VEMO_RefreshPlay(P(h)); }, FALSE, E3},
      {"StartRemotePlayAudio", [=](void *h) { return (long)VEMO_StartRemotePlayAudio(P(h), 1); }, FALSE, E3},
      {"StopRemotePlayAudio", [=](void *h) { return (long)VEMO_StopRemotePlayAudio(P(h), 0); }, FALSE, E3},
      {"StartLocalPlayAudio", [=](void *h) { return (long)VEMO_StartLocalPlayAudio(P(h), 1); }, FALSE, E3},
      {"StopLocalPlayAudio", [=](void *h) { return (long)VEMO_StopLocalPlayAudio(P(h), 0); }, FALSE, E3},
      {"CapturePicture", [=](void *h) { return (long)VEMO_CapturePicture(P(h), 1, "/tmp/x.bmp"); }, FALSE, E3},
      {"SetImageInfo", [=](void *h) { return (long)VEMO_SetImageInfo(P(h), 1, info); }, FALSE, E3},
      {"StartDraw", [=](void *h) { return (long)VEMO_StartDraw(P(h), 1); }, FALSE, E3},
      {"StopDraw", [=](void *h) { return (long)VEMO_StopDraw(P(h), 1); }, FALSE, E3},
  };
}

TEST_F(ExportFrame, EveryHandleExportRefusesUninitialisedAndUnknownHandles) {
  void *unknown = reinterpret_cast<void *>(0x5000);  // never dereferenced
  for (const HandleCase &c : HandleCases()) {
    // The pass before this one ended initialised, so each export needs a cleanup first to be tried
    // in the uninitialised state.
    VEMO_Cleanup();
    EXPECT_EQ(c.call(unknown), c.failure) << c.name << " before VEMO_Init";
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT) << c.name << " before VEMO_Init";
    // Also clears the error 2 just checked, so the codes read below come from the calls made after
    // initialisation.
    ASSERT_EQ(VEMO_Init(), TRUE);
    for (void *h : {static_cast<void *>(nullptr), unknown}) {
      EXPECT_EQ(c.call(h), c.failure) << c.name << (h ? " unknown handle" : " null handle");
      EXPECT_EQ(VEMO_GetLastError(), c.bad_handle_error) << c.name << (h ? " unknown handle" : " null handle");
    }
  }
  // The rest take no handle: their argument checks.
  PlayHandle *play = nullptr;
  HWND w[1] = {};
  EXPECT_EQ(VEMO_OpenLocalPlay("/x.h264", nullptr, 1, &play), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  // A null place for the resulting player is a parameter error, like the null window array above
  // it.
  EXPECT_EQ(VEMO_OpenLocalPlay("/x.h264", w, 1, nullptr), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_OpenLocalPlay(nullptr, w, 1, &play), FALSE);
  // A null path gives the same general error as a file that cannot be opened, not the parameter
  // error of the two calls before.
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_EQ(VEMO_Login(nullptr, 1, "a", "b"), nullptr);
  // A null address counts as a failed connection, so the caller sees the network error and not a
  // parameter error.
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  // The pair 8000 and 16 is kept while the first argument becomes 0, then 1 and 8000 are kept
  // while the last becomes 12. Each open is thus refused for a single changed value.
  EXPECT_EQ(WaveIn_Open(0, 8000, 16), nullptr);
  EXPECT_EQ(WaveIn_Open(1, 8000, 12), nullptr);
  // Start, stop and reset accept a null capture and return 0, their success value, so a result of
  // 0 does not prove that a device was open.
  EXPECT_EQ(WaveIn_Start(nullptr), 0);
  EXPECT_EQ(WaveIn_Stop(nullptr), 0);
  EXPECT_EQ(WaveIn_Reset(nullptr), 0);
}

}  // namespace
