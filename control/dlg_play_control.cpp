// The play control panel (dlg_playback_wnd.h): every button becomes a
// UM_PLAY_COMMAND for the playback grid, the slider shows the position the
// grid reports (except while the user holds its thumb) and seeks once when
// it is released. No playback state of its own. User-interface thread only.
#include <iterator>

#include "control/client_session.h"
#include "control/dlg_playback_wnd.h"
#include "control/resource.h"
#include "control/tamo_messages.h"

namespace {

// A button and the grid command it sends; English captions of the seven
// that have one (the split buttons keep theirs in both languages).
struct PlayButton {
  int id;
  WPARAM command;
  const char *english;
};
constexpr PlayButton kButtons[] = {
    {IDC_PLAY_START, PLAY_CMD_PLAY, "Play"},      {IDC_PLAY_PAUSE, PLAY_CMD_PAUSE, "Pause"},
    {IDC_PLAY_STOP, PLAY_CMD_STOP, "Stop"},       {IDC_PLAY_FAST, PLAY_CMD_FAST, "Fast"},
    {IDC_PLAY_REWIND, PLAY_CMD_REVERSE, "Rewind"}, {IDC_PLAY_STEP, PLAY_CMD_STEP, "Step"},
    {IDC_CAPTURE, PLAY_CMD_SNAPSHOT, "CapBMP"},   {IDC_PLAY_SPLIT1, PLAY_CMD_SPLIT1, nullptr},
    {IDC_PLAY_SPLIT4, PLAY_CMD_SPLIT4, nullptr},  {IDC_PLAY_SPLIT9, PLAY_CMD_SPLIT9, nullptr},
    {IDC_PLAY_SPLIT16, PLAY_CMD_SPLIT16, nullptr}, {IDC_PLAY_FULL, PLAY_CMD_FULL_SCREEN, nullptr},
};
constexpr int kSliderMax = 100;

HWND PlayGrid() {
  ClientSession *s = GetClientSession();
  return s ? s->hwndPlayGrid : nullptr;
}

}  // namespace

const MsgMapEntry CDlgPlayControlPanel::messageEntries[] = {
    Msg_CommandRange<&CDlgPlayControlPanel::OnButton>(BN_CLICKED, IDC_CAPTURE, IDC_PLAY_FULL),
    Msg_Notify<&CDlgPlayControlPanel::OnSliderReleased>(NM_RELEASEDCAPTURE, IDC_PLAY_SLIDER),
    Msg_Message<&CDlgPlayControlPanel::OnPlayPosition>(UM_PLAY_POSITION),
};
IMPLEMENT_MESSAGE_MAP(CDlgPlayControlPanel, CDialog)

BOOL CDlgPlayControlPanel::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessageW(GetDlgItem(IDC_PLAY_SLIDER), TBM_SETRANGE, FALSE, MAKELPARAM(0, kSliderMax));
  return TRUE;
}

void CDlgPlayControlPanel::OnButton(UINT id) {
  HWND grid = PlayGrid();
  for (const PlayButton &b : kButtons)
    if (b.id == (int)id && grid) PostMessageW(grid, UM_PLAY_COMMAND, b.command, 0);
}

void CDlgPlayControlPanel::OnSliderReleased(NMHDR *, LRESULT *result) {
  const LRESULT position = SendMessageW(GetDlgItem(IDC_PLAY_SLIDER), TBM_GETPOS, 0, 0);
  HWND grid = PlayGrid();
  if (grid) SendMessageW(grid, UM_PLAY_COMMAND, PLAY_CMD_SEEK, position);
  *result = 0;
}

LRESULT CDlgPlayControlPanel::OnPlayPosition(WPARAM wParam, LPARAM) {
  // While the user holds the thumb it stays where the mouse put it: a report
  // then would move it back under the mouse, and the release would seek to
  // the play position instead of the place the user chose.
  HWND slider = GetDlgItem(IDC_PLAY_SLIDER);
  if (::GetCapture() == slider) return 0;
  if (wParam <= (WPARAM)kSliderMax) SendMessageW(slider, TBM_SETPOS, TRUE, (LPARAM)wParam);
  return 0;
}

void CDlgPlayControlPanel::ShowPanel(int show) {
  ClientSession *s = GetClientSession();
  if (show == SW_SHOW) {
    if (s && s->english)
      for (const PlayButton &b : kButtons)
        if (b.english) SetDlgItemText(b.id, b.english);
  } else if (HWND grid = PlayGrid()) {
    PostMessageW(grid, UM_PLAY_COMMAND, PLAY_CMD_STOP, 0);
  }
  ShowWindow(show);
}
