// The message queue: posted messages, input from SDL's events, WM_QUIT, synthesised paint and
// timers; dispatching, the default window procedure, focus and the cursor.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "crt/wstr.h"
#include "internal.h"
#include "win32/perfcounter.h"

namespace platform::win32 {
namespace {

// Turns posts, SDL events and window state into Win32 messages and hands them out one at a time.
// PumpSources translates injected and real SDL events into the input list; Retrieve, which serves
// both GetMessageW and PeekMessageW, then picks the first match in a fixed order. DispatchMessageW
// passes the result on through Send, or runs a timer proc. The mutex s.mu guards the posted list,
// the live set, the quit state and post_seq, which other threads may touch; the input, timer and
// window lists are used here without it and so belong to the pumping thread. The testing functions
// at the end queue made-up SDL events that take the same path as real ones.
bool InFilter(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter && m.hwnd != filter && !IsDescendant(filter, m.hwnd)) return false;
  // A range of 0 to 0 means no limit on the message number, not a search for message 0.
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// Returns 0 for a key with no mapping; TranslateSdlEvent then falls back to the scancode. SDL
// gives letters as lower case, while virtual keys use the upper-case code, so 'a' (97) becomes 65.
WPARAM VkFromSdl(SDL_Keycode k) {
  if (k >= 'a' && k <= 'z') return static_cast<WPARAM>(k - 'a' + 'A');
  if (k >= '0' && k <= '9') return static_cast<WPARAM>(k);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<WPARAM>(k - SDLK_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, so they need a range of their own.
  if (k >= SDLK_F13 && k <= SDLK_F24) return VK_F1 + 12 + static_cast<WPARAM>(k - SDLK_F13);
  // SDL numbers the keypad 1 to 9 and then 0, so 0 is handled in the switch. SDLK_KP_3 gives
  // VK_NUMPAD0 + 1 + 2.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<WPARAM>(k - SDLK_KP_1);
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_CLEAR: return VK_CLEAR;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HELP: return VK_HELP;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_SLEEP: return VK_SLEEP;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_MUTE: case SDLK_AUDIOMUTE: return VK_VOLUME_MUTE;
    case SDLK_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDLK_VOLUMEUP: return VK_VOLUME_UP;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    case SDLK_LESS: return VK_OEM_102;
    default: return 0;
  }
}

bool IsExtendedKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_RCTRL: case SDLK_RALT: case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME: case SDLK_END:
    case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_LEFT: case SDLK_RIGHT: case SDLK_UP: case SDLK_DOWN:
    case SDLK_KP_ENTER: case SDLK_KP_DIVIDE: case SDLK_NUMLOCKCLEAR: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_APPLICATION: case SDLK_PRINTSCREEN:
      return true;
    default:
      return false;
  }
}

WPARAM MouseKeys(Uint32 buttons) {
  State& s = S();
  WPARAM k = 0;
  if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
  if (buttons & SDL_BUTTON_X1MASK) k |= MK_XBUTTON1;
  if (buttons & SDL_BUTTON_X2MASK) k |= MK_XBUTTON2;
  // Shift and Control come from the tracked key table, not from SDL's modifier state, so they
  // follow the key events translated so far.
  if (s.keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (s.keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

Uint32 g_buttons = 0;  // buttons held, as SDL masks (tracked for injected events too)

MSG MakeMsg(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  MSG msg{};
  msg.hwnd = h;
  msg.message = m;
  msg.wParam = wp;
  msg.lParam = lp;
  msg.time = timeGetTime();
  msg.pt = S().cursor_pos;
  return msg;
}

// Bit 0x80 means held and bit 0x01 is the toggle, flipped only when a key goes from up to down, so
// auto-repeat leaves it alone. From 0x00, a press gives 0x81, the release 0x01, the next press
// 0x80 and its release 0x00.
void SetKey(WPARAM vk, bool down) {
  State& s = S();
  if (vk == 0 || vk > 255) return;
  if (down) {
    if (!(s.keys[vk] & 0x80)) s.keys[vk] ^= 0x01;
    s.keys[vk] |= 0x80;
  } else {
    s.keys[vk] &= static_cast<std::uint8_t>(~0x80);
  }
}

void PumpSources() {
  State& s = S();
  CheckTermination();
  ReapForeignChildren();
  std::vector<MSG> out;
  if (!s.injected.empty()) {
    std::vector<SDL_Event> ev;
    // The list is swapped out first, so the loop walks a private copy and s.injected is empty for
    // new events.
    ev.swap(s.injected);
    for (const auto& e : ev) TranslateSdlEvent(e, &out);
  }
  if (s.sdl_video) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) TranslateSdlEvent(e, &out);
  }
  // Runs after the whole batch is translated, so a focus gain in the same batch cancels an earlier
  // loss before any deactivation is reported.
  CheckActivation(&out);
  for (auto& m : out) s.input.push_back(m);
  FreeGraveyard();
}

// INT64_MAX stands for no timers at all; GetMessageW tests for it before doing arithmetic with the
// result.
std::int64_t NextTimerDue() {
  std::int64_t due = INT64_MAX;
  for (const auto& t : S().timers) due = std::min(due, t.due_ns);
  return due;
}

// One message for the filters, in the queue's order. Returns false when none is waiting.
bool Retrieve(MSG* msg, HWND filter, UINT lo, UINT hi, bool remove) {
  State& s = S();
  PumpSources();
  // Posted messages.
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto it = s.posted.begin(); it != s.posted.end();) {
      // The window may have gone since the message was posted. Such messages are dropped even on a
      // peek or when the filter would skip them; messages without a window stay.
      if (it->hwnd && !s.live.count(reinterpret_cast<std::uintptr_t>(it->hwnd))) {
        it = s.posted.erase(it);
        continue;
      }
      if (InFilter(*it, filter, lo, hi)) {
        *msg = *it;
        msg->pt = s.cursor_pos;
        if (remove) s.posted.erase(it);
        // Also set when the message is only peeked at. GetMessageTime returns this value.
        s.message_time = msg->time;
        return true;
      }
      ++it;
    }
  }
  // Input.
  for (auto it = s.input.begin(); it != s.input.end();) {
    if (it->hwnd && !IsOurs(it->hwnd)) {
      it = s.input.erase(it);
      continue;
    }
    if (InFilter(*it, filter, lo, hi)) {
      *msg = *it;
      if (remove) s.input.erase(it);
      s.message_time = msg->time;
      // Taking a mouse move lets the window choose its cursor before the caller sees the move; a
      // peek that leaves it queued does not. The handler may run arbitrary code, so the iterator
      // must not be used after this call.
      if (remove && msg->message == WM_MOUSEMOVE && msg->hwnd) {
        Send(msg->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      }
      return true;
    }
    ++it;
  }
  // WM_QUIT, whatever the filters, once no posted message for them is left.
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Quit is a flag rather than a queue entry, so it waits behind matching posted messages and
    // input, and a peek without removal leaves it set.
    if (s.quit) {
      *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(s.quit_code), 0);
      if (remove) s.quit = false;
      return true;
    }
  }
  // Paint.
  if (lo == 0 && hi == 0 ? true : (WM_PAINT >= lo && WM_PAINT <= hi)) {
    Window* best = nullptr;
    for (auto& [k, w] : s.windows) {
      if (w->update.empty() || w->destroying || !IsWindowVisible(w->handle)) continue;
      if (filter && w->handle != filter && !IsDescendant(filter, w->handle)) continue;
      // The lowest order value wins when several windows need painting.
      if (!best || w->order < best->order) best = w.get();
    }
    if (best) {
      *msg = MakeMsg(best->handle, WM_PAINT, 0, 0);
      s.message_time = msg->time;
      return true;
    }
  }
  // Timers.
  if (lo == 0 && hi == 0 ? true : (WM_TIMER >= lo && WM_TIMER <= hi)) {
    std::int64_t now = platform::MonotonicNs();
    Timer* best = nullptr;
    for (auto& t : s.timers) {
      if (t.due_ns > now) continue;
      if (filter && t.hwnd != filter && !IsDescendant(filter, t.hwnd)) continue;
      if (!best || t.due_ns < best->due_ns) best = &t;
    }
    if (best) {
      *msg = MakeMsg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
      // The next tick counts from now, not from the missed due time, so late ticks merge: a 10 ms
      // timer served 35 ms late gives one message and is next due 10 ms from now.
      if (remove) best->due_ns = now + best->elapse_ns;
      s.message_time = msg->time;
      return true;
    }
  }
  return false;
}

}  // namespace

// Adds at most one message per event, but updates the key table, buttons, cursor position and
// focus at once. That state therefore runs ahead of messages still waiting in the input list.
void TranslateSdlEvent(const SDL_Event& e, std::vector<MSG>* out) {
  State& s = S();
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Window* w = FindByWindowId(e.key.windowID);
      bool down = e.type == SDL_KEYDOWN;
      SDL_Keycode k = e.key.keysym.sym;
      WPARAM vk = VkFromSdl(k);
      // An unmapped key uses the low byte of its SDL scancode, which keeps the value inside the
      // key table.
      if (vk == 0) vk = static_cast<WPARAM>(e.key.keysym.scancode & 0xFF);
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      if (vk == VK_MENU) alt = down;  // the Alt key itself is a system key
      SetKey(vk, down);
      // The side-specific key is recorded as well as the general one set above; the message itself
      // carries only the general code.
      if (k == SDLK_LSHIFT || k == SDLK_RSHIFT) SetKey(k == SDLK_LSHIFT ? VK_LSHIFT : VK_RSHIFT, down);
      if (k == SDLK_LCTRL || k == SDLK_RCTRL) SetKey(k == SDLK_LCTRL ? VK_LCONTROL : VK_RCONTROL, down);
      if (k == SDLK_LALT || k == SDLK_RALT) SetKey(k == SDLK_LALT ? VK_LMENU : VK_RMENU, down);
      if (!w) {
        // Keys go to the window with the focus.
        for (auto& [id, o] : s.windows)
          if (o->has_focus) w = o.get();
      }
      if (!w) return;
      // F10 counts as a system key even without Alt, but bit 29 below is set for Alt alone.
      bool sys = alt || vk == VK_F10;
      UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      // Packs the key details: repeat count 1 in the low word, scancode in bits 16 to 23, extended
      // key in 24, Alt in 29, previously down in 30, release in 31. Releasing A, SDL scancode 4,
      // without Alt gives 0xC0040001.
      DWORD lp = 1u | ((static_cast<DWORD>(e.key.keysym.scancode) & 0xFF) << 16);
      if (IsExtendedKey(k)) lp |= 1u << 24;
      if (alt) lp |= 1u << 29;
      if (!down || e.key.repeat) lp |= 1u << 30;
      if (!down) lp |= 1u << 31;
      // The cast through LONG keeps the sign, so a release, which has bit 31 set, arrives as a
      // negative lParam.
      out->push_back(MakeMsg(w->handle, msg, vk, static_cast<LPARAM>(static_cast<LONG>(lp))));
      return;
    }
    case SDL_MOUSEMOTION: {
      Window* w = FindByWindowId(e.motion.windowID);
      if (!w) return;
      RECT sr = ScreenRect(*w);
      // Must come before MakeMsg, which copies cursor_pos into the message. SDL's coordinates are
      // relative to the window: x 20 in a window whose left edge is at 100 gives 120 here, while
      // lParam keeps 20.
      s.cursor_pos = POINT{sr.left + e.motion.x, sr.top + e.motion.y};
      out->push_back(MakeMsg(w->handle, WM_MOUSEMOVE, MouseKeys(g_buttons),
                             MAKELPARAM(static_cast<WORD>(e.motion.x), static_cast<WORD>(e.motion.y))));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* w = FindByWindowId(e.button.windowID);
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      Uint32 mask = SDL_BUTTON(e.button.button);
      // Updated before the window check so a release for an unknown window still clears its bit,
      // and before MouseKeys so a press includes its own button and a release does not.
      if (down) g_buttons |= mask; else g_buttons &= ~mask;
      if (!w) return;
      RECT sr = ScreenRect(*w);
      s.cursor_pos = POINT{sr.left + e.button.x, sr.top + e.button.y};
      UINT msg = 0;
      WPARAM extra = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; SetKey(VK_LBUTTON, down); break;
        case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; SetKey(VK_RBUTTON, down); break;
        case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; SetKey(VK_MBUTTON, down); break;
        // Both extra buttons share one message number; the high word of wParam tells them apart.
        case SDL_BUTTON_X1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = static_cast<WPARAM>(XBUTTON1) << 16; break;
        case SDL_BUTTON_X2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = static_cast<WPARAM>(XBUTTON2) << 16; break;
        default: return;
      }
      out->push_back(MakeMsg(w->handle, msg, MouseKeys(g_buttons) | extra,
                             MAKELPARAM(static_cast<WORD>(e.button.x), static_cast<WORD>(e.button.y))));
      return;
    }
    case SDL_MOUSEWHEEL: {
      Window* w = FindByWindowId(e.wheel.windowID);
      if (!w) return;
      int steps = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return;
      // The signed amount is stored as 16 bits in the high word of wParam. One step down is -120,
      // stored as 0xFF88.
      auto delta = static_cast<WORD>(static_cast<SHORT>(steps * WHEEL_DELTA));
      // Unlike the other mouse messages, the wheel carries screen coordinates in lParam, taken
      // from the last known cursor position.
      out->push_back(MakeMsg(w->handle, WM_MOUSEWHEEL, (static_cast<WPARAM>(delta) << 16) | MouseKeys(g_buttons),
                             MAKELPARAM(static_cast<WORD>(s.cursor_pos.x), static_cast<WORD>(s.cursor_pos.y))));
      return;
    }
    case SDL_WINDOWEVENT: {
      Window* w = FindByWindowId(e.window.windowID);
      if (!w) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // Asks rather than closes: DefWindowProcW turns this into WM_CLOSE and that into
          // DestroyWindow, so a window can step in at either stage.
          out->push_back(MakeMsg(w->handle, WM_SYSCOMMAND, SC_CLOSE, 0));
          return;
        case SDL_WINDOWEVENT_EXPOSED:
          // No message is queued. The whole area is marked for update, relative to the window's
          // own corner, and Retrieve makes the WM_PAINT later.
          AddUpdate(*w, RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top});
          w->erase = true;
          return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (!w->has_focus) {
            // At most one window may hold the focus flag, so the others are cleared first;
            // GetFocus returns the first one it finds.
            for (auto& [id, o] : s.windows) o->has_focus = false;
            w->has_focus = true;
            // Only a return from the inactive state is announced; focus moving between windows of
            // an active application sends nothing here.
            if (!s.app_active) {
              s.app_active = true;
              out->push_back(MakeMsg(w->handle, WM_ACTIVATEAPP, TRUE, 0));
            }
          }
          s.focus_check = false;
          s.focus_lost_ms = 0;
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          w->has_focus = false;
          // The loss is only noted; CheckActivation decides later whether the application as a
          // whole has lost activation.
          s.focus_check = true;
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          if (w->style & WS_CHILD && !w->foreign_parent) return;
          int nw = e.window.data1, nh = e.window.data2;
          // A size that is already recorded produces no WM_SIZE and no repaint.
          if (nw == w->rect.right - w->rect.left && nh == w->rect.bottom - w->rect.top) return;
          w->rect.right = w->rect.left + nw;
          w->rect.bottom = w->rect.top + nh;
          if (!w->canvas.px.empty()) EnsureCanvas(*w);
          // The old areas were measured against the old size; one rectangle covering the new size
          // replaces them.
          w->update.clear();
          AddUpdate(*w, RECT{0, 0, nw, nh});
          w->erase = true;
          out->push_back(MakeMsg(w->handle, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(nw), static_cast<WORD>(nh))));
          return;
        }
        default:
          return;
      }
    }
    default:
      return;
  }
}

// Settles a focus loss noted by TranslateSdlEvent. While the outcome is open focus_check stays
// set, so the next pump looks again.
void CheckActivation(std::vector<MSG>* out) {
  State& s = S();
  if (!s.focus_check) return;
  for (auto& [id, w] : s.windows) {
    if (w->has_focus) {
      s.focus_check = false;
      return;
    }
  }
  if (s.sdl_video) {
    // Focus moving between two of our windows may come as a loss now and a gain a little later:
    // the application is deactivated only when no window of ours has had the focus for a while.
    SDL_Window* kf = SDL_GetKeyboardFocus();
    if (kf && FindByWindowId(SDL_GetWindowID(kf))) {
      s.focus_check = false;
      return;
    }
    std::uint64_t now = SDL_GetTicks64();
    // Zero means the wait has not begun. With a start at 1000 ms, a check at 1100 returns and one
    // at 1250 goes on to deactivate. Without SDL video there is no wait at all.
    if (s.focus_lost_ms == 0) s.focus_lost_ms = now;
    if (now - s.focus_lost_ms < 250) return;
  }
  s.focus_check = false;
  s.focus_lost_ms = 0;
  if (!s.app_active) return;
  s.app_active = false;
  // Activation left every window of ours: each top-level window hears of it.
  std::vector<Window*> tops;
  for (auto& [id, w] : s.windows)
    if ((!(w->style & WS_CHILD) || w->foreign_parent) && !w->message_only) tops.push_back(w.get());
  // The windows are told in ascending order value, not in the order of the container.
  std::sort(tops.begin(), tops.end(), [](Window* a, Window* b) { return a->order < b->order; });
  for (Window* w : tops) out->push_back(MakeMsg(w->handle, WM_ACTIVATEAPP, FALSE, 0));
}

void ApplyCursor() {
  State& s = S();
  // A null cursor hides the pointer only if SetCursor was really called with it; cursor_set
  // separates that from the initial state.
  bool hidden = (s.cursor_set && s.cursor == nullptr) || s.show_cursor_count < 0;
  if (s.sdl_video) SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

}  // namespace platform::win32

using namespace platform::win32;

// Returns -1 for a null msg or a bad window, 0 for WM_QUIT and 1 otherwise, so a loop that tests
// only for nonzero also keeps running on errors.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  EnsureInit();
  if (!msg) return -1;
  if (hwnd && !IsOurs(hwnd)) return -1;
  State& s = S();
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      // Must be read before Retrieve. A post that lands between the search and the wait then makes
      // post_seq differ, and the wait ends at once instead of sleeping through it.
      seen = s.post_seq;
    }
    if (Retrieve(msg, hwnd, filter_min, filter_max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (hwnd && !IsOurs(hwnd)) return -1;  // the filter window went away while we waited
    // The wait is capped at 50 ms because PumpSources polls sources that do not signal the
    // condition variable; with SDL video the cap drops to 5 ms to keep input prompt.
    std::int64_t wait_ns = 50'000'000;
    std::int64_t due = NextTimerDue();
    if (due != INT64_MAX) wait_ns = std::clamp<std::int64_t>(due - platform::MonotonicNs(), 0, wait_ns);
    if (s.sdl_video) wait_ns = std::min<std::int64_t>(wait_ns, 5'000'000);
    // The floor must come last. An overdue timer excluded by the filters gives a wait of 0 each
    // time round, and without the 1 ms minimum the loop would spin.
    wait_ns = std::max<std::int64_t>(wait_ns, 1'000'000);
    std::unique_lock<std::mutex> lock(s.mu);
    // Posts that came after the look at the queue wake us at once.
    s.cv.wait_for(lock, std::chrono::nanoseconds(wait_ns), [&] { return s.post_seq != seen; });
  }
}

// Does not wait, but still pumps events and discards messages for dead windows, even without
// PM_REMOVE.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  EnsureInit();
  if (!msg) return FALSE;
  return Retrieve(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// No WM_CHAR is produced from key messages.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Only a timer proc that is still set for this timer runs.
    for (const auto& t : S().timers) {
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) {
        // The proc may add or remove timers and so invalidate this loop; returning straight
        // afterwards, and passing values from msg rather than t, avoids touching the list again.
        proc(msg->hwnd, WM_TIMER, msg->wParam, timeGetTime());
        return 0;
      }
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  State& s = S();
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = timeGetTime();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Checked under the same lock as the push, and again in Retrieve, because the window can be
    // destroyed in between. A null window is allowed and means a message for the thread.
    if (hwnd && !s.live.count(reinterpret_cast<std::uintptr_t>(hwnd))) return FALSE;
    s.posted.push_back(m);  // the position is filled in when the message is taken
    ++s.post_seq;
  }
  s.cv.notify_all();
  return TRUE;
}

// Only the main thread has a queue here, so other thread ids fail.
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (thread_id != MainThreadId()) return FALSE;
  return PostMessageW(nullptr, msg, wparam, lparam);
}

// Calling it again before WM_QUIT is taken just replaces the exit code; one quit message results.
// Raising post_seq wakes a waiting GetMessageW.
void PostQuitMessage(int exit_code) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.quit = true;
    s.quit_code = exit_code;
    ++s.post_seq;
  }
  s.cv.notify_all();
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return Send(hwnd, msg, wparam, lparam); }

// Retrieve sets this for posted, input, paint and timer messages; WM_QUIT leaves the earlier
// value.
DWORD GetMessageTime() { return S().message_time; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  EnsureInit();
  State& s = S();
  if (hwnd && !IsOurs(hwnd)) return 0;
  if (!hwnd) {
    // A timer without a window gets a fresh id unless it names one of its own.
    bool exists = false;
    for (const auto& t : s.timers) exists = exists || (t.hwnd == nullptr && t.id == id);
    if (!exists) {
      // The first windowless timer gets 0x7F00 and later ones get one more than the highest id in
      // use. The id passed in is ignored when it matches none.
      UINT_PTR next = 0x7F00;
      for (const auto& t : s.timers)
        if (t.hwnd == nullptr) next = std::max<UINT_PTR>(next, t.id + 1);
      id = next;
    }
  }
  // A request for 0 ms becomes 10 ms.
  elapse_ms = std::clamp<UINT>(elapse_ms, 10u, 0x7FFFFFFFu);
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32 bits.
  std::int64_t elapse = static_cast<std::int64_t>(elapse_ms) * 1'000'000;
  std::int64_t due = platform::MonotonicNs() + elapse;
  // Window and id together identify a timer, so setting the same pair again restarts it in place
  // with the new period and proc.
  for (auto& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse_ns = elapse;
      t.due_ns = due;
      t.proc = proc;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  s.timers.push_back(Timer{hwnd, id, elapse, due, proc});
  s.cv.notify_all();
  // Zero means failure, so a window timer with id 0 reports 1. It is still stored under 0, the id
  // that its WM_TIMER carries and that KillTimer must be given.
  return hwnd ? (id ? id : 1) : id;
}

// Retrieve makes timer messages on demand, so there is no queue to clear; DispatchMessageW refuses
// a proc message already taken for a removed timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  State& s = S();
  auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == s.timers.end()) return FALSE;
  s.timers.erase(it);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved by Windows and must be masked off:
      // 0xF063 still means SC_CLOSE, 0xF060.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        Send(hwnd, WM_CLOSE, 0, 0);
      } else if ((wparam & 0xFFF0) == SC_MINIMIZE) {
        ShowWindow(hwnd, SW_MINIMIZE);
      } else if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
        ShowWindow(hwnd, SW_MAXIMIZE);
      } else if ((wparam & 0xFFF0) == SC_RESTORE) {
        ShowWindow(hwnd, SW_RESTORE);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wparam == VK_F4 && (lparam & (1 << 29))) Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH b = w->cls ? w->cls->wc.hbrBackground : nullptr;
      // Zero tells the sender that the background was not erased.
      if (!b) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, b);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but under Win32 rules BeginPaint validates the update area. Without the
      // pair, a window that ignores WM_PAINT would be offered it endlessly.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      if ((w->style & WS_CHILD) && !w->foreign_parent && w->parent) {
        // The parent has the first say, and a nonzero answer stops the child from applying its
        // class cursor. wparam still names the window where the message started.
        if (Send(w->parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
      }
      if (LOWORD(static_cast<DWORD_PTR>(lparam)) == HTCLIENT && w->cls && w->cls->wc.hCursor) {
        SetCursor(w->cls->wc.hCursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_SETTEXT: {
      auto text = reinterpret_cast<LPCWSTR>(lparam);
      w->text = text ? std::u16string(text, crt::WcsLen(text)) : std::u16string();
      if (w->sdl) SDL_SetWindowTitle(w->sdl, crt::Utf8FromUtf16(w->text).c_str());
      return TRUE;
    }
    case WM_GETTEXT: {
      auto buf = reinterpret_cast<LPWSTR>(lparam);
      // wparam is the buffer size in characters; at zero there is no room even for a terminator.
      if (!buf || wparam == 0) return 0;
      return static_cast<LRESULT>(crt::WcsCopyTruncate(buf, wparam, w->text));
    }
    case WM_GETTEXTLENGTH:
      // Counts UTF-16 units without the terminator, so a character outside the basic plane counts
      // as two.
      return static_cast<LRESULT>(w->text.size());
    default:
      return 0;
  }
}

HWND GetFocus() {
  for (auto& [id, w] : S().windows)
    if (w->has_focus) return w->handle;
  return nullptr;
}

// Returns the previous focus window. An unknown or null window leaves the focus where it was.
HWND SetFocus(HWND hwnd) {
  HWND old = GetFocus();
  Window* w = Find(hwnd);
  if (!w) return old;
  if (w->sdl && !(w->style & WS_CHILD)) SDL_RaiseWindow(w->sdl);
  // The flags change before any message is sent, so a handler that calls GetFocus already sees the
  // new window. The handlers may destroy windows, so w is not used after the sends.
  for (auto& [id, o] : S().windows) o->has_focus = false;
  w->has_focus = true;
  if (old != hwnd) {
    if (old) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

// Climbs from the focus window to its top-level window; a child of a foreign parent counts as
// top-level. The limit of 64 steps ends the walk if the parent links form a loop.
HWND GetActiveWindow() {
  HWND f = GetFocus();
  for (int depth = 0; f && depth < 64; ++depth) {
    Window* w = Find(f);
    if (!w || !(w->style & WS_CHILD) || w->foreign_parent) return f;
    f = w->parent;
  }
  return f;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::uint8_t k = S().keys[vk];
  // A held key sets the top bit and so makes the result negative; the low bit is the toggle. A
  // table value of 0x81 gives 0x8001.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

namespace {
// The addresses of the static objects below serve as the handles, so they are compared by identity
// and need no freeing.
struct CursorObject {
  int id;
};
CursorObject g_arrow{32512}, g_wait{32514}, g_hand{32649}, g_other{0}, g_icon{1};
}  // namespace

// Compares the pointer itself, since the IDC names are numbers cast to pointers. Other names get a
// shared handle, which SetCursor shows as an arrow.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  if (name == IDC_WAIT) return reinterpret_cast<HCURSOR>(&g_wait);
  if (name == IDC_HAND) return reinterpret_cast<HCURSOR>(&g_hand);
  if (name == IDC_ARROW) return reinterpret_cast<HCURSOR>(&g_arrow);
  return reinterpret_cast<HCURSOR>(&g_other);
}

HICON LoadIconW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HICON>(&g_icon); }

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  HCURSOR old = s.cursor;
  s.cursor = cursor;
  s.cursor_set = true;
  if (s.sdl_video && cursor) {
    // System cursors are created on first use and kept for reuse, indexed as arrow, hand and wait.
    // If creation fails the slot stays null and is tried again next time.
    static SDL_Cursor* cursors[3] = {nullptr, nullptr, nullptr};
    int which = cursor == reinterpret_cast<HCURSOR>(&g_hand) ? 1 : cursor == reinterpret_cast<HCURSOR>(&g_wait) ? 2 : 0;
    SDL_SystemCursor ids[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_WAIT};
    if (!cursors[which]) cursors[which] = SDL_CreateSystemCursor(ids[which]);
    if (cursors[which]) SDL_SetCursor(cursors[which]);
  }
  ApplyCursor();
  return old;
}

int ShowCursor(BOOL show) {
  State& s = S();
  // Calls add up: from 0, two hides give -2, and one show gives -1, which still hides the pointer.
  s.show_cursor_count += show ? 1 : -1;
  ApplyCursor();
  return s.show_cursor_count;
}

// Gives the position from the last translated mouse event, not a fresh query of the pointer.
BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = S().cursor_pos;
  return TRUE;
}

namespace platform::testing {
namespace {

std::uint32_t IdOf(HWND hwnd) {
  EnsureInit();
  Window* w = Find(hwnd);
  return w ? w->window_id : 0;
}

}  // namespace

// The event only waits in s.injected; key state and messages change at the next pump, which
// handles injected events before SDL's own. sdl_mods affects only the Alt handling, so a
// Shift-click needs a Shift key injected first.
void InjectKey(HWND hwnd, int sdl_keycode, int sdl_mods, bool down, bool repeat) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = IdOf(hwnd);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sdl_keycode;
  e.key.keysym.mod = static_cast<Uint16>(sdl_mods);
  // The keyboard layout decides this value, which ends up in lParam and in the fallback for
  // unmapped keys.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sdl_keycode);
  S().injected.push_back(e);
}

// x and y are relative to the window, as in real SDL motion events.
void InjectMouseMove(HWND hwnd, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = IdOf(hwnd);
  e.motion.x = x;
  e.motion.y = y;
  S().injected.push_back(e);
}

void InjectMouseButton(HWND hwnd, int sdl_button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = IdOf(hwnd);
  e.button.button = static_cast<Uint8>(sdl_button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  S().injected.push_back(e);
}

// Carries no position: the message uses the last cursor position, so inject a move first if that
// matters.
void InjectMouseWheel(HWND hwnd, int steps) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = IdOf(hwnd);
  e.wheel.y = steps;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  S().injected.push_back(e);
}

namespace {
void InjectWindowEvent(HWND hwnd, Uint8 ev) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = IdOf(hwnd);
  e.window.event = ev;
  S().injected.push_back(e);
}
}  // namespace

// A loss does not deactivate the application directly; with SDL video, CheckActivation first waits
// out its delay.
void InjectFocus(HWND hwnd, bool gained) {
  InjectWindowEvent(hwnd, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}
void InjectCloseRequest(HWND hwnd) { InjectWindowEvent(hwnd, SDL_WINDOWEVENT_CLOSE); }
void InjectExpose(HWND hwnd) { InjectWindowEvent(hwnd, SDL_WINDOWEVENT_EXPOSED); }

// Returns the messages to the caller instead of queueing them, but the shared key, cursor and
// focus state still changes.
std::vector<MSG> TranslateEvent(const SDL_Event& event) {
  EnsureInit();
  std::vector<MSG> out;
  TranslateSdlEvent(event, &out);
  CheckActivation(&out);
  return out;
}

}  // namespace platform::testing
