// Resource identifiers of quvoConfig: dialog templates, controls, the tree's
// image strip. Shared by the dialog templates (quvoConfig.rc) and the code.
#pragma once

// Dialog templates.
#define IDD_CONFIG_MAIN 1002
#define IDD_SHOW_INFO 1004
#define IDD_USER 1006
#define IDD_NET_CONFIG 1141
#define IDD_DISK_ERROR 1145
#define IDD_RECORD_GENERAL 1146
#define IDD_SEL_CHNNEL 1148
#define IDD_VIDEO_INPUT 1156
#define IDD_SET_AREA 1159
#define IDD_SYSTEM_SET 1169
#define IDD_PSW_ERROR 1170
#define IDD_VIDEO_LOSS 1171
#define IDD_ALARM_INPUT 1172
#define IDD_MOTION_DETECT 1173
#define IDD_VIDEO_MASK 1175

// The tree's image strip: 27 images of 16 x 16, magenta transparent.
#define IDB_TREE_IMAGES 1001

// Frame.
#define IDC_PAGE_TREE 1000
#define IDC_STATUS_LINE 1002

// Buttons every page but the user page has.
#define IDC_SAVE 1128
#define IDC_RESTORE 1564

// Display page.
#define IDC_MAIN_INTERVAL 1532
#define IDC_SPOT_INTERVAL 1533
#define IDC_IGNORE_VIDEO_LOSS 1534
#define IDC_VGA_MODE 1152
#define IDC_OSD_DEVICE 1153
#define IDC_OSD_DEVICE_LABEL 1466

// System page.
#define IDC_USE_PC_TIME 1018
#define IDC_SYSTEM_TIME_LABEL 1338
#define IDC_SYSTEM_TIME 1539
#define IDC_SYSTEM_DATE 1540
#define IDC_DAYLIGHT 1542
#define IDC_DATE_FORMAT 1536
#define IDC_LANGUAGE 1545
#define IDC_AUTO_LOCK 1547
#define IDC_TIME_ZONE 1538
#define IDC_DEVICE_NUMBER 1544
#define IDC_VIDEO_STANDARD 1546

// Channel selector.
#define IDC_SEL_ALL 1018
#define IDC_SEL_ALL_LABEL 1437
#define IDC_SEL_BOX_FIRST 1019
#define IDC_SEL_BOX_LAST 1035
#define IDC_SEL_LABEL_FIRST 1207

// Motion area dialog.
#define IDC_AREA_GRID 1286

// Labels beside the controls (translated by their ids).
#define IDC_LABEL_MAIN_INTERVAL 1600
#define IDC_LABEL_SPOT_INTERVAL 1601
#define IDC_LABEL_IGNORE_VIDEO_LOSS 1602
#define IDC_LABEL_VGA_MODE 1603
#define IDC_LABEL_DATE_FORMAT 1610
#define IDC_LABEL_TIME_ZONE 1611
#define IDC_LABEL_DAYLIGHT 1612
#define IDC_LABEL_DEVICE_NUMBER 1613
#define IDC_LABEL_LANGUAGE 1614
#define IDC_LABEL_VIDEO_STANDARD 1615
#define IDC_LABEL_AUTO_LOCK 1616
