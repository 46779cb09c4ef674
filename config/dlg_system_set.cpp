// "系统设置" (DlgSystemSet): the System section's date format, time zone,
// daylight saving, device number, menu language, video standard and
// automatic lock; on request the recorder's clock from this computer's
// clock. Every other byte (magic word, device name, key tone ...) travels
// back as it was read. Dialog thread.
#include <cstdio>

#include "config/edit_filter.h"
#include "config/muti_language.h"
#include "config/page_rules.h"
#include "config/quvo_pages.h"
#include "config/setting_lists.h"
#include "platform/language/text_ids.h"
#include "platform/language/text_lists.h"
#include "sdk/vemo_records.h"

namespace {

constexpr FieldLabel kSystemFields[] = {
    {"DateFormat", IDC_LABEL_DATE_FORMAT}, {"TimeZone", IDC_LABEL_TIME_ZONE},   {"DaylightSaving", IDC_LABEL_DAYLIGHT},
    {"DeviceID", IDC_LABEL_DEVICE_NUMBER}, {"Language", IDC_LABEL_LANGUAGE},   {"VideoStandard", IDC_LABEL_VIDEO_STANDARD},
    {"AutoLock", IDC_LABEL_AUTO_LOCK},     {"Time", IDC_SYSTEM_TIME_LABEL},
};
constexpr PageLabels kSystemLabels = {kSystemFields, std::size(kSystemFields)};
constexpr PageTexts kSystemTexts = {"系统设置", "获取系统信息失败", "设置系统信息失败", "设置系统信息成功",
                                    MB_ICONERROR, false, &kSystemLabels};

constexpr int kDeviceNumberChars = 5;
constexpr FilterRule kDeviceNumberRule = {kDigitChars, 0, 0, false, false, false, "1"};
// Seconds from 1601-01-01 (file time, 100 ns) to 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;
constexpr ULONGLONG kFileTimePerSecond = 10000000ULL;


// The device number box's last accepted text, for the life of the library.
std::string g_deviceNumberRemembered;

}  // namespace

const MsgMapEntry DlgSystemSet::messageEntries[] = {
    Msg_Command<&DlgSystemSet::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgSystemSet::OnDeviceNumberChanged>(EN_CHANGE, IDC_DEVICE_NUMBER),
};
IMPLEMENT_MESSAGE_MAP(DlgSystemSet, DlgSectionPage)

DlgSystemSet::DlgSystemSet(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_SYSTEM_SET, parent, login, SETUP_ID_SYSTEM, &m_system, sizeof m_system, kSystemTexts) {}

void DlgSystemSet::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TIME_ZONE, m_timeZone);
  DDX_Control(dx, IDC_DATE_FORMAT, m_dateFormat);
  DDX_Control(dx, IDC_DAYLIGHT, m_daylight);
  DDX_Control(dx, IDC_LANGUAGE, m_language);
  DDX_Control(dx, IDC_VIDEO_STANDARD, m_videoStandard);
  DDX_Control(dx, IDC_AUTO_LOCK, m_autoLock);
  DDX_Control(dx, IDC_DEVICE_NUMBER, m_deviceEdit);
  DDX_Control(dx, IDC_USE_PC_TIME, m_usePcTime);
  DDX_Text(dx, IDC_DEVICE_NUMBER, m_deviceNumber);
}

BOOL DlgSystemSet::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgSystemSet");
  VEMO_DEVICE_INFO info{};
  uint32_t languages = 0;
  if (VEMO_GetDeviceInfo(m_login, &info)) {
    languages = info.LanguageBits;
  } else {
    fprintf(stderr, "DlgSystemSet::OnInitDialog:%d:device information: error %d, no languages offered\n",
            __LINE__, VEMO_GetLastError());
  }
  // The recorder's choices; of the languages exactly those the recorder
  // reports, each named in itself.
  Setting_FillList(m_timeZone.m_hWnd, kSettingTimeZones);
  Setting_FillList(m_dateFormat.m_hWnd, kSettingDateFormats);
  Setting_FillList(m_daylight.m_hWnd, kSettingDaylight);
  Setting_FillList(m_language.m_hWnd, kSettingLanguages);
  for (int i = m_language.GetCount() - 1; i >= 0; i--) {
    const DWORD_PTR id = m_language.GetItemData(i);
    if (id >= 32 || !(languages & (1u << id))) m_language.DeleteString(i);
  }
  Setting_FillList(m_videoStandard.m_hWnd, kSettingStandards);
  Setting_FillList(m_autoLock.m_hWnd, kSettingAutoLock);
  for (CComboBox *list : {&m_dateFormat, &m_daylight, &m_language, &m_videoStandard, &m_autoLock}) {
    list->SetCurSel(0);
  }
  m_deviceEdit.LimitText(kDeviceNumberChars);
  return LoadAndShow();
}

void DlgSystemSet::FillControls() {
  FillScope fill(this);
  Setting_Select(m_dateFormat.m_hWnd, m_system.DateFormat);
  Setting_Select(m_daylight.m_hWnd, m_system.DaylightSaving);
  Setting_Select(m_videoStandard.m_hWnd, m_system.VideoStandard);
  Setting_Select(m_autoLock.m_hWnd, m_system.AutoLock);
  Setting_Select(m_timeZone.m_hWnd, m_system.TimeZone);
  Setting_Select(m_language.m_hWnd, m_system.Language);
  m_deviceNumber = m_system.DeviceID;
}

void DlgSystemSet::OnSave() {
  // An unreadable device number keeps the previous one; the save goes on.
  UpdateData(TRUE);
  const uint8_t standard = m_system.VideoStandard;
  m_system.DateFormat = (uint32_t)Setting_Selected(m_dateFormat.m_hWnd, m_system.DateFormat);
  m_system.DaylightSaving = (uint32_t)Setting_Selected(m_daylight.m_hWnd, m_system.DaylightSaving);
  m_system.VideoStandard = (uint8_t)Setting_Selected(m_videoStandard.m_hWnd, m_system.VideoStandard);
  m_system.AutoLock = (uint32_t)Setting_Selected(m_autoLock.m_hWnd, m_system.AutoLock);
  m_system.TimeZone = (uint16_t)Setting_Selected(m_timeZone.m_hWnd, m_system.TimeZone);
  // Without a language list (the device information was not read) the
  // recorder's language stays.
  m_system.Language = (uint32_t)Setting_Selected(m_language.m_hWnd, m_system.Language);
  // A new video standard restarts the recorder: it is said before anything is sent.
  if (m_system.VideoStandard != standard) {
    const char *restart = Quvo_Language().m_language == 1 ? kChineseTexts[kTextRestart] : kEnglishTexts[kTextRestart];
    if (MessageBox(restart, Tr(kSystemTexts.caption).c_str(), MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
      m_system.VideoStandard = standard;
      FillScope fill(this);
      Setting_Select(m_videoStandard.m_hWnd, standard);
      return;
    }
  }
  // The section holds one byte: a larger number is stored (and shown) as the highest.
  const int deviceMax = Setting_Row(SETUP_ID_SYSTEM, "DeviceID").max;
  if (m_deviceNumber > deviceMax || m_deviceNumber < 0) {
    m_deviceNumber = m_deviceNumber < 0 ? 0 : deviceMax;
    FillScope fill(this);
    SetDlgItemText(IDC_DEVICE_NUMBER, std::to_string(m_deviceNumber).c_str());
  }
  m_system.DeviceID = (uint8_t)m_deviceNumber;
  (void)SaveSection();
  if (m_usePcTime.GetCheck() == BST_CHECKED) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ft = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    const uint32_t seconds = ft > kFileTimeUnixEpoch ? (uint32_t)((ft - kFileTimeUnixEpoch) / kFileTimePerSecond) : 0;
    if (!QUVO_SetConfig(m_login, SETUP_ID_TIME, &seconds, sizeof seconds)) {
      fprintf(stderr, "DlgSystemSet::OnSave:%d:clock not sent (error %d)\n", __LINE__, VEMO_GetLastError());
    }
  }
}

void DlgSystemSet::OnDeviceNumberChanged() {
  Page_FilterEditChange(this, IDC_DEVICE_NUMBER, kDeviceNumberRule, g_deviceNumberRemembered);
}
