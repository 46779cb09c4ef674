// "报警输入" (DlgAlarmInput): per alarm input the sensor type, the reaction
// (hold time, outputs, buzzer, mail), the channels recorded, the channels
// switched onto the main and the spot monitor, and the PTZ channel with its
// preset range. Inputs 1-16 only; entry 16 of the section and the bytes the
// page does not edit travel back as read. Dialog thread.
#include <cstdio>
#include <cstring>

#include "config/alarm_pages.h"
#include "config/quvo_dialogs.h"
#include "config/edit_filter.h"
#include "config/setting_lists.h"

namespace {

constexpr FieldLabel kSensorLabelsOwn[] = {
    {"SensorType", IDC_LABEL_FIRST + 1}, {"LinkPTZ", IDC_LABEL_FIRST + 2}, {"Prtset", IDC_LABEL_FIRST + 3},
    {"Curset", IDC_LABEL_FIRST + 4},     {"LinkRecord", IDC_SENSOR_REC_GROUP},
};
constexpr PageLabels kSensorLabels = {kSensorLabelsOwn, std::size(kSensorLabelsOwn), &kAlarmLinkLabels,
                                      IDC_LABEL_FIRST};
constexpr PageTexts kAlarmInputTexts = {"报警输入", "获取报警输入参数失败", "设置报警输入参数失败",
                                        "设置报警输入参数成功", MB_ICONERROR, false, &kSensorLabels};
constexpr int kSensors = 16;
// The page's own fields of inputs 1-16: outputs to the sensor type (16-28),
// monitor switching to mail (30-36).
constexpr FieldSpan kSensorFields[] = {
    {0, sizeof(SENSOR_ALARM), kSensors, offsetof(SENSOR_ALARM, SensorOut),
     offsetof(SENSOR_ALARM, reserved) - offsetof(SENSOR_ALARM, SensorOut)},
    {0, sizeof(SENSOR_ALARM), kSensors, offsetof(SENSOR_ALARM, PopupMain),
     offsetof(SENSOR_ALARM, pad) - offsetof(SENSOR_ALARM, PopupMain)},
};
constexpr int kPresetChars = 3;
int PresetMax() { return Setting_Row(SETUP_ID_EVENT, "Prtset").max; }

// The preset boxes' last accepted texts, for the life of the library.
std::string g_presetRemembered[2];

// A preset as the byte field holds it; a larger number is stored as the highest.
uint8_t PresetByte(int value) { return (uint8_t)(value < 0 ? 0 : value > PresetMax() ? PresetMax() : value); }

}  // namespace

const MsgMapEntry DlgAlarmInput::messageEntries[] = {
    Msg_Command<&DlgAlarmInput::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgAlarmInput::OnSensorChanged>(CBN_SELCHANGE, IDC_ALARM_SOURCE),
    Msg_Command<&DlgAlarmInput::OnCopyTo>(BN_CLICKED, IDC_SENSOR_COPY),
    Msg_CommandRange<&DlgAlarmInput::OnPresetChanged>(EN_CHANGE, IDC_SENSOR_PRESET_FIRST, IDC_SENSOR_PRESET_LAST),
};
IMPLEMENT_MESSAGE_MAP(DlgAlarmInput, DlgEventPage)

DlgAlarmInput::DlgAlarmInput(DlgConfigMain *parent, LoginHandle *login)
    : DlgEventPage(IDD_ALARM_INPUT, parent, login, kAlarmInputTexts, kSensorFields, std::size(kSensorFields)) {}

void DlgAlarmInput::DoDataExchange(CDataExchange *dx) {
  DDX_Text(dx, IDC_SENSOR_PRESET_FIRST, m_startPreset);
  DDX_Text(dx, IDC_SENSOR_PRESET_LAST, m_endPreset);
}

BOOL DlgAlarmInput::OnInitDialog() {
  DlgEventPage::OnInitDialog();
  TranslatePage("DlgAlarmInput");
  for (int id : {IDC_SENSOR_PRESET_FIRST, IDC_SENSOR_PRESET_LAST}) SendDlgItemMessageW(m_hWnd, id, EM_LIMITTEXT, kPresetChars, 0);
  // The sensor types in the recorder's order; the copy holds the network form (inverted).
  Setting_FillList(GetDlgItem(IDC_SENSOR_TYPE), kSettingSensorTypes, 1, 0, -1,
                   &Setting_Row(SETUP_ID_EVENT, "SensorAlarm.SensorType"));
  Page_SelectList(*this, IDC_SENSOR_TYPE, 0);
  for (int id : {IDC_SENSOR_PTZ, IDC_ALARM_MAIN, IDC_ALARM_SPOT}) FillChannelList(id);
  Page_AddNumbers(*this, IDC_ALARM_SOURCE, kSensors);
  Page_SelectList(*this, IDC_ALARM_SOURCE, 0);
  std::memset(&m_event, 0, sizeof m_event);
  return LoadAndShow();
}

void DlgAlarmInput::FillControls() { ExchangeSensor(false, m_current); }

void DlgAlarmInput::ExchangeSensor(bool save, int k) {
  if (k < 0 || k >= kSensors) return;
  SENSOR_ALARM &a = m_event.SensorAlarm[k];
  if (save) {
    UpdateData(TRUE);  // an unreadable preset keeps the number held before
    StoreLinks(a);
    a.LinkPTZ = SelectedChannel(IDC_SENSOR_PTZ, a.LinkPTZ);
    a.Prtset = PresetByte(m_startPreset);
    a.Curset = PresetByte(m_endPreset);
    a.SensorType = (uint8_t)Setting_Selected(GetDlgItem(IDC_SENSOR_TYPE), a.SensorType);
    m_startPreset = a.Prtset;
    m_endPreset = a.Curset;
  } else {
    ShowLinks(a);
    SelectChannel(IDC_SENSOR_PTZ, a.LinkPTZ);
    Setting_Select(GetDlgItem(IDC_SENSOR_TYPE), a.SensorType);
    m_startPreset = a.Prtset;
    m_endPreset = a.Curset;
  }
  UpdateData(FALSE);  // the presets as stored (a capped one shows 255)
}

void DlgAlarmInput::OnSensorChanged() {
  ExchangeSensor(true, m_current);
  m_current = Page_ListIndex(*this, IDC_ALARM_SOURCE);
  ExchangeSensor(false, m_current);
}

void DlgAlarmInput::OnPresetChanged(UINT id) {
  const FilterRule rule = {kDigitChars, PresetMax(), 1, false, false, false, "1"};
  Page_FilterEditChange(this, (int)id, rule, g_presetRemembered[id - IDC_SENSOR_PRESET_FIRST]);
}

void DlgAlarmInput::OnCopyTo() {
  ExchangeSensor(true, m_current);
  Page_CopyRecord(m_event.SensorAlarm, kSensors, m_current);
}

void DlgAlarmInput::OnSave() {
  ExchangeSensor(true, Page_ListIndex(*this, IDC_ALARM_SOURCE));
  (void)SaveSection();
}
