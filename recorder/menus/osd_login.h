// Login dialog (page id 43, table login_menu): a 320 x 240 dialog at
// (250, 160) with the user name and password boxes and OK and Cancel. The
// dialog is composed once and kept as its background; the values are drawn
// over it, the password always as one '*' a character. Entered by the menu
// thread only.
#pragma once

// Elements (cursor positions): element k is item k + 1.
enum LoginElement : int { LOGIN_NAME = 0, LOGIN_PASSWORD = 1, LOGIN_OK = 2, LOGIN_CANCEL = 3, LOGIN_ELEMENTS = 4 };
constexpr int LOGIN_X = 250, LOGIN_Y = 160;     // the dialog on the work page
constexpr int LOGIN_FIELD_MAX = 8;              // characters of a name or password

int OSD_TDE_CreateLoginSurface();
int OSD_LayoutLogin();
// Draws the dialog with `element` highlighted (*last 5000: all). 0, -1.
int OSD_DrawLogin(int *last, int element);
// Element strictly holding (x, y), or -1.
int OSD_HitTestLogin(int x, int y);
// Takes the edit box's text (at most 8 characters) into the name or the
// password; an empty text leaves the field as it was. 0, -1 other elements.
int OSD_UpdateLoginField(const char *text, int element);
