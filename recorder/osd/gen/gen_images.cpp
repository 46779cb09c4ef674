// Build-time painter of the menus' compiled pictures (recorder/osd/osd_images.h):
// panels, buttons, boxes and the key faces of the keypad, the keyboard and
// the candidate bar, labelled with the text library's 16-pixel font. Writes
// a C++ source with each picture run-length coded (count, colour pairs of
// 16-bit ARGB1555); the recorder expands a picture on first use.
// Usage: gen_images OUT.cpp. Exit status 1 when the font or the file fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/language.h"
#include "recorder/osd/osd_images.h"

namespace {

// Colours (0 is transparent on the layers, so opaque dark uses 0x0421).
constexpr uint16_t kPanel = 0x0C4A, kPanelLight = 0x2D7B, kPanelDark = 0x0421;
constexpr uint16_t kCaption = 0x0CD4, kWhite = 0x7FFF, kFace = 0x35AD, kFaceLight = 0x5EF7;
constexpr uint16_t kFaceDark = 0x1084, kFocus = 0x0017, kFocusLight = 0x2B7F, kField = 0x0842;
constexpr uint16_t kKeyText = 0x0421, kRow = 0x14A5, kTrack = 0x2108;

struct Picture {
  int w, h;
  std::vector<uint16_t> px;
  Picture(int width, int height, uint16_t fill) : w(width), h(height), px((size_t)width * height, fill) {}
  void Fill(int x, int y, int fw, int fh, uint16_t c) {
    for (int r = y; r < y + fh; r++)
      for (int k = x; k < x + fw; k++)
        if (r >= 0 && r < h && k >= 0 && k < w) px[(size_t)r * w + k] = c;
  }
  // A raised face: light top and left edge, dark bottom and right edge.
  void Face(int x, int y, int fw, int fh, uint16_t face, uint16_t light, uint16_t dark) {
    Fill(x, y, fw, fh, face);
    Fill(x, y, fw, 1, light);
    Fill(x, y, 1, fh, light);
    Fill(x, y + fh - 1, fw, 1, dark);
    Fill(x + fw - 1, y, 1, fh, dark);
  }
  void Frame(int x, int y, int fw, int fh, uint16_t c) {
    Fill(x, y, fw, 1, c);
    Fill(x, y + fh - 1, fw, 1, c);
    Fill(x, y, 1, fh, c);
    Fill(x + fw - 1, y, 1, fh, c);
  }
  // A filled disc of radius r round (cx, cy); a ring when inner > 0.
  void Disc(int cx, int cy, int r, uint16_t c, int inner = 0) {
    for (int y = cy - r; y <= cy + r; y++)
      for (int x = cx - r; x <= cx + r; x++) {
        const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d <= r * r && d >= inner * inner) Fill(x, y, 1, 1, c);
      }
  }
  // A line of the given thickness from (x0, y0) to (x1, y1).
  void Line(int x0, int y0, int x1, int y1, int t, uint16_t c) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; i++) {
      const int x = steps ? x0 + (x1 - x0) * i / steps : x0, y = steps ? y0 + (y1 - y0) * i / steps : y0;
      Fill(x - t / 2, y - t / 2, t, t, c);
    }
  }
  // A filled triangle (scan lines between the three edges).
  void Triangle(int ax, int ay, int bx, int by, int cx, int cy, uint16_t c) {
    const int top = std::min({ay, by, cy}), bottom = std::max({ay, by, cy});
    const int xs[3] = {ax, bx, cx}, ys[3] = {ay, by, cy};
    for (int y = top; y <= bottom; y++) {
      int lo = 1 << 30, hi = -(1 << 30);
      for (int e = 0; e < 3; e++) {
        const int x0 = xs[e], y0 = ys[e], x1 = xs[(e + 1) % 3], y1 = ys[(e + 1) % 3];
        if ((y < y0 && y < y1) || (y > y0 && y > y1)) continue;
        const int x = y1 == y0 ? std::min(x0, x1) : x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        const int x2 = y1 == y0 ? std::max(x0, x1) : x;
        lo = std::min(lo, x);
        hi = std::max(hi, x2);
      }
      if (lo <= hi) Fill(lo, y, hi - lo + 1, 1, c);
    }
  }
  // A label centred in the rectangle, 16-pixel font (8 pixels a byte).
  void Label(int x, int y, int fw, int fh, const char *text, uint16_t colour) {
    const int tw = (int)std::strlen(text) * 8;
    Language_DrawText(reinterpret_cast<uint8_t *>(px.data()), (uint32_t)w, (uint32_t)h, (uint32_t)w * 2,
                      x + (fw - tw) / 2, y + (fh - 16) / 2, colour, 0, text, 16);
  }
};

Picture Panel(int w, int h) {
  Picture p(w, h, kPanel);
  p.Frame(0, 0, w, h, kPanelLight);
  p.Frame(1, 1, w - 2, h - 2, kPanelDark);
  return p;
}

Picture Button(int w, int h, bool focus) {
  Picture p(w, h, kFace);
  if (focus) p.Face(0, 0, w, h, kFocus, kFocusLight, kPanelDark);
  else p.Face(0, 0, w, h, kFace, kFaceLight, kFaceDark);
  return p;
}

Picture Field(int w, int h) {
  Picture p(w, h, kField);
  p.Frame(0, 0, w, h, kWhite);
  return p;
}

Picture MsgBox() {
  Picture p = Panel(320, 240);
  p.Fill(2, 2, 316, 26, kCaption);
  return p;
}

Picture Keypad() {
  Picture p = Panel(150, 110);
  const char *labels[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Del", "OK"};
  for (int k = 0; k < 12; k++) {
    const int x = 48 * (k % 3) + 3, y = 26 * (k / 3) + 3;
    p.Face(x, y, 46, 24, kFace, kFaceLight, kFaceDark);
    p.Label(x, y, 46, 24, labels[k], kKeyText);
  }
  return p;
}

// Keyboard key rectangles relative to the picture (the layout the widget's
// hit test uses) and their labels: the letters in capitals while Caps is on.
struct Key {
  int x, y, w;
  const char *label;
};
std::vector<Key> KeyboardKeys(bool caps) {
  std::vector<Key> k;
  static const char *row0[] = {"@", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int i = 0; i <= 10; i++) k.push_back({6 + 23 * i, 3, 23, row0[i]});
  k.push_back({259, 3, 35, "Bksp"});
  k.push_back({6, 29, 35, "Esc"});
  const char *row1 = caps ? "QWERTYUIOP" : "qwertyuiop";
  const char *row2 = caps ? "ASDFGHJKL" : "asdfghjkl";
  const char *row3 = caps ? "ZXCVBNM" : "zxcvbnm";
  static char letters[26][2];
  int n = 0;
  for (int j = 1; j <= 10; j++, n++) {
    letters[n][0] = row1[j - 1];
    k.push_back({18 + 23 * j, 29, 23, letters[n]});
  }
  k.push_back({6, 55, 39, "Caps"});
  for (int j = 1; j <= 9; j++, n++) {
    letters[n][0] = row2[j - 1];
    k.push_back({22 + 23 * j, 55, 23, letters[n]});
  }
  k.push_back({252, 55, 39, "Ent"});
  k.push_back({6, 81, 56, "Symbol"});
  for (int j = 1; j <= 7; j++, n++) {
    letters[n][0] = row3[j - 1];
    k.push_back({39 + 23 * j, 81, 23, letters[n]});
  }
  k.push_back({223, 81, 70, "ZH/EN"});
  return k;
}

Picture Keyboard(bool caps) {
  Picture p = Panel(300, 110);
  for (const Key &k : KeyboardKeys(caps)) {
    p.Face(k.x + 1, k.y + 1, k.w - 2, 24, kFace, kFaceLight, kFaceDark);
    p.Label(k.x, k.y + 1, k.w, 24, k.label, kKeyText);
  }
  return p;
}

Picture PinyinBar() {
  Picture p = Panel(650, 80);
  p.Fill(62, 3, 80, 36, kField);
  p.Frame(62, 3, 80, 36, kWhite);
  for (int i = 0; i < 10; i++) p.Face(3 + 48 * i, 40, 46, 24, kRow, kPanelLight, kPanelDark);
  p.Face(650 - 72, 32, 20, 26, kFace, kFaceLight, kFaceDark);
  p.Label(650 - 72, 32, 20, 26, "<", kKeyText);
  p.Face(650 - 48, 32, 20, 26, kFace, kFaceLight, kFaceDark);
  p.Label(650 - 48, 32, 20, 26, ">", kKeyText);
  return p;
}

Picture PinyinPatch() {
  Picture p(80, 36, kField);
  p.Frame(0, 0, 80, 36, kWhite);
  return p;
}

Picture ChannelList() {
  Picture p = Panel(204, 103);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 6; c++) p.Face(34 * c + 1, 34 * r + 1, 32, 32, kRow, kPanelLight, kPanelDark);
  return p;
}

Picture ChannelCell() {
  Picture p(34, 34, kFocus);
  p.Frame(0, 0, 34, 34, kWhite);
  p.Frame(1, 1, 32, 32, kFocusLight);
  return p;
}

Picture OptionRow(int w, bool focus) {
  Picture p(w, 34, focus ? kFocus : kRow);
  p.Fill(0, 33, w, 1, focus ? kFocusLight : kPanelDark);
  return p;
}

Picture OptionFrame() {
  Picture p = Panel(341, 135);
  for (int r = 0; r < 4; r++) p.Fill(2, 2 + 34 * r, 318, 32, kRow);
  p.Fill(321, 2, 17, 131, kTrack);
  p.Face(321, 2, 17, 17, kFace, kFaceLight, kFaceDark);
  p.Label(321, 2, 17, 17, "^", kKeyText);
  p.Face(321, 118, 17, 17, kFace, kFaceLight, kFaceDark);
  p.Label(321, 118, 17, 17, "v", kKeyText);
  return p;
}

Picture Thumb() {
  Picture p(17, 34, kFaceLight);
  p.Face(0, 0, 17, 34, kFaceLight, kWhite, kFaceDark);
  return p;
}

Picture Separator() {
  Picture p(650, 3, kPanelDark);
  p.Fill(0, 0, 650, 1, kPanelLight);
  p.Fill(0, 1, 650, 1, kFaceDark);
  return p;
}

// Short-cut list parts: the header, row strips that tile 36 pixels apart
// (the first closes the top, the last the bottom), the bar and the icons.
Picture ShortCutHeader() {
  Picture p(228, 42, kCaption);
  p.Frame(0, 0, 228, 42, kPanelLight);
  p.Fill(1, 40, 226, 1, kPanelDark);
  return p;
}

Picture ShortCutRow(int kind) {
  Picture p(228, 36, kPanel);
  p.Fill(0, 0, 1, 36, kPanelLight);
  p.Fill(227, 0, 1, 36, kPanelDark);
  if (kind == 0) p.Fill(0, 0, 228, 1, kPanelLight);
  if (kind == 2) p.Fill(0, 35, 228, 1, kPanelDark);
  return p;
}

Picture ShortCutBar() {
  Picture p(228, 34, kFocus);
  p.Face(0, 0, 228, 34, kFocus, kFocusLight, kPanelDark);
  return p;
}

Picture ShortCutIcon() {
  Picture p(24, 24, 0);
  p.Disc(12, 12, 8, kFaceLight);
  p.Disc(12, 12, 4, kCaption);
  return p;
}

Picture ShortCutArrow() {
  Picture p(24, 24, 0);
  p.Triangle(8, 5, 8, 19, 17, 12, kWhite);
  return p;
}

Picture CheckBox(bool on) {
  Picture p(24, 24, kField);
  p.Frame(0, 0, 24, 24, kWhite);
  if (on) {
    p.Line(5, 12, 10, 18, 3, kWhite);
    p.Line(10, 18, 19, 5, 3, kWhite);
  }
  return p;
}

Picture Tab(bool active) {
  Picture p(112, 38, active ? kCaption : kRow);
  p.Fill(0, 0, 112, 1, kPanelLight);
  p.Fill(0, 0, 1, 38, kPanelLight);
  p.Fill(111, 0, 1, 38, kPanelDark);
  if (!active) p.Fill(0, 37, 112, 1, kPanelLight);
  return p;
}

// A row strip of a list: dark, or blue when marked or highlighted.
Picture RowStrip(int w, int h, bool lit) {
  Picture p(w, h, lit ? kFocus : kRow);
  p.Fill(0, h - 1, w, 1, lit ? kFocusLight : kPanelDark);
  return p;
}

// A small value box whose right 30 pixels hold an up and a down arrow.
Picture StepBox() {
  Picture p = Field(75, 30);
  p.Fill(45, 1, 29, 28, kFace);
  p.Fill(45, 14, 29, 1, kFaceDark);
  p.Triangle(59, 4, 52, 11, 66, 11, kKeyText);
  p.Triangle(52, 18, 66, 18, 59, 25, kKeyText);
  return p;
}

// A button face, blue when highlighted.
Picture ButtonFace(int w, int h, bool lit) {
  Picture p(w, h, kFace);
  if (lit) p.Face(0, 0, w, h, kFocus, kFocusLight, kPanelDark);
  else p.Face(0, 0, w, h, kFace, kFaceLight, kFaceDark);
  return p;
}

// Playback bar button k (see OSD_PlayButtonImage): a face with its symbol.
Picture PlayButton(int k, bool lit) {
  const uint16_t ink = lit ? kWhite : kKeyText;
  Picture p = ButtonFace(25, 25, lit);
  auto grid = [&](int n) {
    const int cell = 15 / n;
    for (int r = 0; r < n; r++)
      for (int c = 0; c < n; c++) p.Frame(5 + c * cell, 5 + r * cell, cell + 1, cell + 1, ink);
  };
  switch (k) {
    case 0: p.Triangle(4, 12, 12, 6, 12, 18, ink); p.Triangle(12, 12, 20, 6, 20, 18, ink); break;  // rewind
    case 1: p.Fill(5, 6, 3, 13, ink); p.Triangle(8, 12, 19, 6, 19, 18, ink); break;                // step back
    case 2: p.Fill(7, 7, 11, 11, ink); break;                                                     // stop
    case 3: p.Triangle(6, 6, 6, 18, 17, 12, ink); p.Fill(17, 6, 3, 13, ink); break;                // step
    case 4: p.Triangle(5, 6, 5, 18, 13, 12, ink); p.Triangle(13, 6, 13, 18, 21, 12, ink); break;   // forward
    case 5: grid(4); break;
    case 6: grid(3); break;
    case 7: grid(2); break;
    case 8: grid(1); break;
    default: p.Line(7, 7, 17, 17, 3, ink); p.Line(17, 7, 7, 17, 3, ink); break;                    // close
  }
  return p;
}

// The sound button: a speaker, crossed out while muted, with waves when on.
Picture SoundButton(bool on, bool lit) {
  const uint16_t ink = lit ? kWhite : kKeyText;
  Picture p = ButtonFace(50, 25, lit);
  p.Fill(10, 9, 5, 7, ink);
  p.Triangle(14, 12, 22, 4, 22, 20, ink);
  if (on) {
    p.Line(27, 8, 27, 16, 2, ink);
    p.Line(32, 5, 32, 19, 2, ink);
  } else {
    p.Line(27, 7, 37, 17, 2, 0x7C00);
    p.Line(37, 7, 27, 17, 2, 0x7C00);
  }
  return p;
}

Picture ListStrip(int w, uint16_t face) {
  Picture p(w, 36, face);
  p.Fill(0, 35, w, 1, kPanelDark);
  return p;
}

// Main menu icons: a face with a symbol of the page it opens.
Picture MainIcon(int cursor, bool lit) {
  const uint16_t face = lit ? kFocus : kRow, ink = lit ? kWhite : kFaceLight;
  Picture p(80, 80, face);
  p.Face(0, 0, 80, 80, face, lit ? kFocusLight : kPanelLight, kPanelDark);
  if (lit) p.Frame(2, 2, 76, 76, kWhite);
  switch (cursor) {
    case 0:  // record: a red dot in a ring
      p.Disc(40, 40, 24, ink, 20);
      p.Disc(40, 40, 14, 0x7C00);
      break;
    case 1:  // alarm: a bell
      p.Triangle(40, 14, 18, 54, 62, 54, ink);
      p.Fill(14, 54, 52, 5, ink);
      p.Disc(40, 64, 5, ink);
      break;
    case 2:  // camera: body, lens, stand
      p.Fill(14, 26, 40, 24, ink);
      p.Triangle(54, 38, 66, 28, 66, 48, ink);
      p.Disc(30, 38, 7, face);
      p.Fill(28, 50, 6, 14, ink);
      p.Fill(18, 62, 26, 4, ink);
      break;
    case 3:  // network: three linked nodes
      p.Line(40, 22, 20, 58, 3, ink);
      p.Line(40, 22, 60, 58, 3, ink);
      p.Line(20, 58, 60, 58, 3, ink);
      p.Disc(40, 22, 8, ink);
      p.Disc(20, 58, 8, ink);
      p.Disc(60, 58, 8, ink);
      break;
    case 4:  // users: head and shoulders
      p.Disc(40, 28, 11, ink);
      p.Disc(40, 66, 22, ink);
      p.Fill(10, 66, 60, 14, face);
      p.Fill(2, 66, 76, 12, face);
      break;
    case 5:  // system: a gear
      for (int k = 0; k < 8; k++) {
        const int dx[8] = {0, 17, 24, 17, 0, -17, -24, -17}, dy[8] = {-24, -17, 0, 17, 24, 17, 0, -17};
        p.Disc(40 + dx[k], 40 + dy[k], 6, ink);
      }
      p.Disc(40, 40, 20, ink);
      p.Disc(40, 40, 8, face);
      break;
    case 6:  // display: a monitor on its stand
      p.Fill(12, 16, 56, 38, ink);
      p.Fill(17, 21, 46, 28, face);
      p.Fill(36, 54, 8, 8, ink);
      p.Fill(24, 62, 32, 4, ink);
      break;
    case 7:  // log: a sheet with lines
      p.Fill(20, 12, 40, 56, ink);
      for (int r = 0; r < 5; r++) p.Fill(26, 22 + 9 * r, 28, 3, face);
      break;
    default:  // exit: a door and an arrow out
      p.Frame(16, 14, 30, 52, ink);
      p.Frame(17, 15, 28, 50, ink);
      p.Line(34, 40, 60, 40, 5, ink);
      p.Triangle(58, 30, 58, 50, 70, 40, ink);
      break;
  }
  return p;
}

// A panel of w x 260 with a caption strip across its top: the PTZ panel
// (450 wide) and the colour panel (530: the sliders' full names, the
// tracks and their percentages side by side).
Picture StripPanel(int w) {
  Picture p = Panel(w, 260);
  p.Fill(2, 2, w - 4, 38, kCaption);
  return p;
}

// The direction pad: a disc (transparent outside) with four arrow arms and a
// round centre; `lit` is 0 centre, 1 up, 2 right, 3 down, 4 left, -1 none.
// The arms and the centre lie in the pad's hit zones (38-pixel bands).
Picture PtzPad(int lit) {
  constexpr int kW = 114, kH = 113, kBand = 38;
  Picture p(kW, kH, 0);
  const int cx = kW / 2, cy = kH / 2;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const int dx = x - cx, dy = y - cy;
      const int r2 = dx * dx + dy * dy;
      if (r2 <= 56 * 56) p.px[(size_t)y * kW + x] = r2 >= 53 * 53 ? kFaceLight : kFace;
    }
  struct Zone {
    int x, y, w, h;
  } const zones[5] = {{kBand, kBand, 34, 34}, {kBand, 2, 34, kBand - 3}, {72, kBand, kBand - 3, 34},
                      {kBand, 72, 34, kBand - 3}, {2, kBand, kBand - 3, 34}};
  for (int z = 0; z < 5; z++) {
    const Zone &r = zones[z];
    p.Face(r.x, r.y, r.w, r.h, z == lit ? kFocus : kRow, z == lit ? kFocusLight : kPanelLight, kPanelDark);
  }
  // Arrow heads: triangles pointing out of the centre.
  for (int i = 0; i < 10; i++) {
    p.Fill(cx - i, 10 + i, 2 * i + 1, 1, kWhite);            // up
    p.Fill(cx - i, kH - 11 - i, 2 * i + 1, 1, kWhite);       // down
    p.Fill(10 + i, cy - i, 1, 2 * i + 1, kWhite);            // left
    p.Fill(kW - 11 - i, cy - i, 1, 2 * i + 1, kWhite);       // right
  }
  p.Frame(cx - 6, cy - 6, 13, 13, kWhite);                  // auto pan
  return p;
}

// A small square button with "+" or "-".
Picture PtzSmallButton(int w, int h, bool plus, bool focus) {
  Picture p = Button(w, h, focus);
  const uint16_t ink = focus ? kWhite : kKeyText;
  p.Fill(6, h / 2 - 1, w - 12, 3, ink);
  if (plus) p.Fill(w / 2 - 1, 6, 3, h - 12, ink);
  return p;
}

Picture PtzBox() {
  Picture p = Field(95, 30);
  for (int i = 0; i < 6; i++) p.Fill(95 - 20 + i, 12 + i, 12 - 2 * i, 1, kWhite);  // the drop-down mark
  return p;
}

Picture Paint(int id) {
  if (id >= OSD_IMG_PLAY_BUTTON && id < OSD_IMG_PLAY_BUTTON_END)
    return PlayButton((id - OSD_IMG_PLAY_BUTTON) / 2, (id - OSD_IMG_PLAY_BUTTON) % 2 == 1);
  if (id >= OSD_IMG_MAIN_ICON && id < OSD_IMG_MAIN_ICON_END)
    return MainIcon((id - OSD_IMG_MAIN_ICON) / 2, (id - OSD_IMG_MAIN_ICON) % 2 == 1);
  switch (id) {
    case OSD_IMG_MSGBOX_BG: return MsgBox();
    case OSD_IMG_BUTTON150: return Button(150, 35, false);
    case OSD_IMG_BUTTON150_FOCUS: return Button(150, 35, true);
    case OSD_IMG_BUTTON108: return Button(108, 36, false);
    case OSD_IMG_BUTTON108_FOCUS: return Button(108, 36, true);
    case OSD_IMG_KEYPAD: return Keypad();
    case OSD_IMG_KEYBOARD: return Keyboard(false);
    case OSD_IMG_KEYBOARD_CAPS: return Keyboard(true);
    case OSD_IMG_PINYIN_BAR: return PinyinBar();
    case OSD_IMG_PINYIN_PATCH: return PinyinPatch();
    case OSD_IMG_EDIT_BOX: return Field(320, 34);
    case OSD_IMG_EDIT_BOX_LOGIN: return Field(120, 35);
    case OSD_IMG_CHLIST_BG: return ChannelList();
    case OSD_IMG_CHLIST_CELL: return ChannelCell();
    // The highlight, 5 pixels in from a row's left, ends as far inside a
    // short list's row (322) and 3 pixels before a scrolling list's bar.
    case OSD_IMG_OPTLIST_FOCUS: return OptionRow(312, true);
    case OSD_IMG_OPTLIST_ROW: return OptionRow(322, false);
    case OSD_IMG_OPTLIST_FRAME: return OptionFrame();
    case OSD_IMG_OPTLIST_THUMB: return Thumb();
    case OSD_IMG_PAGE_BG: return Panel(650, 520);
    case OSD_IMG_PAGE_BG_SHORT: return Panel(650, 395);
    case OSD_IMG_VALUE_BOX: return Field(228, 36);
    case OSD_IMG_BUTTON80: return Button(80, 36, false);
    case OSD_IMG_BUTTON80_FOCUS: return Button(80, 36, true);
    case OSD_IMG_SEPARATOR: return Separator();
    case OSD_IMG_SC_HEADER: return ShortCutHeader();
    case OSD_IMG_SC_ROW_FIRST: return ShortCutRow(0);
    case OSD_IMG_SC_ROW_MIDDLE: return ShortCutRow(1);
    case OSD_IMG_SC_ROW_LAST: return ShortCutRow(2);
    case OSD_IMG_SC_BAR: return ShortCutBar();
    case OSD_IMG_SC_ICON: return ShortCutIcon();
    case OSD_IMG_SC_ARROW: return ShortCutArrow();
    case OSD_IMG_CHECK_OFF: return CheckBox(false);
    case OSD_IMG_CHECK_ON: return CheckBox(true);
    case OSD_IMG_TAB: return Tab(false);
    case OSD_IMG_TAB_ACTIVE: return Tab(true);
    case OSD_IMG_ROW_BAR: return RowStrip(627, 20, false);
    case OSD_IMG_STEP_BOX: return StepBox();
    case OSD_IMG_SMALL_BOX: return Field(75, 30);
    case OSD_IMG_DATE_ROW: return RowStrip(174, 25, false);
    case OSD_IMG_DATE_ROW_MARK: return RowStrip(174, 25, true);
    case OSD_IMG_FILE_ROW: return RowStrip(416, 25, false);
    case OSD_IMG_FILE_ROW_FOCUS: return RowStrip(416, 25, true);
    case OSD_IMG_PLAY_BAR: return Panel(650, 50);
    case OSD_IMG_SOUND_MUTED: return SoundButton(false, false);
    case OSD_IMG_SOUND_MUTED_FOCUS: return SoundButton(false, true);
    case OSD_IMG_SOUND_ON: return SoundButton(true, false);
    case OSD_IMG_SOUND_ON_FOCUS: return SoundButton(true, true);
    case OSD_IMG_CH_PANEL: return Panel(100, 100);
    case OSD_IMG_CH_BUTTON: return Button(20, 20, false);
    case OSD_IMG_CH_BUTTON_FOCUS: return Button(20, 20, true);
    case OSD_IMG_GROUP4_PANEL: return Panel(100, 120);
    case OSD_IMG_GROUP9_PANEL: return Panel(100, 60);
    case OSD_IMG_GROUP_BUTTON: return Button(100, 30, false);
    case OSD_IMG_GROUP_BUTTON_FOCUS: return Button(100, 30, true);
    case OSD_IMG_LIST_HEADER: return ListStrip(650, kCaption);
    case OSD_IMG_LIST_ROW: return ListStrip(650, kPanel);
    case OSD_IMG_LIST_BAR: return ListStrip(610, kFocus);
    case OSD_IMG_PTZ_PANEL: return StripPanel(450);
    case OSD_IMG_PTZ_PAD: return PtzPad(-1);
    case OSD_IMG_PTZ_PAD_CENTRE: return PtzPad(0);
    case OSD_IMG_PTZ_PAD_UP: return PtzPad(1);
    case OSD_IMG_PTZ_PAD_RIGHT: return PtzPad(2);
    case OSD_IMG_PTZ_PAD_DOWN: return PtzPad(3);
    case OSD_IMG_PTZ_PAD_LEFT: return PtzPad(4);
    case OSD_IMG_PTZ_PLUS: return PtzSmallButton(25, 24, true, false);
    case OSD_IMG_PTZ_PLUS_FOCUS: return PtzSmallButton(25, 23, true, true);
    case OSD_IMG_PTZ_MINUS: return PtzSmallButton(25, 25, false, false);
    case OSD_IMG_PTZ_MINUS_FOCUS: return PtzSmallButton(25, 23, false, true);
    case OSD_IMG_PTZ_BOX: return PtzBox();
    case OSD_IMG_PTZ_BUTTON: return Button(110, 33, false);
    case OSD_IMG_PTZ_BUTTON_FOCUS: return Button(110, 33, true);
    case OSD_IMG_COLOR_PANEL: return StripPanel(530);
    default: return Picture(1, 1, kPanel);
  }
}

// Run-length code: pairs of (run length 1-65535, colour).
std::vector<uint16_t> Rle(const std::vector<uint16_t> &px) {
  std::vector<uint16_t> out;
  size_t i = 0;
  while (i < px.size()) {
    size_t n = 1;
    while (i + n < px.size() && px[i + n] == px[i] && n < 65535) n++;
    out.push_back((uint16_t)n);
    out.push_back(px[i]);
    i += n;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_images OUT.cpp\n");
    return 1;
  }
  if (OSD_FB_FontMemoryInit() != 0 || OSD_FB_ReadFont(LANGUAGE_CHINESE) != 0) {
    std::fprintf(stderr, "gen_images: the font cannot be read\n");
    return 1;
  }
  std::string o;
  o += "// Generated by recorder/osd/gen/gen_images.cpp; do not edit.\n";
  o += "#include \"recorder/osd/osd_image_data.h\"\n\n";
  std::string table = "const OsdImageRle kOsdImageRle[OSD_IMG_COUNT] = {\n";
  for (int id = 0; id < OSD_IMG_COUNT; id++) {
    const Picture p = Paint(id);
    const std::vector<uint16_t> rle = Rle(p.px);
    o += "static const uint16_t kRle" + std::to_string(id) + "[] = {";
    for (size_t i = 0; i < rle.size(); i++) {
      if (i % 16 == 0) o += "\n   ";
      char v[16];
      std::snprintf(v, sizeof v, " %u,", rle[i]);
      o += v;
    }
    o += "\n};\n";
    table += "    {" + std::to_string(p.w) + ", " + std::to_string(p.h) + ", kRle" + std::to_string(id) + ", " +
             std::to_string(rle.size()) + "},\n";
  }
  o += "\n" + table + "};\n";
  FILE *f = std::fopen(argv[1], "w");
  if (!f || std::fwrite(o.data(), 1, o.size(), f) != o.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_images: %s not written\n", argv[1]);
    return 1;
  }
  return 0;
}
