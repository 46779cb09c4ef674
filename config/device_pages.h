// The pages of "系统配置" and "录像配置" built on the page pattern besides
// the display and system pages: the network page, the channel page and the
// record page; and the user page with its two dialogs. Dialog thread.
#pragma once
#include "common/settings_table.h"
#include "config/grid_paint.h"
#include "config/quvo_pages.h"
#include "classlib/page_controls.h"

// "网络配置": the Net section (addresses, MAC, ports, sub-streams, DDNS,
// e-mail); reads the System section once for the video standard.
class DlgNetConfig : public DlgSectionPage {
 public:
  DlgNetConfig(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  NET_SETUP m_net{};
  int m_videoStandard = 0;  // System byte 55: 1 PAL, else NTSC
  int m_webPort = 0, m_talkPort = 0, m_mediaPort = 0, m_smtpPort = 0, m_mobilePort = 0;
  std::string m_ddnsServer, m_ddnsDomain, m_ddnsPassword, m_ddnsUser;

 private:
  void FillControls() override;
  void ExchangeSubStream(bool save);
  void FillFrameRates(int quality, int standard);
  void ShowDdnsServer(int type);
  void EnableDdns(bool on);
  void EnableEmail(bool on);
  // The texts and ports the recorder would refuse, told before sending; 1 all fine.
  int CheckBeforeSend();
  void OnSave();
  void OnDdnsClicked();
  void OnEmailClicked();
  void OnModeChanged();
  void OnDdnsTypeChanged();
  void OnQualityChanged();
  void OnEditChanged(UINT id);
  CIPAddressCtrl m_ip, m_mask, m_gateway, m_ntp, m_dns1, m_dns2;
  DECLARE_MESSAGE_MAP()
};

// "通道设置": the Camera section, one record (channel or all) at a time.
class DlgVideoInput : public DlgSectionPage {
 public:
  DlgVideoInput(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  CAMERA_SETUP m_camera[SETUP_CHANNEL_ENTRIES]{};
  int m_address = 0;
  std::string m_name;

 private:
  void FillControls() override;
  void OnRestore() override;
  void ExchangeChannel(int channel, bool save);
  void OnChannelChanged();
  void OnSliderDraw(NMHDR *hdr, LRESULT *result);
  void OnAddressChanged();
  void OnNameChanged();
  void OnCopyTo();
  void OnSave();
  int m_current = 0;
  std::string m_nameKept;  // the name box's last text that fits the field
  CSliderCtrl m_brightness, m_contrast, m_saturation, m_hue;
  DECLARE_MESSAGE_MAP()
};

// "录像设置": the Record section with the weekly schedule grid.
class DlgRecordGeneral : public DlgSectionPage {
 public:
  DlgRecordGeneral(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  RECORD_SETUP m_record{};
  int m_videoStandard = 0;  // System byte 55: 1 PAL, 0 NTSC
  SettingBoard m_board;     // the recorder's channels, standard and frame budget

 private:
  void FillControls() override;
  void OnRestore() override;
  void ShowRecorderSection() override;
  void ExchangeChannel(bool save, int channel);
  // The rates offered for the channel shown: up to its resolution's top
  // and what the budget the channels share leaves it.
  void FillFrameRates(int resolution, int standard);
  void DrawSchedule();
  void PlaceDayLabels();
  static COLORREF CellColour(int hour, int day, const void *self);
  void OnChannelChanged();
  void OnResolutionChanged();
  void OnPaintValue(UINT id);
  void OnCopyTo();
  void OnSave();
  LRESULT OnGridPress(WPARAM wParam, LPARAM lParam);
  LRESULT OnGridDrag(WPARAM wParam, LPARAM lParam);
  LRESULT OnGridRelease(WPARAM wParam, LPARAM lParam);
  LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);
  // The point of a page message (lParam) in the grid's client area.
  POINT GridPoint(LPARAM lParam);
  static void PaintCell(int hour, int day, void *self);
  int m_current = 0;
  int m_appliedResolution = 1;
  uint8_t m_paintValue = 0;
  GridGeometry m_grid;
  bool m_dragging = false;  // the left button went down on a cell and is held
  POINT m_dragPoint{};      // where the drag was last seen (grid client)
  CBrush m_gridBrush, m_swatchBrushes[4];  // the grid's ground and the four paint values' swatches
  DECLARE_MESSAGE_MAP()
};

// "用户管理": the User section's list of users; add, modify, delete.
class DlgUser : public DlgSectionPage {
 public:
  DlgUser(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  USER_RECORD m_users[SETUP_USER_COUNT]{};

 private:
  void FillControls() override;
  void OnRestore() override;
  void ShowRecorderSection() override;
  // A user as the page lists it: by the name sent (its number without one).
  std::string RecordName(int record, const uint8_t *sent) const override;
  void OnAddUser();
  void OnModifyUser();
  void OnDeleteUser();
  void OnSave();
  void OnListItemChanged(NMHDR *hdr, LRESULT *result);
  void AppendRow(int slot);
  // Add while a slot is free; Modify and Delete only for a selected user.
  void UpdateButtons();
  CListCtrl m_list;
  DECLARE_MESSAGE_MAP()
};

// "用户参数": name, password and its confirmation of one user; "权限" opens
// the rights. Add mode starts empty; modify mode keeps the name.
class DlgUserParam : public CDialog {
 public:
  DlgUserParam(bool addMode, CWnd *parent);
  BOOL OnInitDialog() override;
  void OnOK() override;
  USER_RECORD m_user{};

 private:
  void OnPasswordChanged();
  void OnRights();
  const char *Caption() const;
  bool m_addMode;
  DECLARE_MESSAGE_MAP()
};

// "设置用户权限": the local and remote rights of one user.
class DlgUserPrivilege : public CDialog {
 public:
  DlgUserPrivilege();
  BOOL OnInitDialog() override;
  void OnOK() override;
  USER_RECORD m_user{};

 private:
  void ExchangeRights(bool save);
};
