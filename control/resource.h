// Resource numbers of the viewing control (TamoClient): dialog templates,
// controls, menus, strings and bitmaps. Shared by the resource script and
// the code; plain #defines so that wrc reads them too.
#pragma once

// Strings.
#define IDS_TAMOCLIENT 1
#define IDS_TAMOCLIENT_PPG 2
#define IDS_TAMOCLIENT_PPG_CAPTION 200

// Icon, toolbox bitmap and type library.
#define IDI_ABOUTDLL 1
#define IDB_TAMOCLIENT 1

// Dialog templates.
#define IDD_ABOUTBOX_TAMOCLIENT 1
#define IDD_VIDEO_WND 106
#define IDD_LOGIN 107
#define IDD_SEARCH_PANEL 111
#define IDD_PLAY_CONTROL_PANEL 112
#define IDD_LOCAL_CFG 115
#define IDD_PROPPAGE_TAMOCLIENT 200
#define IDD_MAIN 201
#define IDD_LOGIN_EX 202

// Menu: popup 0 "配置" of the "Set" button, popup 1 "现场控制" of a live pane.
#define IDR_MENU_POPUP 234
#define ID_REMOTE_CONFIG 32770
#define ID_LOCAL_SETTINGS 32771
#define ID_LIVE_CLOSE 32801
#define ID_LIVE_CHANNEL_FIRST 32802
#define ID_LIVE_CHANNEL_LAST 32817
#define ID_LIVE_RECORD 32822
#define ID_LIVE_COLOR 32823
#define ID_AUDIO_OFF 32825
#define ID_AUDIO_ON 32827

// Login dialogs.
#define IDC_LABEL_USER 202
#define IDC_LABEL_PASSWORD 203
#define IDC_LABEL_ADDRESS 204
#define IDC_ADDRESS 205
#define IDC_USER 206
#define IDC_PASSWORD 207
#define IDC_LABEL_PORT 208
#define IDC_PORT 209
#define IDC_SUB_STREAM 304
#define IDC_LANGUAGE 311
#define IDC_LABEL_LANGUAGE 312

// Video grid: panes 224-239.
#define IDC_PANE_FIRST 224
#define IDC_PANE_LAST 239

// Main panel.
#define IDC_SET 210
#define IDC_SPLIT1 258
#define IDC_SPLIT4 259
#define IDC_SPLIT9 260
#define IDC_SPLIT16 261
#define IDC_PTZ_UP 262
#define IDC_PTZ_LEFT 263
#define IDC_PTZ_AUTO 264
#define IDC_PTZ_RIGHT 265
#define IDC_PTZ_DOWN 266
#define IDC_RECORD 267
#define IDC_SPEECH 268
#define IDC_LOGO 269
#define IDC_FULLSCREEN 270
#define IDC_ZOOM_IN 271
#define IDC_ZOOM_OUT 272
#define IDC_FOCUS_NEAR 273
#define IDC_IRIS_CLOSE 274
#define IDC_FOCUS_FAR 275
#define IDC_IRIS_OPEN 276
#define IDC_CAPTURE 277
#define IDC_ZOOM_PICTURE 282
#define IDC_FOCUS_PICTURE 283
#define IDC_IRIS_PICTURE 284
#define IDC_LIVE 304
#define IDC_PLAY 313
#define IDC_SET_PRESET 317
#define IDC_CALL_PRESET 318
#define IDC_SET_PRESET_NUMBER 320
#define IDC_CALL_PRESET_NUMBER 321

// Play control panel (resource 112); its snapshot button is IDC_CAPTURE.
#define IDC_PLAY_SLIDER 287
#define IDC_PLAY_START 288
#define IDC_PLAY_PAUSE 289
#define IDC_PLAY_STOP 290
#define IDC_PLAY_FAST 291
#define IDC_PLAY_REWIND 292
#define IDC_PLAY_STEP 293
#define IDC_PLAY_SPLIT1 296
#define IDC_PLAY_SPLIT4 297
#define IDC_PLAY_SPLIT9 298
#define IDC_PLAY_SPLIT16 299
#define IDC_PLAY_FULL 300

// Search and download panel (resource 111).
#define IDC_SEARCH 222
#define IDC_SEARCH_CALENDAR 289
#define IDC_SEARCH_CHANNEL 290
#define IDC_SEARCH_TYPE 291
#define IDC_SEARCH_LIST 292
#define IDC_DOWNLOAD 294
#define IDC_PLAY_FILE 295
#define IDC_DOWNLOAD_PROGRESS 297

// Local settings dialog.
#define IDC_RECORD_FOLDER 300
#define IDC_SNAPSHOT_FOLDER 301
#define IDC_BROWSE_RECORD 302
#define IDC_BROWSE_SNAPSHOT 303
#define IDC_SHOW_INFO 304
#define IDC_CFG_OK 305
#define IDC_CFG_CANCEL 306
#define IDC_LABEL_DATE_FORMAT 307
#define IDC_DATE_FORMAT 308
#define IDC_LABEL_RECORD_PATH 314
#define IDC_LABEL_SNAP_PATH 315

// Skin bitmaps (the button faces carry their labels).
#define IDB_SKIN_4 4
#define IDB_LOGO 219
#define IDB_ZOOM 228
#define IDB_FOCUS 229
#define IDB_IRIS 230
