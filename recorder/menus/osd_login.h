// Login dialog (page id 43, table login_menu): a 320 x 240 dialog at
// (250, 160) with the user name and password boxes and OK and Cancel, the
// password always shown as one '*' a character. Its drawing is derived from
// its description (recorder/setup/setup_login.cpp); here are its cursor
// positions and sizes.
#pragma once

// Elements (cursor positions): element k is item k + 1.
enum LoginElement : int { LOGIN_NAME = 0, LOGIN_PASSWORD = 1, LOGIN_OK = 2, LOGIN_CANCEL = 3 };
constexpr int LOGIN_X = 250, LOGIN_Y = 160;     // the dialog on the work page
constexpr int LOGIN_FIELD_MAX = 8;              // characters of a name or password
