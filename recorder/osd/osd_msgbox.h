// Message boxes over the current page: the one-button box (widget 0), the
// two-button box (widget 1) and the button-less notices, all drawn from the
// page pmsg_box and its 320 x 240 background. Entered by the menu thread
// (and by workers holding the menu mutex); never pans except where stated.
#pragma once

constexpr int MSGBOX_WIDTH = 320, MSGBOX_HEIGHT = 240;
constexpr int SCREEN_NOTICE_X = 250, SCREEN_NOTICE_Y = 160;  // fixed place of the screen notice

// set_text of both boxes: the message into item 0's title (at most 99
// characters). Result -1.
int OSD_MsgBoxSetText(int widget, const char *text);
int OSD_TDE_CreateOneButtonMsgBoxSurface(int widget, int x, int y);
int OSD_OneButtonMsgBoxLayout(int widget);
int OSD_OneButtonMsgBoxDraw(int widget, int focus);
// 0 on the button, -1 elsewhere.
int OSD_OneButtonMsgBoxHitTest(int widget, int x, int y);
int OSD_TDE_CreateMsgBoxSurface(int widget, int x, int y);
int OSD_MsgBoxLayout(int widget);
int OSD_MsgBoxDraw(int widget, int focus);
// 0 OK, 1 Cancel, -1 elsewhere.
int OSD_MsgBoxHitTest(int widget, int x, int y);

// Notices (no keys): language text 2 at (MenuStartX + 160, MenuStartY + 145);
// the caller's text centred over the main menu's background (over the work
// area while the main menu has none), and pans; the caller's text at
// (250, 160), and pans. 0, -1.
int OSD_TDE_CreateNoneButtonMsgBoxSurface();
int OSD_ShowNoticeBox(const char *text);
int OSD_ShowScreenNoticeBox(const char *text);
