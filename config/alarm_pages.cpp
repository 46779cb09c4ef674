// What the six alarm pages share (see alarm_pages.h): the Event section's
// copy sent with the page's own fields laid over a fresh read, the controls
// of an alarm's reaction, record channels and monitor switching; and the
// four event-action pages. Dialog thread only.
#include "config/alarm_pages.h"

#include "config/setting_lists.h"

#include <cstdio>
#include <cstring>

namespace {

// Settings travel between m_event, the page's copy of the Event section, and the controls. Show
// functions set controls from a record or mask; Stored functions read them back, taking the old
// value where a list offers none. An event-action page finds its record by byte offset, so one
// class serves all four rows of kEventActions. On a save the controls go into m_event first, and
// PrepareSend then merges that copy with the recorder's current section.
constexpr int kOutputs = IDC_ALARM_OUT_LAST - IDC_ALARM_OUT_FIRST + 1;
constexpr int kRecordBoxes = IDC_ALARM_REC_LAST - IDC_ALARM_REC_FIRST + 1;

UINT Checked(bool on) { return on ? BST_CHECKED : BST_UNCHECKED; }

}  // namespace

// A page whose map names DlgEventPage as its base inherits these handlers and need not list the
// record boxes itself.
const MsgMapEntry DlgEventPage::messageEntries[] = {
    Msg_Command<&DlgEventPage::OnRecordAll>(BN_CLICKED, IDC_ALARM_REC_ALL),
    Msg_CommandRange<&DlgEventPage::OnRecordChannel>(BN_CLICKED, IDC_ALARM_REC_FIRST, IDC_ALARM_REC_LAST),
};
IMPLEMENT_MESSAGE_MAP(DlgEventPage, DlgSectionPage)

DlgEventPage::DlgEventPage(UINT dialogId, DlgConfigMain *parent, LoginHandle *login, const PageTexts &texts,
                           const FieldSpan *own, size_t ownCount)
    : DlgSectionPage(dialogId, parent, login, SETUP_ID_EVENT, &m_event, sizeof m_event, texts),
      m_own(own),
      m_ownCount(ownCount) {}

// Derived pages call this before LoadAndShow, because ShowReaction can only select a hold time
// once the list is filled.
BOOL DlgEventPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // The recorder's hold times (as its relays hold them).
  Setting_FillList(GetDlgItem(IDC_ALARM_HOLD), kSettingHoldTimes);
  Page_SelectList(*this, IDC_ALARM_HOLD, 0);
  return TRUE;
}

bool DlgEventPage::PrepareSend() {
  // Another alarm page (or another client) may have changed the section
  // since this page read it: only this page's fields are taken from its copy.
  EVENT_SETUP fresh;
  // If this read fails, m_event keeps the user's edits, and false reports that nothing was merged.
  if (!QUVO_GetConfig(m_login, SETUP_ID_EVENT, &fresh, sizeof fresh, 0)) {
    fprintf(stderr, "DlgEventPage::PrepareSend:%d:event section not read again (error %d)\n", __LINE__,
            VEMO_GetLastError());
    return false;
  }
  // The overlay must come before the assignment, which would otherwise wipe the edits. Afterwards
  // m_event also holds what others changed outside the page's spans. On an event-action page m_own
  // points to m_span, a member constructed after the base class, so the base constructor may store
  // that pointer but must not read through it.
  Section_Overlay(&m_event, &fresh, sizeof fresh, m_own, m_ownCount);
  m_event = fresh;
  return true;
}

void DlgEventPage::ShowReaction(const AlarmReaction &r) {
  CheckDlgButton(m_hWnd, IDC_ALARM_BUZZER, Checked(r.buzzer));
  CheckDlgButton(m_hWnd, IDC_ALARM_EMAIL, Checked(r.email));
  Setting_Select(GetDlgItem(IDC_ALARM_HOLD), r.hold);
  // Bit i belongs to control IDC_ALARM_OUT_FIRST + i, so the output boxes need consecutive ids in
  // output order.
  for (int i = 0; i < kOutputs; i++) CheckDlgButton(m_hWnd, IDC_ALARM_OUT_FIRST + i, Checked(r.outputs & (1u << i)));
}

AlarmReaction DlgEventPage::StoredReaction(const AlarmReaction &shown) const {
  AlarmReaction r = shown;
  r.buzzer = IsDlgButtonChecked(m_hWnd, IDC_ALARM_BUZZER) == BST_CHECKED ? 1 : 0;
  r.email = IsDlgButtonChecked(m_hWnd, IDC_ALARM_EMAIL) == BST_CHECKED ? 1 : 0;
  // r.hold still carries the value from shown here, which makes it the fallback.
  r.hold = (uint32_t)Setting_Selected(GetDlgItem(IDC_ALARM_HOLD), r.hold);
  // The mask is rebuilt from zero so that a cleared box drops its bit; the result holds only bits
  // that have a box.
  r.outputs = 0;
  for (int i = 0; i < kOutputs; i++) {
    if (IsDlgButtonChecked(m_hWnd, IDC_ALARM_OUT_FIRST + i) == BST_CHECKED) r.outputs |= 1u << i;
  }
  return r;
}

void DlgEventPage::ShowChannels(uint32_t mask) {
  // Bit i stands for channel i + 1: mask 0x5 ticks the first and third boxes.
  for (int i = 0; i < kRecordBoxes; i++) CheckDlgButton(m_hWnd, IDC_ALARM_REC_FIRST + i, Checked(mask & (1u << i)));
  // "全部" shows whether every channel records.
  OnRecordChannel(IDC_ALARM_REC_FIRST);
}

uint32_t DlgEventPage::StoredChannels() const {
  uint32_t mask = 0;
  for (int i = 0; i < kRecordBoxes; i++) {
    if (IsDlgButtonChecked(m_hWnd, IDC_ALARM_REC_FIRST + i) == BST_CHECKED) mask |= 1u << i;
  }
  return mask;
}

void DlgEventPage::FillChannelList(int id) {
  Setting_FillList(GetDlgItem(id), kSettingChannels);
  Page_SelectList(*this, id, 0);
}

void DlgEventPage::SelectChannel(int id, uint8_t channel) { Setting_Select(GetDlgItem(id), channel); }

// The channel passed in is the record's present value, returned when the list has no usable
// selection.
uint8_t DlgEventPage::SelectedChannel(int id, uint8_t channel) const {
  return (uint8_t)Setting_Selected(GetDlgItem(id), channel);
}

// Clearing the "all" box clears every channel too. Its own state is never stored, since
// StoredChannels reads only the channel boxes.
void DlgEventPage::OnRecordAll() {
  const UINT state = IsDlgButtonChecked(m_hWnd, IDC_ALARM_REC_ALL) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
  for (int i = 0; i < kRecordBoxes; i++) CheckDlgButton(m_hWnd, IDC_ALARM_REC_FIRST + i, state);
}

// The id is ignored because the answer depends on all the boxes; ShowChannels can therefore pass
// any of them.
void DlgEventPage::OnRecordChannel(UINT) {
  // Starts from "all ticked" and takes it back at the first box found clear.
  CheckDlgButton(m_hWnd, IDC_ALARM_REC_ALL, BST_CHECKED);
  for (int i = 0; i < kRecordBoxes; i++) {
    if (IsDlgButtonChecked(m_hWnd, IDC_ALARM_REC_FIRST + i) != BST_CHECKED) {
      CheckDlgButton(m_hWnd, IDC_ALARM_REC_ALL, BST_UNCHECKED);
      break;
    }
  }
}

namespace {
// The first four names are the record fields that Reaction_Of reads; the last two are the monitor
// switching fields used by ShowLinks.
constexpr FieldLabel kAlarmLinkFields[] = {
    {"ContinueTime", IDC_ALARM_HOLD_LABEL}, {"SensorOut", IDC_ALARM_OUT_GROUP},   {"Beep", IDC_ALARM_BUZZER},
    {"Email", IDC_ALARM_EMAIL},             {"PopupMain", IDC_ALARM_MAIN_LABEL}, {"PopupSpot", IDC_ALARM_SPOT_LABEL},
};
}  // namespace
// constinit rules out run-time initialization, so tables in other source files can refer to this
// one whatever the start-up order.
constinit const PageLabels kAlarmLinkLabels = {kAlarmLinkFields, std::size(kAlarmLinkFields)};

// ---- Event actions -----------------------------------------------------------

const EventActionRow kEventActions[4] = {
    {IDD_DISK_ERROR, "DlgDiskError", offsetof(EVENT_SETUP, Harddisk),
     {"硬盘错误", "获取硬盘错误参数失败", "设置硬盘错误参数失败", "设置硬盘错误参数成功", MB_ICONERROR, false,
      &kAlarmLinkLabels}},
    {IDD_PSW_ERROR, "DlgPSWError", offsetof(EVENT_SETUP, PasswordError),
     {"密码错误", "获取密码错误参数失败", "设置密码错误参数失败", "设置密码错误参数成功", MB_ICONERROR, false,
      &kAlarmLinkLabels}},
    {IDD_VIDEO_LOSS, "DlgVideoLoss", offsetof(EVENT_SETUP, VideoLoss),
     {"视频丢失检测", "获取视频丢失报警参数失败", "设置视频丢失报警参数失败", "设置视频丢失报警参数成功",
      MB_ICONERROR, false, &kAlarmLinkLabels}},
    {IDD_VIDEO_MASK, "DlgVideoMask", offsetof(EVENT_SETUP, Cover),
     {"视频遮挡检测", "获取视频遮挡报警参数失败", "设置视频遮挡报警参数失败", "设置视频遮挡报警参数成功",
      MB_ICONERROR, false, &kAlarmLinkLabels}},
};

const MsgMapEntry DlgEventAction::messageEntries[] = {
    Msg_Command<&DlgEventAction::OnSave>(BN_CLICKED, IDC_SAVE),
};
IMPLEMENT_MESSAGE_MAP(DlgEventAction, DlgEventPage)

// The page's own fields: hold time, outputs, buzzer and mail of its record.
DlgEventAction::DlgEventAction(DlgConfigMain *parent, LoginHandle *login, const EventActionRow &row)
    : DlgEventPage(row.dialogId, parent, login, row.texts, &m_span, 1),
      m_row(row),
      m_span{row.offset, sizeof(EVENT_ACTION), 1, 0, offsetof(EVENT_ACTION, pad)} {}

namespace {
// Returns a copy, made with memcpy because the record is reached by a byte offset and not by a
// typed member. Changes to it reach the section only when they are copied back, as OnSave does.
EVENT_ACTION ActionAt(const EVENT_SETUP &event, uint32_t offset) {
  EVENT_ACTION a;
  std::memcpy(&a, reinterpret_cast<const uint8_t *>(&event) + offset, sizeof a);
  return a;
}
}  // namespace

BOOL DlgEventAction::OnInitDialog() {
  DlgEventPage::OnInitDialog();
  TranslatePage(m_row.className);
  return LoadAndShow();
}

void DlgEventAction::FillControls() {
  ShowReaction(Reaction_Of(ActionAt(m_event, m_row.offset)));
}

void DlgEventAction::OnSave() {
  EVENT_ACTION a = ActionAt(m_event, m_row.offset);
  // Only the four reaction fields are replaced; the rest of the record stays as it was read.
  Reaction_Put(a, StoredReaction(Reaction_Of(a)));
  // Must precede SaveSection: PrepareSend takes this page's fields from m_event, not from the
  // controls.
  std::memcpy(reinterpret_cast<uint8_t *>(&m_event) + m_row.offset, &a, sizeof a);
  (void)SaveSection();
}
