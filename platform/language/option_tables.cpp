// Option tables of the text library: frame-rate texts and the
// menu pages' option texts and value tables. Constant data, read by any
// thread; p_SETUP_REC_RATE is switched between the PAL and NTSC tables as a
// whole pointer.
#include "platform/language.h"

// Frame rates of levels 2-5 by video standard.
const char *const pSETUP_REC_RATE[REC_RATE_OPTIONS] = {"2 FPS", "6 FPS", "12 FPS", "25 FPS"};
const char *const pSETUP_REC_RATE_NTSC[REC_RATE_OPTIONS] = {"2 FPS", "6 FPS", "15 FPS",
                                                            "30 FPS"};
std::atomic<const char *const *> p_SETUP_REC_RATE{pSETUP_REC_RATE};

// Option texts of the menu pages (language independent).
const char *const pSETUP_VGA_MODE[VGA_MODE_OPTIONS] = {"800x600", "1024x768", "1280x1024"};
const char *const pSEPUP_RESOLUTION[3] = {"D1", "CIF", "HD1"};
const char *const pSEPUP_NET_RESOLUTION[2] = {"CIF", "QCIF"};
const char *const p_BACKUP_DEVICE[2] = {"USB", "DVD"};
const char *const p_BACKUP_FILE_FORMAT[2] = {"H264", "AVI"};
const char *const pSEARCH_RECORD_INTERVAL[3] = {"1 min", "5 min", "10 min"};
const char *const pSETUP_DISPLAY_MODE[2] = {"VGA", "TV"};
// Time-zone names by System time-zone index, in the sense a person reads
// them (the zone of TIMEZONE[i]).
const char *const pSETUP_ZONE[TIMEZONE_COUNT] = {
    "GMT-12:00", "GMT-11:00", "GMT-10:00", "GMT-09:00", "GMT-08:00", "GMT-07:00",
    "GMT-06:00", "GMT-05:00", "GMT-04:00", "GMT-03:30", "GMT-03:00", "GMT-02:00",
    "GMT-01:00", "GMT+00:00", "GMT+01:00", "GMT+02:00", "GMT+03:00", "GMT+03:30",
    "GMT+04:00", "GMT+04:30", "GMT+05:00", "GMT+05:30", "GMT+05:45", "GMT+06:00",
    "GMT+06:30", "GMT+07:00", "GMT+08:00", "GMT+09:00", "GMT+09:30", "GMT+10:00",
    "GMT+11:00", "GMT+12:00", "GMT+13:00",
};
// PTZ protocols by Camera PTZProtocol number, line speeds in the order of
// the PTZ page's list, pan-tilt and zoom speeds 0-9.
const char *const pSETUP_PTZ_MODE[PTZ_PROTOCOL_OPTIONS] = {
    "PTZ-NULL",        "LG LPT-A100L",     "DRX-502A(Dome)",       "PELCO-D",
    "NK-97CHE",        "SamSung SCC-641",  "PELCO-P",              "SJ2819RX",
    "Samsung MRX-1000", "Techwin SPD1600/2500", "WonWoo Eng:SB0-201P1", "Panasonic WV-CS850",
};
const char *const p_SETUP_PTZ_BAUDRATE[PTZ_BAUD_OPTIONS] = {"1200", "2400", "4800", "9600"};
const char *const pSETUP_PTZ_RATE[PTZ_RATE_OPTIONS] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// Items a page step of the log query's result list moves.
const char *const pSEPUP_LOG_PAGE[LOG_PAGE_OPTIONS] = {"1", "10", "50", "100"};
const uint16_t Setup_Rec_Continuetime[15] = {5, 10, 15, 20, 30, 40, 50, 60, 90, 120, 180, 240, 300, 450, 600};
const uint16_t Setup_Auto_Lock[6] = {0, 1, 2, 5, 10, 30};
const uint16_t Setup_main_Change[15] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90};
const uint16_t Setup_Spot_Change[15] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90};
const char languageString[] = "-CN";
