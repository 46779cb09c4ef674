// Board console commands of the simulated media processor: monitor
// pictures, injected motion, camera states, the encoder's and the
// decoder's channels, the windows showing decoders and their clock.
// Entered by the console server thread. Never writes a file outside the
// data root: picture paths are taken relative to <root>/board/ or must lie
// inside the root.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cache.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host/mpp/clip_store.h"
#include "platform/host/mpp/vdec_internal.h"
#include "platform/host/mpp/video_internal.h"
#include "platform/mpp_vdec.h"
#include "platform/root.h"

namespace {

using namespace mppv;
namespace fs = std::filesystem;

// Turns typed commands into calls on the simulated cameras, encoder, decoder and video outputs,
// and reports their state as text. MppSim_RegisterConsole ties each command name to its handler. A
// handler gets the words of the line, with the arguments starting at w[1], and returns 1 with its
// report in out, or 0 with a usage line or a reason. Commands that change a camera, encoder or
// clock setting go on to the report, so the reply already shows the new state.
constexpr int64_t kMotionDefaultSeconds = 10;
constexpr int64_t kMotionMaxSeconds = 24 * 3600;

// Accepts a whole number within [lo, hi]. Base 0 lets strtol read 0x as hexadecimal and a leading
// 0 as octal, so "010" gives 8 and "08" is refused at the 8. On failure *out keeps its value, and
// callers' defaults rely on that.
bool ParseInt(const std::string &s, long lo, long hi, long *out) {
  if (s.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old value would refuse a
  // good number.
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Where a picture named by a person goes; empty when the name is refused.
std::string MonitorPath(const std::string &name, std::string *why) {
  fs::path p(name);
  // Compares whole path components, so "a..b.png" is accepted while "x/../y.png" is refused.
  for (const auto &part : p) {
    if (part == "..") {
      *why = "path must not contain ..";
      return "";
    }
  }
  const std::string &root = Root_Dir();
  if (root.empty()) {
    *why = "no data root";
    return "";
  }
  std::string full;
  if (p.is_absolute()) {
    // The slash belongs to the comparison: with root /data, a path under /data2 must not match.
    if (name.compare(0, root.size() + 1, root + "/") != 0) {
      *why = "path must lie inside the data root " + root;
      return "";
    }
    full = name;
  } else {
    full = root + "/board/" + name;
  }
  std::error_code ec;
  // A failure lands in ec instead of being thrown and does not refuse the name; CmdMonitor reports
  // it if the picture then cannot be written.
  fs::create_directories(fs::path(full).parent_path(), ec);
  return full;
}

// monitor <dev> <file.png>
int CmdMonitor(const std::vector<std::string> &w, std::string &out) {
  long dev = 0;
  // The word count is tested first, because w[1] exists only if it holds.
  if (w.size() != 3 || !ParseInt(w[1], 0, VO_MAX_DEV_NUM - 1, &dev)) {
    out = "usage: monitor <dev 0 VGA|1 TV|2 spot> <file.png>";
    return 0;
  }
  std::string why;
  std::string path = MonitorPath(w[2], &why);
  if (path.empty()) {
    out = why;
    return 0;
  }
  MonitorImage img;
  if (!Vo_ComposeMonitor((int)dev, &img)) {
    out = "output " + w[1] + " is not set up";
    return 0;
  }
  if (!Vo_WriteMonitorPng(img, path.c_str())) {
    out = "cannot write " + path;
    return 0;
  }
  out = path + " " + std::to_string(img.width) + "x" + std::to_string(img.height) + "\n";
  return 1;
}

// motion <ch> <x> <y> <w> <h> [seconds] | motion clear [<ch>]
int CmdMotion(const std::vector<std::string> &w, std::string &out) {
  long ch = 0;
  if (w.size() >= 2 && w[1] == "clear") {
    if (w.size() == 3 && !ParseInt(w[2], 1, kSimCamCount, &ch)) {
      out = "channel must be 1-16";
      return 0;
    }
    // Channels are typed from 1 but cameras count from 0, so "motion clear 1" clears camera 0; -1
    // clears them all.
    SimCam_ClearMotion(w.size() == 3 ? (int)ch - 1 : -1);
    out = "motion cleared\n";
    return 1;
  }
  long x = 0, y = 0, wd = 0, ht = 0, secs = kMotionDefaultSeconds;
  // These limits check each number alone. x 700 with width 100 passes here, and
  // SimCam_InjectMotion then refuses it because 800 exceeds 704.
  if ((w.size() != 6 && w.size() != 7) || !ParseInt(w[1], 1, kSimCamCount, &ch) ||
      !ParseInt(w[2], 0, kRefWidth - 1, &x) || !ParseInt(w[3], 0, 575, &y) ||
      !ParseInt(w[4], 1, kRefWidth, &wd) || !ParseInt(w[5], 1, 576, &ht) ||
      (w.size() == 7 && !ParseInt(w[6], 1, kMotionMaxSeconds, &secs))) {
    out = "usage: motion <ch 1-16> <x> <y> <w> <h> [seconds]  (pixels of the 704x576 picture)";
    return 0;
  }
  if (!SimCam_InjectMotion((int)ch - 1, (int)x, (int)y, (int)wd, (int)ht, secs * 1000)) {
    out = "rectangle outside the 704x576 picture";
    return 0;
  }
  out = "motion in channel " + w[1] + " for " + std::to_string(secs) + " s\n";
  return 1;
}

// camera [cover <mask>]
int CmdCamera(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 3 && w[1] == "cover") {
    long mask = 0;
    if (!ParseInt(w[2], 0, 0xFFFF, &mask)) {
      out = "mask must be 0-0xFFFF (bit c = channel c+1)";
      return 0;
    }
    // The mask replaces the previous one: 0x5 covers channels 1 and 3 and uncovers the others.
    SimCam_SetCover((uint32_t)mask);
  } else if (w.size() != 1) {
    out = "usage: camera [cover <mask>]";
    return 0;
  }
  // Both masks are read once, so all lines of the report describe the same loss and cover state.
  uint32_t loss = SimCam_GetVideoLoss(), cover = SimCam_GetCover();
  char line[128];
  for (int c = 0; c < kSimCamCount; c++) {
    std::snprintf(line, sizeof line, "channel %d colour #%06X%s%s%s\n", c + 1, SimCam_ChannelRgb(c),
                  (loss >> c) & 1 ? " no-video" : "", (cover >> c) & 1 ? " covered" : "",
                  Cam_MotionActive(c, Clock_MonoMs()) ? " motion" : "");
    out += line;
  }
  return 1;
}

// encoder [idr answer | idr ignore]
int CmdEncoder(const std::vector<std::string> &w, std::string &out) {
  if (w.size() == 3 && w[1] == "idr" && (w[2] == "answer" || w[2] == "ignore")) {
    // Either word reaches this line, so the comparison yields true for "answer" and false for
    // "ignore".
    VencSim_SetAnswerIdrRequests(w[2] == "answer");
  } else if (w.size() != 1) {
    out = "usage: encoder [idr answer | idr ignore]";
    return 0;
  }
  VencSimStats s;
  VencSim_GetStats(&s);
  char line[300];
  // Held in a named string because the c_str() pointer passed to snprintf must stay valid during
  // the call.
  const std::string cache = Cache_Dir(CLIP_CACHE_KIND);
  std::snprintf(line, sizeof line,
                "live cameras 0x%04X pace %.2f streams %llu (live %llu, held back %llu) clips %llu "
                "(%.0f ms coding, %llu bytes), %llu loaded (%.0f ms) from the clip cache %s, %d pending, "
                "I-frame requests %s\n",
                VencSim_GetLiveMask(), Pump_Pace(), (unsigned long long)s.frames_out,
                (unsigned long long)s.frames_live, (unsigned long long)s.frames_stalled,
                (unsigned long long)s.clips_coded, s.clip_code_ms, (unsigned long long)s.clip_bytes,
                (unsigned long long)s.clips_loaded, s.clip_load_ms, cache.empty() ? "(off)" : cache.c_str(),
                Clip_Pending(), VencSim_AnswersIdrRequests() ? "answered" : "left unanswered");
  out = line + Venc_Describe();
  return 1;
}

// decoder
int CmdDecoder(const std::vector<std::string> &, std::string &out) {
  // Arguments are ignored, so extra words after the command do not lead to a usage line.
  VdecSimStats s;
  VdecSim_GetStats(&s);
  char line[200];
  std::snprintf(line, sizeof line, "units %llu pictures %llu errors %llu skipped %llu (%.0f ms decoding)\n",
                (unsigned long long)s.units, (unsigned long long)s.pictures, (unsigned long long)s.errors,
                (unsigned long long)s.skipped, s.decode_ms);
  out = line + Vdec_Describe();
  return 1;
}

// output [clock hold | clock step <ms> | clock run]
int CmdOutput(const std::vector<std::string> &w, std::string &out) {
  long ms = 0;
  // Evaluated up front so that a bad or out-of-range number leaves step false and the four words
  // end in the usage reply. The range is 0 to 86400000 ms, one day; a step of 0 holds the clock
  // where it stands.
  const bool step = w.size() == 4 && w[1] == "clock" && w[2] == "step" && ParseInt(w[3], 0, 24L * 3600 * 1000, &ms);
  if (w.size() == 3 && w[1] == "clock" && w[2] == "hold") {
    VoSim_HoldClock(VoSim_ClockMs());
  } else if (w.size() == 3 && w[1] == "clock" && w[2] == "run") {
    // A negative time releases the clock instead of holding it.
    VoSim_HoldClock(-1);
  } else if (step) {  // a running clock is held where the step ends
    // The step counts from the current reading: at 5000, "clock step 40" holds the clock at 5040,
    // and repeating it gives 5080.
    VoSim_HoldClock(VoSim_ClockMs() + ms);
  } else if (w.size() != 1) {
    out = "usage: output [clock hold | clock step <ms> | clock run]";
    return 0;
  }
  out = "clock " + std::to_string(VoSim_ClockMs()) + "\n" + VoSim_DescribeDecoded();
  return 1;
}

}  // namespace

// The help texts here are separate from the usage lines inside the handlers, so a change of syntax
// has to be made in both.
void MppSim_RegisterConsole() {
  Console_Register("monitor", "<dev 0|1|2> <file.png>  picture of a monitor, under <root>/board/",
                   CmdMonitor);
  Console_Register("motion", "<ch> <x> <y> <w> <h> [seconds] | clear [<ch>]  motion in a camera",
                   CmdMotion);
  Console_Register("camera", "[cover <mask>]  camera states; cover lenses", CmdCamera);
  Console_Register("encoder", "[idr answer | idr ignore]  video encoder channels and counters; I-frame requests",
                   CmdEncoder);
  Console_Register("decoder", "video decoder channels and counters", CmdDecoder);
  Console_Register("output", "[clock hold | clock step <ms> | clock run]  the windows showing decoders (time stamp "
                             "shown, pictures waiting); hold, move or free the clock their pictures fall due by",
                   CmdOutput);
}
