// DialogBoxParamW and the controls' messages.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "internal.h"
#include "testing/dialog_testing.h"
#include "win32/commctrl.h"
#include "win32/winres.h"

namespace platform::dialogs {
namespace {

const WCHAR kDialogClass[] = u"OrvalisDialog";
const WCHAR kControlClass[] = u"OrvalisDialogControl";

// The pointers in open are borrowed: each Dialog belongs to the DialogBoxParamW call that made it,
// which adds the pointer once the window exists and erases it before the object is freed. The
// driver stays until SetDialogDriver replaces it.
struct LayerState {
  std::vector<Dialog*> open;  // innermost last
  platform::testing::DialogDriver driver;
};

// A function-local static is built on first use, so callers need not care about the order in which
// globals are initialised.
LayerState& L() {
  static LayerState s;
  return s;
}

std::u16string ToString(LPCWSTR text) {
  if (!text) return {};
  std::u16string s;
  for (const WCHAR* p = text; *p; ++p) s.push_back(*p);
  return s;
}

// Items are pairs of text and caller data, and a selection of -1 means none. Changes made by
// message update the widget but send no CBN_SELCHANGE; that notification comes only from
// UserSelect.
LRESULT ComboMessage(Control& c, UINT msg, WPARAM wparam, LPARAM lparam) {
  // WPARAM is unsigned, so an index of -1 arrives as a huge number and fails this one test. That
  // is how CB_SETCURSEL with -1 clears the selection.
  auto valid = [&](WPARAM i) { return i < c.items.size(); };
  switch (msg) {
    case CB_ADDSTRING:
      c.items.emplace_back(ToString(reinterpret_cast<LPCWSTR>(lparam)), 0);
      view::Update(c);
      return static_cast<LRESULT>(c.items.size() - 1);
    case CB_DELETESTRING:
      if (!valid(wparam)) return CB_ERR;
      c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(wparam));
      // The selection has to follow its item. With items A, B, C and C selected (2), deleting A
      // moves the selection to 1, which is still C; deleting C itself leaves -1.
      if (c.selection == static_cast<int>(wparam)) c.selection = -1;
      else if (c.selection > static_cast<int>(wparam)) --c.selection;
      view::Update(c);
      return static_cast<LRESULT>(c.items.size());
    case CB_GETCOUNT:
      return static_cast<LRESULT>(c.items.size());
    case CB_GETCURSEL:
      return c.selection < 0 ? CB_ERR : c.selection;
    case CB_SETCURSEL:
      // An index outside the list clears the selection.
      c.selection = valid(wparam) ? static_cast<int>(wparam) : -1;
      view::Update(c);
      return c.selection < 0 ? CB_ERR : c.selection;
    case CB_GETLBTEXT:
      // The message carries no buffer size. The caller must have room for the length that
      // CB_GETLBTEXTLEN reports plus one terminating zero.
      if (!valid(wparam) || !lparam) return CB_ERR;
      {
        const std::u16string& s = c.items[wparam].first;
        auto* out = reinterpret_cast<WCHAR*>(lparam);
        std::copy(s.begin(), s.end(), out);
        out[s.size()] = 0;
        return static_cast<LRESULT>(s.size());
      }
    case CB_GETLBTEXTLEN:
      return valid(wparam) ? static_cast<LRESULT>(c.items[wparam].first.size()) : CB_ERR;
    case CB_RESETCONTENT:
      c.items.clear();
      c.selection = -1;
      view::Update(c);
      return 0;
    case CB_GETITEMDATA:
      return valid(wparam) ? c.items[wparam].second : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wparam)) return CB_ERR;
      c.items[wparam].second = lparam;
      return TRUE;
    default:
      return DefWindowProcW(c.hwnd, msg, wparam, lparam);
  }
}

bool IsCheckBox(const Control& c) { return c.kind == ControlKind::CheckBox || c.kind == ControlKind::AutoCheckBox; }
bool IsButton(const Control& c) {
  return c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton || IsCheckBox(c);
}

// BM_SETCHECK changes the state silently, while BM_CLICK takes the same path as a user's click: it
// is ignored on a disabled control and otherwise sends BN_CLICKED to the dialog.
LRESULT ButtonMessage(Control& c, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case BM_GETCHECK:
      return IsCheckBox(c) ? static_cast<LRESULT>(c.check) : 0;
    case BM_SETCHECK:
      if (IsCheckBox(c)) {
        // Two states are kept: a value other than BST_CHECKED is stored as unchecked.
        c.check = wparam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        view::Update(c);
      }
      return 0;
    case BM_CLICK:
      UserClick(c);
      return 0;
    default:
      return DefWindowProcW(c.hwnd, msg, wparam, lparam);
  }
}

LRESULT TrackbarMessage(Control& c, UINT msg, WPARAM wparam, LPARAM lparam) {
  // std::clamp requires low <= high, and setting the two ends by separate messages can leave them
  // crossed for a while. With a minimum of 50 and a maximum of 10 the upper bound becomes 50, so
  // the position is 50.
  auto clamp_pos = [&] { c.pos = std::clamp(c.pos, c.rangeMin, std::max(c.rangeMin, c.rangeMax)); };
  switch (msg) {
    case TBM_GETPOS: return c.pos;
    case TBM_GETRANGEMIN: return c.rangeMin;
    case TBM_GETRANGEMAX: return c.rangeMax;
    case TBM_SETPOS:
      c.pos = static_cast<int>(lparam);
      clamp_pos();
      view::Update(c);
      return 0;
    case TBM_SETRANGE:
      // Both ends are packed into one lparam as 16-bit halves. The cast to SHORT restores the
      // sign, so a low word of 0xFFF6 becomes -10 and not 65526.
      c.rangeMin = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam)));
      c.rangeMax = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)));
      clamp_pos();
      view::Update(c);
      return 0;
    case TBM_SETRANGEMIN:
      c.rangeMin = static_cast<int>(lparam);
      clamp_pos();
      view::Update(c);
      return 0;
    case TBM_SETRANGEMAX:
      c.rangeMax = static_cast<int>(lparam);
      clamp_pos();
      view::Update(c);
      return 0;
    case TBM_SETTICFREQ:
      c.ticFrequency = std::max(1, static_cast<int>(wparam));
      view::Update(c);
      return 0;
    default:
      return DefWindowProcW(c.hwnd, msg, wparam, lparam);
  }
}

// While CreateWindowExW is still running, the Control has no hwnd yet, so messages sent during
// creation find nothing here and get the default handling.
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Control* c = FindControl(hwnd);
  if (!c) return DefWindowProcW(hwnd, msg, wparam, lparam);
  // The default handling must store the text first, because view::Update reads it back from the
  // window.
  if (msg == WM_SETTEXT) {
    LRESULT r = DefWindowProcW(hwnd, msg, wparam, lparam);
    view::Update(*c);
    return r;
  }
  // EnableWindow has already written the new style when it sends this, so the widget only has to
  // be refreshed from it.
  if (msg == WM_ENABLE) {
    view::Update(*c);
    return 0;
  }
  switch (c->kind) {
    case ControlKind::Combo: return ComboMessage(*c, msg, wparam, lparam);
    case ControlKind::Trackbar: return TrackbarMessage(*c, msg, wparam, lparam);
    default:
      if (IsButton(*c)) return ButtonMessage(*c, msg, wparam, lparam);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The caller's procedure sees each message first, and a nonzero answer becomes the result. On zero
// the message falls through to the handling below. The procedure is not set until the controls
// exist, so messages sent while the windows are being made skip it.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Dialog* d = FindDialog(hwnd);
  if (d && d->proc) {
    INT_PTR r = d->proc(hwnd, msg, wparam, lparam);
    if (r) return r;
    d = FindDialog(hwnd);  // the procedure may have ended it
  }
  switch (msg) {
    // Nothing is closed here. The dialog ends when its procedure answers the IDCANCEL command with
    // EndDialog, so a procedure can refuse. The command is sent even if the template has no Cancel
    // control; lparam is then null.
    case WM_CLOSE:
      // The close button is Cancel.
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wparam, lparam);
      if (d) view::UpdateTitle(*d);
      return r;
    }
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

void RegisterClasses() {
  // Registering again after a reset of the window system; a taken name gives 0, which is fine.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DialogProc;
  wc.lpszClassName = kDialogClass;
  RegisterClassW(&wc);
  wc.lpfnWndProc = ControlProc;
  wc.lpszClassName = kControlClass;
  RegisterClassW(&wc);
}

// A name can be a number stored in the pointer, a string such as "#101" (giving 101), or a real
// name, which gives -1.
int TemplateIdOf(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<UINT_PTR>(name));
  if (name && name[0] == u'#') {
    int v = 0;
    // Stopping once v reaches 65536 keeps the int from overflowing: v is at most 65535 before the
    // last step, so the result can't exceed 655359.
    for (const WCHAR* p = name + 1; *p >= u'0' && *p <= u'9' && v < 65536; ++p) v = v * 10 + (*p - u'0');
    return v;
  }
  return -1;
}

// This tests the control's own style bit. The dialog window is created without WS_VISIBLE, so a
// test that also counted the parents would call its controls hidden.
bool HasVisibleStyle(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// A control takes user input only while both it and its dialog are enabled. The User functions for
// clicks, selections and trackbar moves check this first.
bool Usable(const Control& c) {
  return IsWindowEnabled(c.hwnd) && IsWindowEnabled(c.dialog->hwnd);
}

// Closes a dialog the driver or a signal left open, as its close button does.
void CloseLeftOpen(Dialog& d) {
  if (d.ended) return;
  SendMessageW(d.hwnd, WM_CLOSE, 0, 0);
  // The procedure may ignore the close request. The dialog is then marked as ended anyway, with
  // IDCANCEL as its result, so that DialogBoxParamW can return.
  if (!d.ended) {
    d.ended = true;
    d.result = IDCANCEL;
  }
}

}  // namespace

// Ids need not be unique; static texts often share -1. The first match in template order wins.
Control* Dialog::Find(int id) const {
  for (const auto& c : controls)
    if (c->id == id) return c.get();
  return nullptr;
}

Control* Dialog::Find(HWND h) const {
  for (const auto& c : controls)
    if (c->hwnd == h) return c.get();
  return nullptr;
}

Control* Dialog::DefaultButton() const {
  for (const auto& c : controls)
    if (c->kind == ControlKind::DefaultButton) return c.get();
  return nullptr;
}

// The driver is returned by value, so a caller's copy stays usable if SetDialogDriver replaces the
// stored one meanwhile.
platform::testing::DialogDriver CurrentDriver() { return L().driver; }

// A dialog that EndDialog has marked as ended is still found here until DialogBoxParamW takes it
// off the list, so its controls can still be read in between.
Dialog* FindDialog(HWND hwnd) {
  if (!hwnd) return nullptr;
  for (Dialog* d : L().open)
    if (d->hwnd == hwnd) return d;
  return nullptr;
}

Control* FindControl(HWND hwnd) {
  // A control whose window is being made sits in the list with a null hwnd; without this test a
  // null handle would match it.
  if (!hwnd) return nullptr;
  for (Dialog* d : L().open)
    if (Control* c = d->Find(hwnd)) return c;
  return nullptr;
}

// The message is sent, not posted, so the dialog procedure has run, and may have called EndDialog,
// by the time this returns. The id travels in the low 16 bits, so -1 arrives as 0xFFFF.
void Notify(Control& c, WORD code) {
  SendMessageW(c.dialog->hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), code),
               reinterpret_cast<LPARAM>(c.hwnd));
}

// Real clicks, BM_CLICK, the test hook's fallback and UserEnter meet here, so the enabled check
// and the notification are the same for them.
void UserClick(Control& c) {
  if (!Usable(c)) return;
  switch (c.kind) {
    case ControlKind::AutoCheckBox:
      // The state flips before the notification, so a procedure that calls IsDlgButtonChecked
      // while handling BN_CLICKED reads the new value.
      c.check = c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      view::Update(c);
      Notify(c, BN_CLICKED);
      break;
    // A plain check box is only reported. Its mark changes if the procedure sets it, for instance
    // with CheckDlgButton.
    case ControlKind::CheckBox:
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
      Notify(c, BN_CLICKED);
      break;
    default:
      break;
  }
}

// The selection is stored before the notification so that CB_GETCURSEL in the handler gives the
// new index. Choosing the item that is already selected notifies too.
void UserSelect(Control& c, int index) {
  if (!Usable(c) || c.kind != ControlKind::Combo) return;
  if (index < 0 || index >= static_cast<int>(c.items.size())) return;
  c.selection = index;
  view::Update(c);
  Notify(c, CBN_SELCHANGE);
}

// A move is reported as Windows reports a finished drag: first the thumb position, then the end of
// tracking, as a vertical or horizontal scroll message depending on the style.
void UserMoveTrackbar(Control& c, int pos) {
  if (!Usable(c) || c.kind != ControlKind::Trackbar) return;
  c.pos = std::clamp(pos, c.rangeMin, std::max(c.rangeMin, c.rangeMax));
  view::Update(c);
  UINT msg = (c.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  // Only 16 bits of the position fit in the message: 70000 would arrive as 4464. A procedure with
  // a wider range has to ask with TBM_GETPOS, which works because pos is already stored.
  SendMessageW(c.dialog->hwnd, msg, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(c.pos)),
               reinterpret_cast<LPARAM>(c.hwnd));
  // The procedure has just run and may have changed things, so the second message is sent only if
  // the control is still registered.
  if (FindControl(c.hwnd) == &c)
    SendMessageW(c.dialog->hwnd, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(c.hwnd));
}

// A default button that is disabled swallows Enter: UserClick does nothing and IDOK is not sent in
// its place. IDOK is sent only when the template has no default button.
void UserEnter(Dialog& d) {
  Control* def = d.DefaultButton();
  if (def) {
    UserClick(*def);
    return;
  }
  SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d.hwnd, IDOK)));
}

// The command goes out whether or not a Cancel control exists or is enabled.
void UserEscape(Dialog& d) {
  SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(d.hwnd, IDCANCEL)));
}

}  // namespace platform::dialogs

using namespace platform::dialogs;

// Runs a dialog to its end and returns the value given to EndDialog, or -1 if it could not be
// started. The call blocks; the Dialog and its controls live in this frame, and messages, toolkit
// signals and test hooks reach them through borrowed pointers until the teardown at the bottom.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  HRSRC found = FindResourceW(instance, name, RT_DIALOG);
  if (!found) return -1;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
  DWORD size = SizeofResource(instance, found);
  if (!bytes || size == 0) return -1;
  auto parsed = ParseDialogTemplate(std::span<const BYTE>(bytes, size));
  if (!parsed) return -1;

  bool shown = view::Available();
  // Without a display, a driver can still work the dialog through messages alone. With neither,
  // nobody could end it, so the call fails before a window is made.
  if (!shown && !L().driver) {
    std::fprintf(stderr, "orvalis: a dialog cannot be shown without a display\n");
    return -1;
  }
  RegisterClasses();

  auto d = std::make_unique<Dialog>();
  d->parent = parent;
  d->templateId = TemplateIdOf(name);
  // The template moves into the dialog because view::Show needs its size later. The reference t
  // must therefore point at d->source, not at parsed.
  d->source = std::move(*parsed);
  const DialogTemplate& t = d->source;
  auto px = [&](int v, double unit) { return static_cast<int>(v * unit + 0.5); };
  DWORD style = t.style & ~WS_VISIBLE & ~WS_CHILD;
  // A message-only window: the toolkit shows the dialog, the window layer carries its messages.
  d->hwnd = CreateWindowExW(t.exStyle, kDialogClass, t.caption.c_str(), style, px(t.x, d->unitX), px(t.y, d->unitY),
                            px(t.cx, d->unitX), px(t.cy, d->unitY), HWND_MESSAGE, nullptr, instance, nullptr);
  if (!d->hwnd) return -1;
  // From here on FindDialog and FindControl can see the dialog, which the controls' messages rely
  // on.
  L().open.push_back(d.get());
  for (const TemplateItem& item : t.items) {
    auto c = std::make_unique<Control>();
    c->dialog = d.get();
    c->id = item.id;
    c->kind = item.kind;
    c->style = item.style;
    // The rectangle stays in dialog units. The pixel sizes used for the windows here come from the
    // initial unitX and unitY, and view::Show places its widgets again after measuring the font.
    c->units = RECT{item.x, item.y, item.x + item.cx, item.y + item.cy};
    Control* raw = c.get();
    // The vector holds pointers, so a Control keeps its address while the vector grows. raw below
    // and the toolkit's signal handlers depend on that.
    d->controls.push_back(std::move(c));
    raw->hwnd = CreateWindowExW(item.exStyle, kControlClass, item.text.c_str(), item.style | WS_CHILD,
                                px(item.x, d->unitX), px(item.y, d->unitY), px(item.cx, d->unitX),
                                px(item.cy, d->unitY), d->hwnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
  }
  // Controls whose window could not be made are dropped.
  std::erase_if(d->controls, [](const std::unique_ptr<Control>& c) { return c->hwnd == nullptr; });

  // Setting the procedure only now keeps it from seeing messages before its controls exist.
  d->proc = proc;
  HWND focus = nullptr;
  for (const auto& c : d->controls)
    if ((c->style & WS_TABSTOP) && HasVisibleStyle(c->hwnd) && IsWindowEnabled(c->hwnd)) {
      focus = c->hwnd;
      break;
    }
  // This is sent before any widget exists, so changes made by the procedure touch only the windows
  // and the Control objects; view::Show picks them up afterwards. The procedure's answer is not
  // used.
  if (proc) SendMessageW(d->hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);

  // A procedure may call EndDialog during WM_INITDIALOG. The dialog is then never shown, and the
  // result it set is returned.
  if (!d->ended) {
    Dialog* dp = d.get();
    // When the dialog is shown, view::Run calls the driver itself from inside its loop. The branch
    // below serves a driver without a display, or a view that could not show the dialog.
    if (shown && view::Show(*dp)) {
      view::Run(*dp);
    } else if (L().driver) {
      // Calling a copy lets the driver replace or clear itself with SetDialogDriver while it runs.
      auto driver = L().driver;
      driver(dp->hwnd, dp->templateId);
    }
    CloseLeftOpen(*dp);
  }

  INT_PTR result = d->result;
  // The order matters. The widgets go first, because their signal handlers hold pointers to the
  // controls; the window goes while the dialog is still listed, so messages sent during its
  // destruction find it; the list entry goes last, before d frees the object.
  view::Destroy(*d);
  DestroyWindow(d->hwnd);
  auto& open = L().open;
  open.erase(std::remove(open.begin(), open.end(), d.get()), open.end());
  return result;
}

// This only records the result and stops the view's loop; DialogBoxParamW destroys the dialog
// later. A procedure can therefore go on using its controls after the call, and a second call
// replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  Dialog* d = FindDialog(dialog);
  if (!d) return FALSE;
  d->ended = true;
  d->result = result;
  view::Quit(*d);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Dialog* d = FindDialog(dialog);
  if (!d) return nullptr;
  Control* c = d->Find(id);
  return c ? c->hwnd : nullptr;
}

int GetDlgCtrlID(HWND control) {
  Control* c = FindControl(control);
  return c ? c->id : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text ? text : u"") : FALSE;
}

// If the control is missing, the buffer is still set to an empty string, so a caller that ignores
// the count doesn't read old contents.
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int cch) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (text && cch > 0) text[0] = 0;
    return 0;
  }
  int n = GetWindowTextW(c, text, cch);
  return n > 0 ? static_cast<UINT>(n) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, msg, wparam, lparam) : 0;
}

// TRUE means that the control exists, not that it has a check mark to set.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  if (!IsWindow(hwnd)) return FALSE;
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  BOOL was_disabled = (style & WS_DISABLED) ? TRUE : FALSE;
  DWORD next = enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED);
  if (next != style) {
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next & ~WS_VISIBLE));
    // WM_ENABLE follows the style change because ControlProc refreshes the widget from the style.
    // It is skipped when nothing changed.
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & WS_DISABLED) ? FALSE : TRUE;
}

// There is nothing to register: trackbars are recognised from the template and run by ControlProc
// like the other controls.
void InitCommonControls() {}

// ---- Test hooks ----
namespace platform::testing {

void SetDialogDriver(DialogDriver driver) { L().driver = std::move(driver); }

// With a widget, the click goes through the toolkit so that its signal handlers are exercised as
// well. UserClick is the fallback when there is no widget or the view does not take the click.
void ClickButton(HWND dialog, int id) {
  Dialog* d = FindDialog(dialog);
  Control* c = d ? d->Find(id) : nullptr;
  if (!c) return;
  if (c->widget && view::Click(*c)) return;
  UserClick(*c);
}

void SelectComboItem(HWND dialog, int id, int index) {
  Dialog* d = FindDialog(dialog);
  Control* c = d ? d->Find(id) : nullptr;
  if (!c) return;
  if (c->widget && view::Select(*c, index)) return;
  UserSelect(*c, index);
}

void MoveTrackbar(HWND dialog, int id, int pos) {
  Dialog* d = FindDialog(dialog);
  Control* c = d ? d->Find(id) : nullptr;
  if (!c) return;
  if (c->widget && view::Move(*c, pos)) return;
  UserMoveTrackbar(*c, pos);
}

void PressEnter(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  // Key returns true once it has delivered a key event to the toolkit window; the direct path is
  // only for dialogs without one, so the key is not handled twice.
  if (d && !view::Key(*d, true)) UserEnter(*d);
}

void PressEscape(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  if (d && !view::Key(*d, false)) UserEscape(*d);
}

std::vector<DialogControl> DialogControls(HWND dialog) {
  std::vector<DialogControl> out;
  Dialog* d = FindDialog(dialog);
  if (!d) return out;
  for (const auto& c : d->controls) {
    DialogControl dc;
    dc.id = c->id;
    dc.kind = ControlKindName(c->kind);
    // Text beyond 1023 characters is cut off here.
    WCHAR buf[1024];
    int n = GetWindowTextW(c->hwnd, buf, 1024);
    dc.text.assign(buf, static_cast<std::size_t>(std::max(0, n)));
    dc.units = c->units;
    dc.visible = (static_cast<DWORD>(GetWindowLongPtrW(c->hwnd, GWL_STYLE)) & WS_VISIBLE) != 0;
    dc.enabled = IsWindowEnabled(c->hwnd) != FALSE;
    out.push_back(std::move(dc));
  }
  return out;
}

std::vector<std::u16string> ComboItems(HWND dialog, int id) {
  std::vector<std::u16string> out;
  Dialog* d = FindDialog(dialog);
  Control* c = d ? d->Find(id) : nullptr;
  if (!c) return out;
  for (const auto& it : c->items) out.push_back(it.first);
  return out;
}

// -1 stands both for an unknown dialog and for a template that was opened by a real name.
int DialogTemplateId(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  return d ? d->templateId : -1;
}

// An ended dialog can still be in the list, so being found is not enough.
bool IsDialogOpen(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  return d && !d->ended;
}

}  // namespace platform::testing
