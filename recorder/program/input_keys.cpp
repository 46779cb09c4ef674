// Key translation of the input thread: the "+10" prefix of panel and remote
// keys, the remote's command table, the mouse state machine (clicks, double
// clicks, drags, holds on the PTZ page) and the key messages it posts to the
// main loop. Entered by the input thread only; its state is private to that
// thread apart from the pointer position (atomics of the cursor layer).
// Waits only for room among the keys the main loop's mailbox keeps.
#include "recorder/program/input_keys.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/key_code.h"
#include "common/pthread_signal.h"
#include "platform/eventlog.h"
#include "platform/inputdev.h"
#include "platform/language.h"
#include "recorder/program/pthread_input.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_cursor.h"

std::atomic<int32_t> PtzPageCursor{-1};

namespace {

constexpr time_t kPrefixUseSeconds = 2;   // prefix applies to a key this old at most
constexpr time_t kPrefixKeepSeconds = 3;  // prefix older than this is dropped
constexpr int kPtzEnterLastCursor = 10;   // PTZ page positions where enter is KEY_PTZ_ENTER
constexpr uint8_t kMouseLeftDown = 9, kMouseRightDown = 10, kMouseNoButton = 8;
constexpr int kPressSlack = 1;            // movement still counted as a click

// Remote command byte -> key code (the remote's button layout); -1 for the
// gaps. Digit 1 is command 0x01, digit 0 command 0x0C.
constexpr int32_t kIrKeys[0x20] = {
    2,  0,  10, 11, 12,  13,  14, 15,   // 0x00-0x07: +10, digits 1-7
    16, 19, -1, 245, 1,  22,  23, 20,   // 0x08-0x0F
    9,  18, 20, 22, 17,  241, 7,  4,    // 0x10-0x17
    5,  21, 3,  8,  6,   242, 243, 244, // 0x18-0x1F
};

enum MouseState { MOUSE_IDLE, MOUSE_PRESSED, MOUSE_RIGHT, MOUSE_DRAG, MOUSE_HOLD };

struct KeyState {
  bool prefix;          // "+10" pressed and not used up
  time_t prefix_time;   // Time when it was pressed
  MouseState mouse;     // button state
  uint8_t clicks;       // clicks without a 400 ms pause
  int x, y;             // pointer, screen pixels of the OSD layer
};
KeyState g_keys = {false, 0, MOUSE_IDLE, 0, 0, 0};
std::atomic<int> g_ptr_x{0}, g_ptr_y{0};  // copy of g_keys.x, y for the board console
// Copies of g_keys.mouse and g_keys.clicks for the console's input report,
// stored when a packet or an idle pause has been handled.
std::atomic<int> g_shown_mouse{MOUSE_IDLE}, g_shown_clicks{0};

void ShowMouse() {
  g_shown_mouse.store(g_keys.mouse);
  g_shown_clicks.store(g_keys.clicks);
}

time_t Now() { return gp_state_thread->state_input.Time.load(); }
uint32_t MainState() { return gp_state_thread->state_main.MainState.load(); }

// Digit after the prefix -> channel key 10-16; other keys unchanged.
int32_t PrefixMap(int32_t v) {
  switch (v) {
    case KEY_0: return KEY_CH10;
    case KEY_1: return KEY_CH11;
    case KEY_2: return KEY_CH12;
    case KEY_3: return KEY_CH13;
    case KEY_4: return KEY_CH14;
    case KEY_5: return KEY_CH15;
    case KEY_6: return KEY_CH16;
    default: return v;
  }
}

// Drops a stale prefix; result 1 when a live prefix applies to this key.
int PrefixApplies() {
  if (!g_keys.prefix) return 0;
  time_t age = Now() - g_keys.prefix_time;
  if (age > kPrefixKeepSeconds || age < 0) {
    g_keys.prefix = false;
    return 0;
  }
  return age <= kPrefixUseSeconds;
}

void SetPrefix() {
  g_keys.prefix = true;
  g_keys.prefix_time = Now();
}

int PtzEnterPosition() {
  int32_t c = PtzPageCursor.load();
  return MainState() == MAIN_PTZ && c >= 0 && c <= kPtzEnterLastCursor;
}

void PostPanelKey(int32_t key) {
  if (!Input_PostKey(key, KEY_SOURCE_PANEL)) std::printf("%s:%d:front send key value error!\n", __func__, __LINE__);
}

void PostMouseKey(int32_t key) { (void)Input_PostKey(key, KEY_SOURCE_MOUSE); }

// Adds a packet's movement to the pointer (y of the packet is upwards) and
// moves the cursor layer, which clamps the position to the screen.
void MoveCursor(int dx, int dy) {
  int x = g_keys.x + dx, y = g_keys.y - dy;
  if (osd_set_cursor(&x, &y) == 0) {
    g_keys.x = x;
    g_keys.y = y;
  } else {
    // No cursor layer (the OSD is not open): keep the position within the layer.
    g_keys.x = std::clamp(x, 0, (int)mDisp_info.width);
    g_keys.y = std::clamp(y, 0, (int)mDisp_info.height);
  }
  g_ptr_x.store(g_keys.x);
  g_ptr_y.store(g_keys.y);
}

// Main states in which a drag with the left button is reported.
bool DragWanted() {
  switch (MainState()) {
    case MAIN_PTZ:
    case MAIN_MOTION_AREA:
    case MAIN_COLOR:
    case MAIN_ZOOM:
      return true;
    case MAIN_MENU:
      return gp_state_thread->state_input.MenuDrags.load() != 0;
    case MAIN_IDLE:
      return gp_state_thread->state_sysmanage.LiveDisplay[0].SplitMode.load() == SPLIT_1;
    default:
      return false;
  }
}

void LeftDown(int dx, int dy) {
  const bool still = dx == 0 && dy == 0;
  if (std::abs(dx) <= kPressSlack && std::abs(dy) <= kPressSlack && g_keys.mouse == MOUSE_IDLE) {
    MoveCursor(dx, dy);
    // Where a drag that follows starts.
    StateInput &in = gp_state_thread->state_input;
    in.PressX.store(in.MouseX.load());
    in.PressY.store(in.MouseY.load());
    g_keys.mouse = MOUSE_PRESSED;
    g_keys.clicks++;
  } else if (still && (g_keys.mouse == MOUSE_PRESSED || g_keys.mouse == MOUSE_HOLD)) {
    if (MainState() == MAIN_PTZ) {
      std::printf("letf down long 1111\n");
      PostMouseKey(MOUSE_LEFT_HOLD);
      g_keys.mouse = MOUSE_HOLD;
      g_keys.clicks = 0;
    }
  } else {
    MoveCursor(dx, dy);
    if (DragWanted()) {
      std::printf("left down move\n");
      PostMouseKey(MOUSE_LEFT_DOWN_MOVE);
      g_keys.mouse = MOUSE_DRAG;
    }
  }
}

void NoButton(int dx, int dy) {
  switch (g_keys.mouse) {
    case MOUSE_PRESSED: {
      uint32_t st = MainState();
      if (st == MAIN_IDLE || st == MAIN_PLAYBACK) {
        if (g_keys.clicks > 1) {
          PostMouseKey(MOUSE_DLEFT_KEY);
          g_keys.clicks = 0;
        } else {
          PostMouseKey(MOUSE_LEFT_KEY);
        }
      } else {
        PostMouseKey(MOUSE_LEFT_KEY);
        g_keys.clicks = 0;
      }
      g_keys.mouse = MOUSE_IDLE;
      break;
    }
    case MOUSE_RIGHT:
      PostMouseKey(MOUSE_RIGHT_KEY);
      g_keys.mouse = MOUSE_IDLE;
      break;
    case MOUSE_IDLE:
      if (dx != 0 || dy != 0) {
        MoveCursor(dx, dy);
        PostMouseKey(MOUSE_MOVE);
        g_keys.clicks = 0;
      }
      break;
    case MOUSE_DRAG:
      std::printf("drag release\n");
      PostMouseKey(MOUSE_LEFT_UP);
      g_keys.mouse = MOUSE_IDLE;
      g_keys.clicks = 0;
      break;
    case MOUSE_HOLD:
      std::printf("left down long \n");
      PostMouseKey(MOUSE_HOLD_UP);
      g_keys.mouse = MOUSE_IDLE;
      g_keys.clicks = 0;
      break;
  }
}

}  // namespace

int Input_MapIRKey(uint32_t code) {
  uint32_t command = (code >> 16) & 0xFF;
  return command < sizeof kIrKeys / sizeof kIrKeys[0] ? kIrKeys[command] : KEY_UNMAPPED;
}

namespace {

// Longest wait of the input thread for room among the keys the main loop's
// mailbox keeps (only a main loop stuck for MAILBOX_KEPT keys makes it
// wait); the panel relay and the clock stand still meanwhile.
constexpr int kKeyRoomWaitMs = 1000;

}  // namespace

int Input_PostKey(int32_t key, uint16_t source) {
  // No key is lost to a busy main loop: its full mailbox keeps the key in
  // order behind the one it holds, and a move behind it (a newer move
  // replaces it, a release that follows goes after it, so a drag ends
  // where the pointer was let go).
  PTHREAD_SIGNAL sig{};
  sig.start_id = PTHREAD_INPUT;
  sig.m_signal = SIGNAL_KEY;
  sig.m_value = (uint32_t)key;
  sig.m_source = source;
  const int ok = pthread_send_signal_kept(&sig, PTHREAD_MAIN, kKeyRoomWaitMs);
  Event_Write("input", "key %d source %u%s", key, source, ok ? "" : " dropped");
  return ok;
}

int Input_MoveOwed() { return pthread_signal_counts(PTHREAD_MAIN).kept_moves != 0; }

void Input_PanelKey(uint8_t v) {
  if (v == KEY_PLUS10) {
    SetPrefix();
    return;
  }
  int32_t key = v;
  if (PrefixApplies() && key != KEY_PTZ_ENTER) {
    g_keys.prefix = false;
    key = PrefixMap(key);
  }
  PostPanelKey(key);
}

void Input_HandleIrRecord(const IR_RECORD *rec) {
  int32_t k = Input_MapIRKey(rec->Code);
  if (rec->State == IR_KEY_PRESSED) {
    if (k == KEY_PLUS10) {
      SetPrefix();
      return;
    }
    if (PrefixApplies()) {
      g_keys.prefix = false;
      k = PrefixMap(k);
    } else if (k == KEY_ENTER && PtzEnterPosition()) {
      k = KEY_PTZ_ENTER;
    }
    PostPanelKey(k);
  } else if (rec->State == IR_KEY_REPEAT) {
    // A held enter on the PTZ page repeats (moves the camera while held).
    if (k == KEY_ENTER && PtzEnterPosition()) PostPanelKey(KEY_ENTER);
  }
}

void Input_HandleMousePacket(const MOUSE_PACKET *pkt) {
  const int dx = pkt->Dx, dy = pkt->Dy;
  switch (pkt->Buttons & 0x0F) {
    case kMouseLeftDown: LeftDown(dx, dy); break;
    case kMouseRightDown: g_keys.mouse = MOUSE_RIGHT; break;
    case kMouseNoButton: NoButton(dx, dy); break;
    default: break;  // both buttons, or a packet out of step
  }
  ShowMouse();
}

void Input_HandleIdle() {
  if (g_keys.mouse == MOUSE_PRESSED) {
    std::printf("left key 1\n");
    if (MainState() == MAIN_PTZ) {
      PostMouseKey(MOUSE_LEFT_HOLD);
      g_keys.mouse = MOUSE_HOLD;
    }
  }
  g_keys.clicks = 0;
  ShowMouse();
}

void Input_ResetKeys() {
  g_keys = KeyState{false, 0, MOUSE_IDLE, 0, mDisp_info.width / 2, mDisp_info.height / 2};
  g_ptr_x.store(g_keys.x);
  g_ptr_y.store(g_keys.y);
  ShowMouse();
}

void Input_PlaceCursor(int x, int y) {
  g_keys.x = x;
  g_keys.y = y;
  MoveCursor(0, 0);
}

void Input_PointerNow(int *x, int *y) {
  *x = g_ptr_x.load();
  *y = g_ptr_y.load();
}

int Input_MouseButtonDown() { return g_shown_mouse.load() != MOUSE_IDLE; }

int Input_PendingClicks() { return g_shown_clicks.load(); }
