// Media system and buffer pools of the simulated processor: the start and
// the release of the whole video state. Pictures live in the simulator's own
// memory, so the pool configuration is checked and kept but nothing is
// reserved for it.
// Entered by the recorder's start-up and power-off paths and by tests.
// Never leaves a thread of the video half running after HI_MPI_SYS_Exit.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/host/mpp/vdec_internal.h"
#include "platform/host/mpp/video_internal.h"

namespace {

constexpr const char kMppVersion[] = "HI_VERSION=Hi3520_MPP_V1.0 host-simulation";

std::mutex g_sys_mutex;               // guards the records below and start/exit
VB_CONF_S g_vb_conf;                  // pool configuration (writer: HI_MPI_VB_SetConf)
bool g_vb_conf_set = false;
bool g_vb_ready = false;              // pools initialised
MPP_SYS_CONF_S g_sys_conf;            // system configuration
bool g_sys_conf_set = false;
std::atomic<bool> g_sys_ready{false}; // media system running (read by every call)

HI_S32 SysErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_SYS, code); }
HI_S32 VbErr(HI_U32 code) { return Mpp_ErrCode(HI_ID_VB, code); }

}  // namespace

namespace mppv {

bool Sys_Ready() { return g_sys_ready.load(); }

uint64_t Sys_NowUs() {
  struct timespec ts = Clock_WallSpec();
  return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

}  // namespace mppv

HI_S32 HI_MPI_VB_SetConf(const VB_CONF_S *pstVbConf) {
  if (!pstVbConf) return VbErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (g_vb_ready) return VbErr(HI_ERR_NOT_PERM);
  for (const auto &pool : pstVbConf->astCommPool) {
    if (pool.u32BlkCnt != 0 && pool.u32BlkSize == 0) return VbErr(HI_ERR_ILLEGAL_PARAM);
  }
  g_vb_conf = *pstVbConf;
  g_vb_conf_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_GetConf(VB_CONF_S *pstVbConf) {
  if (!pstVbConf) return VbErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (!g_vb_conf_set) return VbErr(HI_ERR_NOT_CONFIG);
  *pstVbConf = g_vb_conf;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_Init(HI_VOID) {
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (!g_vb_conf_set) return VbErr(HI_ERR_NOT_CONFIG);
  g_vb_ready = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_Exit(HI_VOID) {
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (g_sys_ready.load()) return VbErr(HI_ERR_NOT_PERM);  // the system still uses them
  g_vb_ready = false;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_SetConf(const MPP_SYS_CONF_S *pstSysConf) {
  if (!pstSysConf) return SysErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (g_sys_ready.load()) return SysErr(HI_ERR_NOT_PERM);
  if (pstSysConf->u32AlignWidth == 0 || (pstSysConf->u32AlignWidth & (pstSysConf->u32AlignWidth - 1))) {
    return SysErr(HI_ERR_ILLEGAL_PARAM);
  }
  g_sys_conf = *pstSysConf;
  g_sys_conf_set = true;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetConf(MPP_SYS_CONF_S *pstSysConf) {
  if (!pstSysConf) return SysErr(HI_ERR_NULL_PTR);
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (!g_sys_conf_set) return SysErr(HI_ERR_NOT_CONFIG);
  *pstSysConf = g_sys_conf;
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_Init(HI_VOID) {
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (!g_vb_ready) return SysErr(HI_ERR_NOT_PERM);
  if (!g_sys_conf_set) return SysErr(HI_ERR_NOT_CONFIG);
  if (g_sys_ready.load()) return HI_SUCCESS;
  g_sys_ready.store(true);
  mppv::Pump_Start();
  Event_Write("mpp", "sys init");
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_Exit(HI_VOID) {
  std::lock_guard<std::mutex> lock(g_sys_mutex);
  if (!g_sys_ready.load()) return HI_SUCCESS;
  g_sys_ready.store(false);
  mppv::Pump_Stop();
  mppv::Vdec_Reset();
  mppv::Md_Reset();
  mppv::Venc_Reset();
  mppv::Vo_Reset();
  mppv::Vi_Reset();
  Event_Write("mpp", "sys exit");
  return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetVersion(MPP_VERSION_S *pstVersion) {
  if (!pstVersion) return SysErr(HI_ERR_NULL_PTR);
  if (!g_sys_ready.load()) return SysErr(HI_ERR_SYS_NOTREADY);
  std::memset(pstVersion, 0, sizeof *pstVersion);
  std::snprintf(pstVersion->aVersion, sizeof pstVersion->aVersion, "%s", kMppVersion);
  return HI_SUCCESS;
}
