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
const uint16_t Setup_Rec_Continuetime[15] = {5, 10, 15, 20, 30, 40, 50, 60, 90, 120, 180, 240, 300, 450, 600};
const uint16_t Setup_Auto_Lock[6] = {0, 1, 2, 5, 10, 30};
const uint16_t Setup_main_Change[15] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90};
const uint16_t Setup_Spot_Change[15] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 90};
const char languageString[] = "-CN";
