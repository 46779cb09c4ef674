// Parameter files: writes sections atomically, reads them bounded, loads
// them into gp_setup_param with the factory fallback. Entered by start-up,
// the setup thread and the queue thread; writes are serialised. A crash
// during a write keeps the previous file whole; a failed write is never
// reported as saved.
#include "recorder/core/setup_param.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/atomic_file.h"
#include "common/vlog.h"
#include "platform/root.h"
#include "recorder/core/setup_check.h"
#include "recorder/core/setup_default.h"

DVRSETUP *gp_setup_param = nullptr;

namespace {
std::mutex g_param_write_mutex;                     // one section write at a time
std::atomic<SetupEmailConfFn> g_email_conf{nullptr};  // registered at start-up

bool ValidId(int id) { return id >= 0 && id < SETUP_SECTION_COUNT; }

// Writes the section's factory values to its file (System: full restore).
int RecoverSection(int id) {
  switch (id) {
    case SETUP_ID_RECORD: return Setup_RecoverRecordCfg();
    case SETUP_ID_CAMERA: return Setup_RecoverCameraCfg();
    case SETUP_ID_EVENT: return Setup_RecoverEventCfg();
    case SETUP_ID_DISPLAY: return Setup_RecoverVgaCfg();
    case SETUP_ID_NET: return Setup_RecoverNetCfg();
    case SETUP_ID_SYSTEM: return Setup_RecoverSystemCfg();
    case SETUP_ID_USER: return Setup_RecoverUserCfg();
    default: return -1;
  }
}
}  // namespace

std::string Setup_ParamFilePath(int id) {
  if (!ValidId(id)) return std::string();
  return Root_Path(kSetupSection[id].file);
}

void Setup_SetEmailConfWriter(SetupEmailConfFn fn) { g_email_conf.store(fn); }

int Setup_WriteParamFile(const void *image, int id) {
  if (!ValidId(id)) {
    std::printf("Setup_WriteParamFile(),wrong Id=%d\n", id);
    return -1;
  }
  if (!image) {
    V_FAIL("section %s: no image\n", kSetupSection[id].name);
    return -1;
  }
  std::string path = Setup_ParamFilePath(id);
  std::lock_guard<std::mutex> lock(g_param_write_mutex);
  if (File_WriteAtomic(path, image, kSetupSection[id].size, 0600) != 0) {
    std::printf("Setup_WriteParamFile(), create %s failed\n", path.c_str());
    return -1;
  }
  if (id == SETUP_ID_NET) {
    SetupEmailConfFn fn = g_email_conf.load();
    NET_SETUP net;
    std::memcpy(&net, image, sizeof net);
    int ok = fn ? fn(&net) : 1;
    explicit_bzero(&net, sizeof net);  // holds the SMTP password
    if (!ok) {
      V_FAIL("e-mail settings after %s: not written\n", path.c_str());
      return -1;
    }
  }
  return 0;
}

long Setup_ReadParamFile(int id, void *out, size_t size) {
  if (!ValidId(id) || !out) return -1;
  size_t want = size < kSetupSection[id].size ? size : kSetupSection[id].size;
  return File_ReadBounded(Setup_ParamFilePath(id), out, want);
}

int Setup_LoadParamFile(int id) {
  if (!ValidId(id) || !gp_setup_param) {
    V_FAIL("section %d: %s\n", id, gp_setup_param ? "wrong id" : "no configuration record");
    return -1;
  }
  const SetupSectionInfo &s = kSetupSection[id];
  uint8_t *section = Setup_SectionPtr(gp_setup_param, id);
  uint8_t image[SETUP_SECTION_MAX];
  std::string path = Setup_ParamFilePath(id);
  long got = Setup_ReadParamFile(id, image, s.size);
  if (got < 0) {
    std::printf("Setup_LoadParamFile(), open %s failed,create it\n", path.c_str());
    if (RecoverSection(id) == 0) got = Setup_ReadParamFile(id, image, s.size);
  }
  int result = 1;
  if (got < 0) {
    // Neither readable nor creatable: run on the factory values in memory
    // rather than on a cleared section, and go on with the other sections.
    std::printf("create %s failed\n", path.c_str());
    if (!Setup_BuildFactoryImage(id, image, s.size)) return 0;
    got = (long)s.size;
    result = 0;
  } else if ((size_t)got < s.size) {
    std::printf("Setup_LoadParamFile(), %s holds %ld of %u bytes\n", path.c_str(), got, s.size);
  }
  std::memcpy(section, image, (size_t)got);
  explicit_bzero(image, sizeof image);  // Net and User images hold passwords
  Setup_ValidateSection(id, section);
  return result;
}

int Setup_LoadAllParamFiles() {
  int result = 0;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    if (Setup_LoadParamFile(id) != 1) result = -1;
  }
  return result;
}
