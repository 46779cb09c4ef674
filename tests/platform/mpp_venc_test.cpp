// Simulated video encoder: real H.264 streams as access units of packs,
// I-frame requests, attribute changes in place, replay loops that decode
// across the loop point, live coding, JPEG snapshots.
#include <fcntl.h>

#include <cstdio>

#include <jpeglib.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <fstream>

#include "platform/eventlog.h"
#include "platform/host/mpp/venc_state.h"
#include "tests/platform/mpp_test_util.h"
#include "tests/support/h264_pictures.h"

// POSIX has the program declare environ itself; posix_spawn needs it to hand this process's
// environment on to the child.
extern char **environ;

using namespace mpptest;

namespace {

// Every test gets its own root directory. It is a member, so it outlives TearDown, and StopMpp
// runs while the directory still exists.
class VencTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    StartMpp();
    // A pace of 1.0 is the camera's own rate, so 20.0 keeps tests that fetch many pictures short.
    // A test that depends on real timing has to set its own pace afterwards.
    VencSim_SetPace(20.0);
  }
  void TearDown() override { StopMpp(); }
  TempRoot root;
};

// Compares whole lines, so a change to the wording of a logged event fails the tests that look for
// it.
bool HasLine(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines) {
    if (l == text) return true;
  }
  return false;
}

// ffmpeg, when installed, as an independent decoder: true when it decodes
// the file without a message.
int FfmpegDecodesClean(const std::string &file, const std::string &log) {
  const char *ffmpeg = "/usr/bin/ffmpeg";
  // The result has three values: -1 when ffmpeg is absent or cannot be started, 1 for a decode
  // without complaint, 0 for anything else. Callers must rule out -1 before they treat it as a
  // verdict.
  if (access(ffmpeg, X_OK) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 2 goes to the log, truncated first, so text left from an earlier run cannot count
  // as a complaint.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", file, "-f", "null", "-"};
  std::vector<char *> argv;
  // argv only points into the strings of args, so args must stay alive and unchanged until the
  // spawn has returned.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, ffmpeg, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status alone is not enough: ffmpeg can report damaged pictures and still exit with 0,
  // so the log must be empty too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadFileBytes(log).empty() ? 1 : 0;
}

}  // namespace

TEST_F(VencTest, StreamOpensWithSpsPpsIdrThenPFramesAtTheConfiguredSize) {
  CreateH264(0, 0, 0, H264Attr(352, 288, 25, 10, 256, true));
  Decoder dec;
  std::vector<Au> aus(12);
  for (auto &au : aus) {
    ASSERT_TRUE(FetchAu(0, &au));
    // The types announced in the pack headers must agree with the NAL units actually found in the
    // bytes.
    EXPECT_EQ(NalTypes(au.bytes), std::vector<int>(au.types.begin(), au.types.end()));
    dec.Feed(au.bytes);
  }
  EXPECT_EQ(aus[0].types, (std::vector<uint32_t>{H264E_NALU_SPS, H264E_NALU_PPS, H264E_NALU_ISLICE}));
  // With a GOP of 10, pictures 1 to 9 refer back to picture 0, and picture 10 starts the next
  // group with an IDR.
  for (int i = 1; i < 10; i++) EXPECT_EQ(aus[i].types, std::vector<uint32_t>{H264E_NALU_PSLICE}) << i;
  EXPECT_TRUE(aus[10].idr());
  for (int i = 1; i < 12; i++) EXPECT_GE(aus[i].pts, aus[i - 1].pts);
  EXPECT_EQ(dec.errors, 0);
  EXPECT_EQ(dec.pictures, 12);
  EXPECT_EQ(dec.width, 352);
  EXPECT_EQ(dec.height, 288);
  auto lines = Event_ReadLines("mpp");
  EXPECT_TRUE(HasLine(lines, "venc chn 0 create h264 352x288 fps 25 gop 10 256kbps main"));
  EXPECT_TRUE(HasLine(lines, "venc grp 0 bind vi 0,0"));
}

TEST_F(VencTest, IFrameRequestMakesTheNextCodedPictureAnIdr) {
  CreateH264(0, 0, 0, H264Attr(176, 144, 25, 50, 64, true));
  Au au;
  // Takes the opening IDR out of the way. With a GOP of 50 the next regular one is picture 50, so
  // an IDR found shortly after this can only come from the request.
  for (int i = 0; i < 5; i++) ASSERT_TRUE(FetchAu(0, &au));
  ASSERT_EQ(HI_MPI_VENC_RequestIDR(0), HI_SUCCESS);
  VENC_CHN_STAT_S st;
  ASSERT_EQ(HI_MPI_VENC_Query(0, &st), HI_SUCCESS);
  // Streams already waiting were coded before the request.
  int idr_at = -1;
  // With 3 streams waiting, i runs from 0 to 4: the three waiting, one that may have been in the
  // coder when the request came, and the IDR itself.
  for (uint32_t i = 0; i <= st.u32LeftStreamFrames + 1 && idr_at < 0; i++) {
    ASSERT_TRUE(FetchAu(0, &au));
    if (au.idr()) idr_at = (int)i;
  }
  EXPECT_GE(idr_at, 0) << "no IDR right after the request (GOP is 50)";
  EXPECT_TRUE(HasLine(Event_ReadLines("mpp"), "venc chn 0 idr request"));
}

TEST_F(VencTest, AttributeChangeTakesEffectInPlace) {
  CreateH264(0, 0, 0, H264Attr(176, 144, 25, 25, 64, true));
  Au au;
  ASSERT_TRUE(FetchAu(0, &au));
  VENC_ATTR_H264_S a{};
  // ca only points at a, so the call below fills a, and edits to a are what SetChnAttr later sees.
  // Starting from the current values leaves all but the GOP and bitrate unchanged.
  VENC_CHN_ATTR_S ca{PT_H264, &a};
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &ca), HI_SUCCESS);
  a.u32Gop = 5;
  a.u32Bitrate = 48;
  ASSERT_EQ(HI_MPI_VENC_SetChnAttr(0, &ca), HI_SUCCESS);
  VENC_ATTR_H264_S back{};
  VENC_CHN_ATTR_S cb{PT_H264, &back};
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &cb), HI_SUCCESS);
  EXPECT_EQ(back.u32Gop, 5u);
  EXPECT_EQ(back.u32Bitrate, 48u);
  // Size cannot change in place.
  VENC_ATTR_H264_S bigger = a;
  bigger.u32PicWidth = 352;
  VENC_CHN_ATTR_S cc{PT_H264, &bigger};
  EXPECT_EQ(HI_MPI_VENC_SetChnAttr(0, &cc), Mpp_ErrCode(HI_ID_VENC, HI_ERR_NOT_PERM));
  // Streams coded before the change drain; then the stream runs with GOP 5.
  ASSERT_EQ(VencSim_WaitClipsReady(20000), 1);
  Decoder dec;
  // The decoder needs the first unit, fetched before the change, because it carries the parameter
  // sets and the picture that the following P pictures refer to.
  dec.Feed(au.bytes);
  std::vector<int> idr_positions;
  for (int i = 0; i < 90; i++) {
    ASSERT_TRUE(FetchAu(0, &au));
    if (au.idr()) idr_positions.push_back(i);
    dec.Feed(au.bytes);
  }
  ASSERT_GE(idr_positions.size(), 5u);
  // Only the last four gaps are checked, since earlier ones may still show the old GOP of 25. At
  // least five IDRs are required above, so k starts at 1 or later and k - 1 stays in range.
  for (size_t k = idr_positions.size() - 4; k < idr_positions.size(); k++) {
    EXPECT_EQ(idr_positions[k] - idr_positions[k - 1], 5) << "IDR " << k;
  }
  EXPECT_EQ(dec.errors, 0);
  EXPECT_TRUE(HasLine(Event_ReadLines("mpp"), "venc chn 0 attr h264 176x144 fps 25 gop 5 48kbps main"));
}

TEST_F(VencTest, ReplayedClipDecodesAcrossThreeLoops) {
  // 25 frames/s with a GOP of 25: the clip holds two GOPs, 50 frames.
  CreateH264(0, 0, 2, H264Attr(352, 288, 25, 25, 384, true));
  VencSim_SetSplitPacks(0, 1);
  Decoder dec;
  std::string file = root.dir + "/loops.h264";
  std::ofstream out(file, std::ios::binary);
  int idrs = 0;
  // 153 pictures pass the loop point at 50, 100 and 150 and go three pictures beyond the last. One
  // decoder takes them all, so a break at a loop point shows up as an error.
  for (int i = 0; i < 3 * 50 + 3; i++) {
    Au au;
    ASSERT_TRUE(FetchAu(0, &au));
    if (au.idr()) idrs++;
    dec.Feed(au.bytes);
    out.write(reinterpret_cast<const char *>(au.bytes.data()), (std::streamsize)au.bytes.size());
  }
  // Closing flushes the buffered bytes, so ffmpeg reads the complete file.
  out.close();
  VencSim_SetSplitPacks(0, 0);
  // IDRs fall at pictures 0, 25, 50, 75, 100, 125 and 150.
  EXPECT_EQ(idrs, 7);
  EXPECT_EQ(dec.errors, 0);
  EXPECT_EQ(dec.pictures, 153);
  int ff = FfmpegDecodesClean(file, root.dir + "/ffmpeg.log");
  if (ff >= 0) {
    EXPECT_EQ(ff, 1) << ReadFileBytes(root.dir + "/ffmpeg.log");
  }
}

// Column (pixels) of the middle of the moving marker above the caption of
// a PAL CIF camera picture (rows 488-495 of the 576-line picture, white),
// -1 when no marker shows. It moves one step with every camera picture.
double MarkerColumn(const DecodedPicture &p) {
  // Scales the two PAL rows to the picture's height, multiplying first to keep precision: at 288
  // lines they become rows 244 and 247.
  const int rows[] = {p.height * 489 / 576, p.height * 494 / 576};
  double sum = 0;
  int n = 0;
  for (int x = 0; x < p.width; x++) {
    bool white = true;
    // A column counts only when it is bright in both rows, so a bright pixel in just one of them
    // is ignored.
    for (int y : rows) white = white && p.y[(size_t)y * p.width + x] > 170;
    if (white) sum += x, n++;
  }
  // The mean of the white columns: columns 10 to 13 give 11.5.
  return n ? sum / n : -1;
}

TEST_F(VencTest, LiveCodedCameraThatFellBehindCodesEveryPictureItMissedInTurn) {
  // The camera's own rate: the coder keeps pace with the camera until it
  // is held, then has the pictures of the time it stood still to code.
  VencSim_SetPace(1.0);
  VencSim_SetLiveMask(1u << 0);
  CreateH264(0, 0, 0, H264Attr(352, 288, 25, 25, 2048, true));
  // 64 leaves ample room for the backlog built up below, about 12 pictures.
  ASSERT_EQ(HI_MPI_VENC_SetMaxStreamCnt(0, 64), HI_SUCCESS);
  std::string stream;
  Au au;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(FetchAu(0, &au));
    stream.append(au.bytes.begin(), au.bytes.end());
  }
  {
    // The live worker stands still (as on a machine whose cores are busy):
    // a dozen pictures fall due meanwhile.
    std::lock_guard<std::mutex> hold(mppv::g_venc.mutex);
    // At 25 pictures a second, 500 ms covers 12.5 picture times. The lock ends with this block,
    // before fetching resumes.
    Clock_SleepMs(500);
  }
  // 15 units reach past the dozen missed pictures; with the 3 from before the pause they make the
  // 18 expected below.
  for (int i = 0; i < 15; i++) {
    ASSERT_TRUE(FetchAu(0, &au));
    stream.append(au.bytes.begin(), au.bytes.end());
  }
  int errors = 0;
  const std::vector<DecodedPicture> pictures = DecodeH264(stream, &errors);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(pictures.size(), 18u);
  double before = MarkerColumn(pictures[0]);
  ASSERT_GE(before, 0);
  for (size_t i = 1; i < pictures.size(); i++) {
    const double at = MarkerColumn(pictures[i]);
    ASSERT_GE(at, 0) << "picture " << i;
    // A camera picture coded twice would leave the marker where it was, give or take coding noise.
    // The absolute value also accepts a jump back to the other side.
    EXPECT_GE(std::abs(at - before), 1.5) << "picture " << i << " shows the camera picture of the one before it";
    before = at;
  }
}

TEST_F(VencTest, LiveCodedCameraStreamsAndSwitchesBackToReplay) {
  // Bit n of the mask stands for channel n, here channel 5.
  VencSim_SetLiveMask(1u << 5);
  CreateH264(5, 5, 5, H264Attr(352, 288, 25, 12, 256, true));
  Decoder dec;
  Au au;
  ASSERT_TRUE(FetchAu(5, &au));
  EXPECT_TRUE(au.idr());
  dec.Feed(au.bytes);
  for (int i = 0; i < 8; i++) {
    ASSERT_TRUE(FetchAu(5, &au));
    dec.Feed(au.bytes);
  }
  VencSimStats st;
  VencSim_GetStats(&st);
  // Nine units have been fetched, one and then eight; the coder may already be further ahead,
  // hence at least.
  EXPECT_GE(st.frames_live, 9u);
  // The next picture coded is an IDR: those queued before the request (the
  // channel's buffer at most, however far a busy test fell behind) and one
  // being coded as it came go out first.
  HI_U32 queued_most = 0;
  ASSERT_EQ(HI_MPI_VENC_GetMaxStreamCnt(5, &queued_most), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_RequestIDR(5), HI_SUCCESS);
  bool idr = false;
  for (HI_U32 i = 0; i < queued_most + 2 && !idr; i++) {
    ASSERT_TRUE(FetchAu(5, &au));
    idr = au.idr();
    dec.Feed(au.bytes);
  }
  EXPECT_TRUE(idr);
  VencSim_SetLiveMask(0);
  // The same decoder carries on across the switch, so replay must join the live stream without a
  // decoding error. 40 pictures span more than three GOPs of 12.
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(FetchAu(5, &au));
    dec.Feed(au.bytes);
  }
  EXPECT_EQ(dec.errors, 0);
  EXPECT_EQ(dec.width, 352);
}

TEST_F(VencTest, DescriptorAndStreamsSurviveAChannelRebuild) {
  CreateH264(1, 1, 1, H264Attr(176, 144, 25, 10, 64, true));
  int fd = HI_MPI_VENC_GetFd(1);
  ASSERT_GE(fd, 0);
  Au au;
  ASSERT_TRUE(FetchAu(1, &au));
  // The channel has to be unregistered before it can be destroyed, and it goes before its group.
  // Unbinding the input alone is not enough, as the refused destroy shows.
  ASSERT_EQ(HI_MPI_VENC_UnbindInput(1), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_DestroyChn(1), Mpp_ErrCode(HI_ID_VENC, HI_ERR_NOT_PERM));  // still registered
  ASSERT_EQ(HI_MPI_VENC_StopRecvPic(1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_UnRegisterChn(1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_DestroyChn(1), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_DestroyGroup(1), HI_SUCCESS);
  VENC_CHN_STAT_S st;
  EXPECT_EQ(HI_MPI_VENC_Query(1, &st), Mpp_ErrCode(HI_ID_VENC, HI_ERR_UNEXIST));
  CreateH264(1, 1, 1, H264Attr(176, 144, 25, 10, 64, true));
  // The rebuilt channel must return the same descriptor, so a caller that kept it in a poll set
  // can go on using it.
  EXPECT_EQ(HI_MPI_VENC_GetFd(1), fd);
  ASSERT_TRUE(FetchAu(1, &au));
  EXPECT_TRUE(au.idr());
  EXPECT_TRUE(HasLine(Event_ReadLines("mpp"), "venc chn 1 destroy"));
}

TEST_F(VencTest, RefusesBadAttributesAndCallsOutOfOrder) {
  struct Case {
    const char *name;
    VENC_ATTR_H264_S attr;
    HI_U32 err;
  };
  VENC_ATTR_H264_S good = H264Attr(352, 288, 25, 25, 256, true);
  VENC_ATTR_H264_S odd = good, fast = good, nogop = good, field = good;
  // Each bad copy differs from the good attributes in a single field, so the refusal can be traced
  // to that field.
  odd.u32PicWidth = 351;
  fast.u32TargetFramerate = 31;
  nogop.u32Gop = 0;
  field.bField = HI_TRUE;
  const Case cases[] = {{"odd width", odd, HI_ERR_ILLEGAL_PARAM},
                        {"rate above input", fast, HI_ERR_ILLEGAL_PARAM},
                        {"no gop", nogop, HI_ERR_ILLEGAL_PARAM},
                        {"field coding", field, HI_ERR_NOT_SUPPORT}};
  for (const Case &c : cases) {
    // The channel attribute takes a non-const pointer, hence the cast. Every refused create must
    // leave channel 3 free, or the good create after the loop would fail.
    VENC_CHN_ATTR_S ca{PT_H264, const_cast<VENC_ATTR_H264_S *>(&c.attr)};
    EXPECT_EQ(HI_MPI_VENC_CreateChn(3, &ca, nullptr), Mpp_ErrCode(HI_ID_VENC, c.err)) << c.name;
  }
  VENC_CHN_ATTR_S ca{PT_H264, &good};
  ASSERT_EQ(HI_MPI_VENC_CreateChn(3, &ca, nullptr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_CreateChn(3, &ca, nullptr), Mpp_ErrCode(HI_ID_VENC, HI_ERR_EXIST));
  EXPECT_EQ(HI_MPI_VENC_StartRecvPic(3), Mpp_ErrCode(HI_ID_VENC, HI_ERR_NOT_PERM));  // not registered
  EXPECT_EQ(HI_MPI_VENC_RegisterChn(3, 3), Mpp_ErrCode(HI_ID_VENC, HI_ERR_UNEXIST));  // no group
  VENC_PACK_S pack{};
  VENC_STREAM_S s{&pack, 1, 0};
  // HI_FALSE asks for no waiting, so a channel without pictures answers at once that its buffer is
  // empty.
  EXPECT_EQ(HI_MPI_VENC_GetStream(3, &s, HI_FALSE), Mpp_ErrCode(HI_ID_VENC, HI_ERR_BUF_EMPTY));
  EXPECT_EQ(HI_MPI_VENC_ReleaseStream(3, &s), Mpp_ErrCode(HI_ID_VENC, HI_ERR_ILLEGAL_PARAM));
  // Channels count from 0, so VENC_MAX_CHN_NUM is the first number out of range.
  EXPECT_EQ(HI_MPI_VENC_GetFd(VENC_MAX_CHN_NUM), -1);
}

TEST_F(VencTest, SnapshotChannelGivesAJpegOfTheCameraAtItsSize) {
  VENC_ATTR_JPEG_S j{0, 352 * 288 * 2, 352, 288, HI_TRUE, HI_TRUE, 0, 3};
  VENC_CHN_ATTR_S ca{PT_JPEG, &j};
  ASSERT_EQ(HI_MPI_VENC_CreateGroup(16), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(32, &ca, nullptr), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_SetMaxStreamCnt(32, 1), HI_SUCCESS);
  const int cam = 6;
  // Each input device carries four cameras, so camera 6 is device 1, channel 2.
  ASSERT_EQ(HI_MPI_VENC_BindInput(16, cam / 4, cam % 4), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_RegisterChn(16, 32), HI_SUCCESS);
  ASSERT_EQ(HI_MPI_VENC_StartRecvPic(32), HI_SUCCESS);
  Au au;
  ASSERT_TRUE(FetchAu(32, &au, 2000));
  EXPECT_EQ(au.types, (std::vector<uint32_t>{JPEGE_PACK_HEAD, JPEGE_PACK_DATA}));
  EXPECT_EQ(HI_MPI_VENC_StopRecvPic(32), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_UnRegisterChn(32), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_VENC_UnbindInput(16), HI_SUCCESS);
  // The file as the recorder writes it: SOI, the packs, EOI.
  std::vector<uint8_t> file = {0xFF, 0xD8};
  file.insert(file.end(), au.bytes.begin(), au.bytes.end());
  file.push_back(0xFF);
  file.push_back(0xD9);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from this buffer without copying it, so file must stay unchanged until
  // decoding has finished.
  jpeg_mem_src(&cinfo, file.data(), file.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  // Reading the header sets the default output colours, so RGB has to be chosen after it and
  // before decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  EXPECT_EQ(cinfo.output_width, 352u);
  EXPECT_EQ(cinfo.output_height, 288u);
  std::vector<uint8_t> rows((size_t)352 * 288 * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline moves on with each row read, so it gives both the place to write and the end
    // of the loop.
    JSAMPROW r = rows.data() + (size_t)cinfo.output_scanline * 352 * 3;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Samples row 34 (288 * 12 / 100) at the middle column 176, three bytes to a pixel. The
  // tolerance of 20 allows for JPEG loss.
  const uint8_t *px = rows.data() + ((size_t)(288 * 12 / 100) * 352 + 176) * 3;
  EXPECT_TRUE(Near(Rgb{px[0], px[1], px[2]}, RgbOf(SimCam_ChannelRgb(cam)), 20));
}

TEST(VencLiveSetting, TextNamesTheCamerasCodedLive) {
  struct Case {
    const char *text;
    uint32_t mask;
  };
  // Cameras are numbered from 1 and camera n sets bit n - 1: "1,2,16" gives bits 0, 1 and 15, or
  // 0x8003. Entries that are not numbers from 1 to 16 are skipped without spoiling the rest, so
  // "3,x,17,0,4" keeps only 3 and 4, or 0x000C.
  const Case cases[] = {{"all", 0xFFFF}, {"none", 0}, {"", 0}, {nullptr, 0}, {"1", 1},
                        {"1,2,16", 0x8003}, {"3,x,17,0,4", 0x000C}};
  for (const Case &c : cases) {
    EXPECT_EQ(VencSim_ParseLiveSetting(c.text), c.mask) << (c.text ? c.text : "(unset)");
  }
}
