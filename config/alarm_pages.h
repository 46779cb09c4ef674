// The six pages of "报警设置": alarm input, motion detection and the four
// event actions (disk error, password error, video loss, video cover).
// Each keeps a copy of the whole Event section; a save reads the section
// again and lays only the page's own fields over it before sending, so a
// save on one page never takes back what another page saved. Dialog thread.
#pragma once
#include "config/page_rules.h"
#include "config/quvo_pages.h"

// The names of what every alarm page shows of an alarm: its reaction (hold
// time, outputs, buzzer, mail) and the monitor switching; the four event
// action pages name their fields so, the alarm input and motion pages go on
// from their own.
extern const PageLabels kAlarmLinkLabels;

// What an alarm sets off, as the page's controls show it.
struct AlarmReaction {
  uint32_t hold;     // ContinueTime index
  uint32_t outputs;  // bit i: output i + 1
  uint8_t buzzer;
  uint8_t email;
};

// The reaction of an alarm record (SENSOR_ALARM, MOTION_ALARM, EVENT_ACTION
// name these fields alike), and back.
template <typename Record>
AlarmReaction Reaction_Of(const Record &r) {
  return {r.ContinueTime, r.SensorOut, r.Beep, r.Email};
}
template <typename Record>
void Reaction_Put(Record &r, const AlarmReaction &a) {
  r.ContinueTime = a.hold;
  r.SensorOut = a.outputs;
  r.Beep = a.buzzer;
  r.Email = a.email;
}

// What every alarm page shares: the section copy with its own fields, and
// the controls of what an alarm sets off (hold time, outputs, buzzer,
// mail), of the channels it records and of the monitor switching.
class DlgEventPage : public DlgSectionPage {
 public:
  DlgEventPage(UINT dialogId, DlgConfigMain *parent, LoginHandle *login, const PageTexts &texts,
               const FieldSpan *own, size_t ownCount);
  EVENT_SETUP m_event{};
  // The recorder's hold times in the hold-time list.
  BOOL OnInitDialog() override;

 protected:
  bool PrepareSend() override;
  void ShowReaction(const AlarmReaction &r);
  // The controls' reaction; a hold time the list does not show stays as
  // in shown.
  AlarmReaction StoredReaction(const AlarmReaction &shown) const;
  void ShowChannels(uint32_t mask);
  uint32_t StoredChannels() const;
  // What alarm input and motion records share: the reaction, the channels
  // recorded and the monitor switching, between a record and the controls.
  template <typename Record>
  void ShowLinks(const Record &r) {
    ShowReaction(Reaction_Of(r));
    ShowChannels(r.LinkRecord);
    SelectChannel(IDC_ALARM_MAIN, r.PopupMain);
    SelectChannel(IDC_ALARM_SPOT, r.PopupSpot);
  }
  template <typename Record>
  void StoreLinks(Record &r) {
    Reaction_Put(r, StoredReaction(Reaction_Of(r)));
    r.LinkRecord = StoredChannels();
    r.PopupMain = SelectedChannel(IDC_ALARM_MAIN, r.PopupMain);
    r.PopupSpot = SelectedChannel(IDC_ALARM_SPOT, r.PopupSpot);
  }
  // The recorder's channel choices (none, channels 1-16) in a list, and
  // a channel of a list.
  void FillChannelList(int id);
  void SelectChannel(int id, uint8_t channel);
  uint8_t SelectedChannel(int id, uint8_t channel) const;
  void OnRecordAll();
  void OnRecordChannel(UINT id);

 private:
  const FieldSpan *m_own;
  size_t m_ownCount;
  DECLARE_MESSAGE_MAP()
};

// "报警输入": the alarm inputs' records, one input at a time.
class DlgAlarmInput : public DlgEventPage {
 public:
  DlgAlarmInput(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  int m_startPreset = 0, m_endPreset = 0;

 private:
  void FillControls() override;
  void ExchangeSensor(bool save, int sensor);
  void OnSensorChanged();
  void OnPresetChanged(UINT id);
  void OnCopyTo();
  void OnSave();
  int m_current = 0;
  DECLARE_MESSAGE_MAP()
};

// "移动侦测": the channels' motion records, one channel (or all) at a time.
class DlgMotionDetect : public DlgEventPage {
 public:
  DlgMotionDetect(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;

 private:
  void FillControls() override;
  void ExchangeChannel(bool save, int channel);
  void OnChannelChanged();
  void OnSetArea();
  void OnAllDetect();
  void OnCopyTo();
  void OnSave();
  int m_current = 0;
  DECLARE_MESSAGE_MAP()
};

// One event-action page: which record of the section and its texts.
struct EventActionRow {
  UINT dialogId;
  const char *className;
  uint32_t offset;  // of the EventAction record in the Event section
  PageTexts texts;
};
extern const EventActionRow kEventActions[4];  // disk, password, video loss, cover

// "硬盘错误", "密码错误", "视频丢失", "视频遮挡": one EventAction record each.
class DlgEventAction : public DlgEventPage {
 public:
  DlgEventAction(DlgConfigMain *parent, LoginHandle *login, const EventActionRow &row);
  BOOL OnInitDialog() override;

 private:
  void FillControls() override;
  void OnSave();
  const EventActionRow &m_row;
  FieldSpan m_span;
  DECLARE_MESSAGE_MAP()
};
