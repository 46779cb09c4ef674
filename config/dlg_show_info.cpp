// "显示设置" (DlgShowInfo): the Display section's switching intervals of the
// main and spot monitors, whether video loss is ignored, and the VGA
// resolution. Bytes 10 and 11 travel back as they were read. Dialog thread.
#include "config/quvo_pages.h"

namespace {

constexpr PageTexts kShowInfoTexts = {"显示信息", "获取显示信息失败", "设置显示信息失败", "设置显示信息成功"};

// Switching intervals (seconds) in index order, as the template lists them.
const char *const kIntervals[] = {"1",  "2",  "3",  "5",   "10",  "15",  "20", "30",
                                  "40", "50", "60", "120", "180", "300", "600"};
const char *const kVgaModes[] = {"800x600@60", "1024x768@60", "1280x1024@60"};
constexpr DlgInitItems kShowInfoInit[] = {
    {IDC_MAIN_INTERVAL, kIntervals, std::size(kIntervals)},
    {IDC_SPOT_INTERVAL, kIntervals, std::size(kIntervals)},
    {IDC_VGA_MODE, kVgaModes, std::size(kVgaModes)},
};
const char *const kNoYes[] = {"否", "是"};
const char *const kOsdDevices[] = {"HD", "AD"};
constexpr int kVgaModeFirst = 7;  // VGAMode 7 800x600 is the list's first item


}  // namespace

const MsgMapEntry DlgShowInfo::messageEntries[] = {
    Msg_Command<&DlgShowInfo::OnSave>(BN_CLICKED, IDC_SAVE),
};
IMPLEMENT_MESSAGE_MAP(DlgShowInfo, DlgSectionPage)

DlgShowInfo::DlgShowInfo(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_SHOW_INFO, parent, login, SETUP_ID_DISPLAY, &m_display, sizeof m_display, kShowInfoTexts) {
  m_dlgInit = kShowInfoInit;
  m_dlgInitCount = std::size(kShowInfoInit);
}

void DlgShowInfo::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_MAIN_INTERVAL, m_mainInterval);
  DDX_Control(dx, IDC_SPOT_INTERVAL, m_spotInterval);
  DDX_Control(dx, IDC_IGNORE_VIDEO_LOSS, m_ignoreVideoLoss);
  DDX_Control(dx, IDC_VGA_MODE, m_vgaMode);
  DDX_Control(dx, IDC_OSD_DEVICE, m_osdDevice);
}

BOOL DlgShowInfo::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgShowInfo");
  AddItems(m_ignoreVideoLoss, kNoYes, std::size(kNoYes));
  AddItems(m_osdDevice, kOsdDevices, std::size(kOsdDevices));
  for (CComboBox *list : {&m_mainInterval, &m_spotInterval, &m_ignoreVideoLoss, &m_vgaMode, &m_osdDevice}) {
    list->SetCurSel(0);
  }
  return LoadAndShow();
}

void DlgShowInfo::FillControls() {
  FillScope fill(this);
  m_mainInterval.SetCurSel((int)m_display.MainInterval);
  m_spotInterval.SetCurSel((int)m_display.SpotInterval);
  m_ignoreVideoLoss.SetCurSel(m_display.IgnoreVideoLoss);
  m_vgaMode.SetCurSel(m_display.VGAMode - kVgaModeFirst);
}

void DlgShowInfo::OnSave() {
  UpdateData(TRUE);
  m_display.MainInterval = Page_Selection(m_mainInterval, m_display.MainInterval);
  m_display.SpotInterval = Page_Selection(m_spotInterval, m_display.SpotInterval);
  m_display.IgnoreVideoLoss = Page_Selection(m_ignoreVideoLoss, m_display.IgnoreVideoLoss);
  m_display.VGAMode = Page_Selection(m_vgaMode, m_display.VGAMode, kVgaModeFirst);
  (void)SaveSection();
}
