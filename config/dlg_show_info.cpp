// "显示设置" (DlgShowInfo): the Display section's switching intervals of the
// main and spot monitors, whether video loss is ignored, and the VGA
// resolution. Bytes 10 and 11 travel back as they were read. Dialog thread.
#include "config/page_rules.h"
#include "config/quvo_pages.h"
#include "config/setting_lists.h"

namespace {

// Moves one settings section between a struct and a set of drop-down lists. The constructor gives
// DlgSectionPage the address and size of m_display, so loading and saving work on that single
// copy. FillControls selects the list rows that match the copy, and OnSave writes the selected
// values back into it before SaveSection. The lists must be bound and filled before a stored value
// can be selected.
constexpr FieldLabel kShowInfoFields[] = {{"MainInterval", IDC_LABEL_MAIN_INTERVAL},
                                          {"SpotInterval", IDC_LABEL_SPOT_INTERVAL},
                                          {"IgnoreVideoLoss", IDC_LABEL_IGNORE_VIDEO_LOSS},
                                          {"VGAMode", IDC_LABEL_VGA_MODE}};
constexpr PageLabels kShowInfoLabels = {kShowInfoFields, std::size(kShowInfoFields)};
// The initialiser is positional: the caption comes first, then the texts for a failed read, a
// failed write and a successful write.
constexpr PageTexts kShowInfoTexts = {"显示信息", "获取显示信息失败", "设置显示信息失败", "设置显示信息成功",
                                      MB_ICONERROR, false, &kShowInfoLabels};

const char *const kOsdDevices[] = {"HD", "AD"};

}  // namespace

const MsgMapEntry DlgShowInfo::messageEntries[] = {
    Msg_Command<&DlgShowInfo::OnSave>(BN_CLICKED, IDC_SAVE),
};
IMPLEMENT_MESSAGE_MAP(DlgShowInfo, DlgSectionPage)

DlgShowInfo::DlgShowInfo(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_SHOW_INFO, parent, login, SETUP_ID_DISPLAY, &m_display, sizeof m_display, kShowInfoTexts) {}

// Binds the list members to their windows and carries no values.
void DlgShowInfo::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_MAIN_INTERVAL, m_mainInterval);
  DDX_Control(dx, IDC_SPOT_INTERVAL, m_spotInterval);
  DDX_Control(dx, IDC_IGNORE_VIDEO_LOSS, m_ignoreVideoLoss);
  DDX_Control(dx, IDC_VGA_MODE, m_vgaMode);
  DDX_Control(dx, IDC_OSD_DEVICE, m_osdDevice);
}

BOOL DlgShowInfo::OnInitDialog() {
  // The base call runs DoDataExchange; before it the list members have no window to fill.
  CDialog::OnInitDialog();
  TranslatePage("DlgShowInfo");
  // The recorder's choices: intervals in seconds, no/yes, the VGA resolutions.
  Setting_FillList(m_mainInterval.m_hWnd, kSettingIntervals);
  Setting_FillList(m_spotInterval.m_hWnd, kSettingIntervals);
  Setting_FillList(m_ignoreVideoLoss.m_hWnd, kSettingNoYes);
  Setting_FillList(m_vgaMode.m_hWnd, kSettingVgaModes);
  AddItems(m_osdDevice, kOsdDevices, std::size(kOsdDevices));
  for (CComboBox *list : {&m_mainInterval, &m_spotInterval, &m_ignoreVideoLoss, &m_vgaMode, &m_osdDevice}) {
    list->SetCurSel(0);
  }
  return LoadAndShow();
}

void DlgShowInfo::FillControls() {
  // Lives until the function returns, so it covers all four selections.
  FillScope fill(this);
  Setting_Select(m_mainInterval.m_hWnd, m_display.MainInterval);
  Setting_Select(m_spotInterval.m_hWnd, m_display.SpotInterval);
  Setting_Select(m_ignoreVideoLoss.m_hWnd, m_display.IgnoreVideoLoss);
  Setting_Select(m_vgaMode.m_hWnd, m_display.VGAMode);
}

void DlgShowInfo::OnSave() {
  UpdateData(TRUE);
  // The present value goes in as the fallback, so a list without a selection leaves the field
  // unchanged.
  m_display.MainInterval = (uint32_t)Setting_Selected(m_mainInterval.m_hWnd, m_display.MainInterval);
  m_display.SpotInterval = (uint32_t)Setting_Selected(m_spotInterval.m_hWnd, m_display.SpotInterval);
  // This field and VGAMode are narrowed to one byte: a list value of 256 would be stored as 0.
  m_display.IgnoreVideoLoss = (uint8_t)Setting_Selected(m_ignoreVideoLoss.m_hWnd, m_display.IgnoreVideoLoss);
  m_display.VGAMode = (uint8_t)Setting_Selected(m_vgaMode.m_hWnd, m_display.VGAMode);
  (void)SaveSection();
}
