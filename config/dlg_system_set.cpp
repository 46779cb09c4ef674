// "系统设置" (DlgSystemSet): the System section's date format, time zone,
// daylight saving, device number, menu language, video standard and
// automatic lock; on request the recorder's clock from this computer's
// clock. Every other byte (magic word, device name, key tone ...) travels
// back as it was read. Dialog thread.
#include <cstdio>

#include "config/edit_filter.h"
#include "config/quvo_pages.h"
#include "sdk/vemo_records.h"

namespace {

constexpr PageTexts kSystemTexts = {"系统设置", "获取系统信息失败", "设置系统信息失败", "设置系统信息成功"};

// Time zones by index (not translated).
const char *const kTimeZones[] = {
    "GMT-12:00", "GMT-11:00", "GMT-10:00", "GMT-09:00", "GMT-08:00", "GMT-07:00", "GMT-06:00",
    "GMT-05:00", "GMT-04:00", "GMT-03:30", "GMT-03:00", "GMT-02:00", "GMT-01:00", "GMT+00:00",
    "GMT+01:00", "GMT+02:00", "GMT+03:00", "GMT+03:30", "GMT+04:00", "GMT+04:30", "GMT+05:00",
    "GMT+05:30", "GMT+05:45", "GMT+06:00", "GMT+06:30", "GMT+07:00", "GMT+08:00", "GMT+09:00",
    "GMT+09:30", "GMT+10:00", "GMT+11:00", "GMT+12:00", "GMT+13:00"};
const char *const kDateFormats[] = {"年/月/日", "日/月/年", "月/日/年"};
const char *const kDaylight[] = {"关闭", "欧洲", "美国", "澳大利亚"};
const char *const kVideoStandards[] = {"NTSC", "PAL"};
const char *const kAutoLock[] = {"0", "1", "3", "5", "10", "30"};
// Languages by bit number of the recorder's language set.
const char *const kLanguages[] = {"简体中文", "繁体中文", "英文", "韩文", "日文", "泰国文"};

constexpr int kDeviceNumberChars = 5;
constexpr int kDeviceNumberMax = 255;  // one byte in the section, as the recorder's own page caps it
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
  for (const char *zone : kTimeZones) m_timeZone.AddString(zone);
  AddItems(m_dateFormat, kDateFormats, std::size(kDateFormats));
  AddItems(m_daylight, kDaylight, std::size(kDaylight));
  for (size_t n = 0; n < std::size(kLanguages); n++) {
    if (!(languages & (1u << n))) continue;
    const int at = m_language.AddString(Tr(kLanguages[n]).c_str());
    m_language.SetItemData(at, n);
  }
  AddItems(m_videoStandard, kVideoStandards, std::size(kVideoStandards));
  AddItems(m_autoLock, kAutoLock, std::size(kAutoLock));
  for (CComboBox *list : {&m_dateFormat, &m_daylight, &m_language, &m_videoStandard, &m_autoLock}) {
    list->SetCurSel(0);
  }
  m_deviceEdit.LimitText(kDeviceNumberChars);
  return LoadAndShow();
}

void DlgSystemSet::FillControls() {
  FillScope fill(this);
  m_dateFormat.SetCurSel((int)m_system.DateFormat);
  m_daylight.SetCurSel((int)m_system.DaylightSaving);
  m_videoStandard.SetCurSel(m_system.VideoStandard);
  m_autoLock.SetCurSel((int)m_system.AutoLock);
  m_timeZone.SetCurSel(m_system.TimeZone);
  m_deviceNumber = m_system.DeviceID;
  for (int i = 0; i < m_language.GetCount(); i++) {
    if (m_language.GetItemData(i) == m_system.Language) {
      m_language.SetCurSel(i);
      break;
    }
  }
}

void DlgSystemSet::OnSave() {
  // An unreadable device number keeps the previous one; the save goes on.
  UpdateData(TRUE);
  m_system.DateFormat = Page_Selection(m_dateFormat, m_system.DateFormat);
  m_system.DaylightSaving = Page_Selection(m_daylight, m_system.DaylightSaving);
  m_system.VideoStandard = Page_Selection(m_videoStandard, m_system.VideoStandard);
  m_system.AutoLock = Page_Selection(m_autoLock, m_system.AutoLock);
  m_system.TimeZone = Page_Selection(m_timeZone, m_system.TimeZone);
  // Without a language list (the device information was not read) the
  // recorder's language stays.
  const int lang = m_language.GetCurSel();
  if (lang >= 0) m_system.Language = (uint32_t)m_language.GetItemData(lang);
  // The section holds one byte: a larger number is stored (and shown) as 255.
  if (m_deviceNumber > kDeviceNumberMax || m_deviceNumber < 0) {
    m_deviceNumber = m_deviceNumber < 0 ? 0 : kDeviceNumberMax;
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
