// "移动侦测" (DlgMotionDetect): per channel (and the all-channels record 16)
// the sensitivity, the detection area (area dialog or "全部侦测"), the
// reaction, the channels recorded and the monitor switching. Bytes 89-91 of
// each record and the rest of the section travel back as read. Dialog thread.
#include <cstring>

#include "config/alarm_pages.h"
#include "config/quvo_dialogs.h"
#include "config/setting_lists.h"

namespace {

constexpr FieldLabel kMotionLabelsOwn[] = {
    {"Sensitivity", IDC_LABEL_FIRST + 1}, {"Area", IDC_MOTION_AREA}, {"LinkRecord", IDC_MOTION_REC_GROUP}};
constexpr PageLabels kMotionLabels = {kMotionLabelsOwn, std::size(kMotionLabelsOwn), &kAlarmLinkLabels,
                                      IDC_LABEL_FIRST};
constexpr PageTexts kMotionTexts = {"移动侦测", "获取移动侦测参数失败", "设置移动侦测参数失败", "设置移动侦测参数成功",
                                    MB_ICONERROR, false, &kMotionLabels};
constexpr int kMotionRecords = SETUP_CHANNEL_ENTRIES;
// The page's own fields: every motion record but its last three bytes.
constexpr FieldSpan kMotionFields[] = {
    {offsetof(EVENT_SETUP, MotionAlarm), sizeof(MOTION_ALARM), kMotionRecords, 0, offsetof(MOTION_ALARM, pad)},
};
const char *const kAllRecordsItem[] = {"全"};
constexpr uint32_t kDetectEverywhere = 0xFFFFFFFFu;
constexpr int kAreaColumns = 22;
constexpr int kRowsPal = SETUP_MOTION_ROWS, kRowsNtsc = 15;
constexpr uint8_t kAreaHead[2] = {0, 16};  // bytes 0 and 1 of the area record

// Compares all 32 bits of each row. An area with all 22 columns marked by hand gives 0x003FFFFF
// per row, so it does not count as everywhere.
bool DetectsEverywhere(const MOTION_ALARM &m) {
  for (int r = 0; r < SETUP_MOTION_ROWS; r++) {
    if (m.Area[r] != kDetectEverywhere) return false;
  }
  return true;
}

}  // namespace

const MsgMapEntry DlgMotionDetect::messageEntries[] = {
    Msg_Command<&DlgMotionDetect::OnSave>(BN_CLICKED, IDC_SAVE),
    Msg_Command<&DlgMotionDetect::OnChannelChanged>(CBN_SELCHANGE, IDC_ALARM_SOURCE),
    Msg_Command<&DlgMotionDetect::OnSetArea>(BN_CLICKED, IDC_MOTION_AREA),
    Msg_Command<&DlgMotionDetect::OnAllDetect>(BN_CLICKED, IDC_MOTION_ALL),
    Msg_Command<&DlgMotionDetect::OnCopyTo>(BN_CLICKED, IDC_MOTION_COPY),
};
IMPLEMENT_MESSAGE_MAP(DlgMotionDetect, DlgEventPage)

DlgMotionDetect::DlgMotionDetect(DlgConfigMain *parent, LoginHandle *login)
    : DlgEventPage(IDD_MOTION_DETECT, parent, login, kMotionTexts, kMotionFields, std::size(kMotionFields)) {}

BOOL DlgMotionDetect::OnInitDialog() {
  DlgEventPage::OnInitDialog();
  TranslatePage("DlgMotionDetect");
  Setting_FillList(GetDlgItem(IDC_MOTION_SENSITIVITY), kSettingSensitivities);
  Page_SelectList(*this, IDC_MOTION_SENSITIVITY, 0);
  for (int id : {IDC_ALARM_MAIN, IDC_ALARM_SPOT}) FillChannelList(id);
  // The list index serves directly as the record index, so the list needs one item per record, in
  // record order.
  Page_AddNumbers(*this, IDC_ALARM_SOURCE, kMotionRecords - 1, kAllRecordsItem, std::size(kAllRecordsItem));
  Page_SelectList(*this, IDC_ALARM_SOURCE, 0);
  return LoadAndShow();
}

void DlgMotionDetect::FillControls() { ExchangeChannel(false, m_current); }

// Moves one record between the controls and m_event; nothing is sent here. Saving leaves out the
// area, which OnSetArea and OnAllDetect write into the record at once.
void DlgMotionDetect::ExchangeChannel(bool save, int c) {
  // Also covers a list without a selection, whose index is negative.
  if (c < 0 || c >= kMotionRecords) return;
  MOTION_ALARM &m = m_event.MotionAlarm[c];
  if (save) {
    StoreLinks(m);
    m.Sensitivity = (uint8_t)Setting_Selected(GetDlgItem(IDC_MOTION_SENSITIVITY), m.Sensitivity);
    return;
  }
  ShowLinks(m);
  Setting_Select(GetDlgItem(IDC_MOTION_SENSITIVITY), m.Sensitivity);
  const bool everywhere = DetectsEverywhere(m);
  CheckDlgButton(m_hWnd, IDC_MOTION_ALL, everywhere ? BST_CHECKED : BST_UNCHECKED);
  ::EnableWindow(GetDlgItem(IDC_MOTION_AREA), !everywhere);
}

void DlgMotionDetect::OnChannelChanged() {
  // The list already shows the new channel while the other controls still hold the old one's
  // values, so they are stored under the old index before m_current changes.
  ExchangeChannel(true, m_current);
  m_current = Page_ListIndex(*this, IDC_ALARM_SOURCE);
  ExchangeChannel(false, m_current);
}

void DlgMotionDetect::OnAllDetect() {
  if (m_current < 0 || m_current >= kMotionRecords) return;
  const bool checked = IsDlgButtonChecked(m_hWnd, IDC_MOTION_ALL) == BST_CHECKED;
  if (checked) {
    // Overwrites the drawn area. Clearing the box later leaves these rows full and only enables
    // the area button again.
    for (int r = 0; r < SETUP_MOTION_ROWS; r++) m_event.MotionAlarm[m_current].Area[r] = kDetectEverywhere;
  }
  ::EnableWindow(GetDlgItem(IDC_MOTION_AREA), !checked);
}

void DlgMotionDetect::OnSetArea() {
  if (m_current < 0 || m_current >= kMotionRecords) return;
  DlgSetArea area(this);
  uint8_t *record = area.m_area;
  std::memcpy(record, kAreaHead, sizeof kAreaHead);
  record[kAreaColumnsAt] = kAreaColumns;
  // PAL shows 18 rows, NTSC 15 (also when the standard cannot be read).
  SYSTEM_SETUP system{};
  if (m_login) (void)QUVO_GetConfig(m_login, SETUP_ID_SYSTEM, &system, sizeof system, 0);
  const int rows = system.VideoStandard == 0 ? kRowsNtsc : kRowsPal;
  record[kAreaRowsAt] = (uint8_t)rows;
  MOTION_ALARM &m = m_event.MotionAlarm[m_current];
  for (int r = 0; r < rows; r++) {
    for (int j = 0; j < kAreaColumns; j++) {
      // Cells lie column by column, kAreaMaxRows apart, and the leftmost column is the highest bit
      // used, 21. Column 2 of row 3 is therefore bit 19 of Area[3] and cell kAreaMaxRows * 2 + 3.
      record[kAreaCellsAt + kAreaMaxRows * j + r] = (m.Area[r] >> (kAreaColumns - 1 - j)) & 1u;
    }
  }
  // The dialog worked on its own buffer, so cancelling leaves the record as it was.
  if (area.DoModal() != IDOK) return;
  for (int r = 0; r < SETUP_MOTION_ROWS; r++) {
    uint32_t word = 0;
    // Rows beyond those shown skip this loop and are stored as zero: with 15 rows, Area[15] and up
    // are cleared. Bits 22 to 31 also end up zero.
    for (int j = 0; r < rows && j < kAreaColumns; j++) {
      if (record[kAreaCellsAt + kAreaMaxRows * j + r] == 1) word |= 1u << (kAreaColumns - 1 - j);
    }
    m.Area[r] = word;
  }
}

void DlgMotionDetect::OnCopyTo() {
  // Stores the controls first, so that the copies carry what is on screen.
  ExchangeChannel(true, m_current);
  Page_CopyRecord(m_event.MotionAlarm, kMotionRecords, m_current);
}

void DlgMotionDetect::OnSave() {
  // Edits to other channels reached m_event when the channel was changed, so only the current one
  // is still to be stored before the section is sent.
  ExchangeChannel(true, m_current);
  m_current = Page_ListIndex(*this, IDC_ALARM_SOURCE);
  ExchangeChannel(false, m_current);
  (void)SaveSection();
}
