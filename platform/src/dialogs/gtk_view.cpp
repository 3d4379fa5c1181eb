// The toolkit view of the dialogs: a GTK 3 window per dialog, its widgets placed at the
// template's positions (dialog units turned into pixels from the window's font).
#include <algorithm>
#include <string>

#include "crt/wstr.h"
#include "internal.h"
#include "testing/dialog_testing.h"
#include "win32/commctrl.h"
#include "win32/processthreads.h"
#include "win32/window_backend.h"

#if ORVALIS_HAVE_GTK
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#endif

namespace platform::dialogs::view {

#if ORVALIS_HAVE_GTK
namespace {

int g_suppress = 0;  // while the layer itself changes a widget

// Held while the code sets a widget's state, so that the signals this raises are not taken for
// user input. It counts instead of using a flag, so nested scopes end correctly.
struct Suppress {
  Suppress() { ++g_suppress; }
  ~Suppress() { --g_suppress; }
  Suppress(const Suppress&) = delete;
  Suppress& operator=(const Suppress&) = delete;
};

GtkWidget* W(void* p) { return static_cast<GtkWidget*>(p); }

std::string Utf8(const std::u16string& s) { return crt::Utf8FromUtf16(s); }

// '&x' marks a mnemonic; "&&" is a plain '&'. GTK marks mnemonics with '_'.
std::string Mnemonic(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      } else {
        out.push_back(u'_');
      }
    } else if (c == u'_') {
      // A literal underscore has to be doubled or GTK would take it for a mnemonic: "Save_&As"
      // becomes "Save___As", one visible underscore followed by the mnemonic A.
      out += u"__";
    } else {
      out.push_back(c);
    }
  }
  return Utf8(out);
}

// For widgets without mnemonics: a single '&' is dropped and a double one becomes one, so "A &&
// &B" reads "A & B".
std::string Plain(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return Utf8(out);
}

// The window is the only holder of a control's text, so the view asks it each time. Text beyond
// 1023 characters is cut off.
std::u16string WindowText(HWND hwnd) {
  WCHAR buf[1024];
  int n = GetWindowTextW(hwnd, buf, 1024);
  return std::u16string(buf, static_cast<std::size_t>(std::max(0, n)));
}

// The toolkit is tried once per process and the answer is kept. A failure is not retried, even if
// a display turns up later.
bool Initialised() {
  static int state = -1;  // -1 not tried, 0 failed, 1 ready
  if (state < 0) {
    state = 0;
    if (!platform::IsHeadless() && gtk_init_check(nullptr, nullptr)) {
      state = 1;
      GtkCssProvider* css = gtk_css_provider_new();
      // Compact widgets, so that they fit the rectangles of the templates.
      gtk_css_provider_load_from_data(css,
                                      "button { min-height: 0; min-width: 0; padding: 1px 6px; }\n"
                                      "combobox button { padding: 0 4px; }\n"
                                      "checkbutton { padding: 0; }\n",
                                      -1, nullptr);
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }
  }
  return state == 1;
}

// The data pointer is the Control itself. It stays valid because Destroy removes the widgets
// before DialogBoxParamW frees the controls.
void OnClicked(GtkButton*, gpointer data) {
  if (g_suppress) return;
  UserClick(*static_cast<Control*>(data));
}

// GTK has already flipped the widget when this signal arrives, while c->check still holds the old
// state. The handler passes the click on and then makes the widget agree with the result.
void OnToggled(GtkToggleButton* button, gpointer data) {
  if (g_suppress) return;
  auto* c = static_cast<Control*>(data);
  if (c->kind == ControlKind::AutoCheckBox) {
    UINT want = gtk_toggle_button_get_active(button) ? BST_CHECKED : BST_UNCHECKED;
    // UserClick flips c->check itself, so it is called only if the two differ; otherwise it would
    // turn them apart again.
    if (want != c->check) UserClick(*c);
  } else {
    // A plain check box changes only when its dialog procedure says so.
    UserClick(*c);
  }
  // For a plain check box whose procedure left the state alone, this undoes the flip GTK made. The
  // lookup first makes sure the control is still registered.
  if (FindControl(c->hwnd) == c) Update(*c);
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
  if (g_suppress) return;
  auto* c = static_cast<Control*>(data);
  int index = gtk_combo_box_get_active(combo);
  // An index of -1 means that no item is active, which is not a choice by the user. An item that
  // is already selected is not reported again.
  if (index >= 0 && index != c->selection) UserSelect(*c, index);
  if (FindControl(c->hwnd) == c) Update(*c);
}

void OnValueChanged(GtkRange* range, gpointer data) {
  if (g_suppress) return;
  auto* c = static_cast<Control*>(data);
  int pos = static_cast<int>(gtk_range_get_value(range) + 0.5);
  // Small drags that round to the current position send nothing to the dialog.
  if (pos != c->pos) UserMoveTrackbar(*c, pos);
}

// Returning TRUE stops GTK from handling the key as well; otherwise its own default-button
// handling could press a button a second time.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    UserEscape(*d);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    // A focused push button takes Enter; anywhere else it presses the default button.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->window));
    for (auto& c : d->controls) {
      if (c->widget == focus && (c->kind == ControlKind::PushButton || c->kind == ControlKind::DefaultButton)) {
        UserClick(*c);
        return TRUE;
      }
    }
    UserEnter(*d);
    return TRUE;
  }
  return FALSE;
}

// The request goes through WM_CLOSE so that the procedure can refuse it. Without the TRUE, GTK
// would destroy the window at once.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  SendMessageW(d->hwnd, WM_CLOSE, 0, 0);
  return TRUE;  // the window goes when the dialog ends
}

gboolean OnTick(gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  // Lets the window layer see its messages (and a termination signal) while the dialog runs.
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  // On termination the procedure first gets a normal Cancel, so that it can clean up. If it does
  // not end the dialog, EndDialog does, which also stops the loop.
  if (platform::TerminationRequested() && !d->ended) {
    SendMessageW(d->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (!d->ended) EndDialog(d->hwnd, IDCANCEL);
  }
  return G_SOURCE_CONTINUE;
}

void MeasureUnits(Dialog& d) {
  PangoLayout* layout =
      gtk_widget_create_pango_layout(W(d.window), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  if (w > 0 && h > 0) {
    d.unitX = std::clamp((w / 52.0) / 4.0, 1.0, 6.0);
    d.unitY = std::clamp(h / 8.0, 1.0, 8.0);
  }
}

void AddMarks(Control& c) {
  GtkScale* scale = GTK_SCALE(c.widget);
  gtk_scale_clear_marks(scale);
  if (c.style & TBS_NOTICKS) return;
  bool vertical = (c.style & TBS_VERT) != 0;
  int step = std::max(1, c.ticFrequency);
  for (int v = c.rangeMin; v <= c.rangeMax; v += step) {
    if (c.style & TBS_BOTH) {
      gtk_scale_add_mark(scale, v, vertical ? GTK_POS_LEFT : GTK_POS_TOP, nullptr);
      gtk_scale_add_mark(scale, v, vertical ? GTK_POS_RIGHT : GTK_POS_BOTTOM, nullptr);
    } else {
      // TBS_LEFT and TBS_TOP are the same bit, so one test serves both directions.
      bool left = (c.style & TBS_LEFT) != 0;
      gtk_scale_add_mark(scale, v, vertical ? (left ? GTK_POS_LEFT : GTK_POS_RIGHT) : (left ? GTK_POS_TOP : GTK_POS_BOTTOM),
                         nullptr);
    }
    // Stopping here keeps v += step from overflowing when the range ends near the largest int. For
    // 0 to 10 in steps of 4 the marks are 0, 4 and 8; then 10 - 8 is less than 4 and the loop
    // ends.
    if (c.rangeMax - v < step) break;
  }
}

// Creates the widget and connects its signal; what can change later, such as state, list items and
// range, is filled in by Update. Kinds without a widget give null, and Show skips them.
GtkWidget* MakeWidget(Control& c) {
  std::u16string text = WindowText(c.hwnd);
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
      GtkWidget* b = gtk_button_new_with_mnemonic(Mnemonic(text).c_str());
      g_signal_connect(b, "clicked", G_CALLBACK(OnClicked), &c);
      return b;
    }
    case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox: {
      GtkWidget* b = gtk_check_button_new_with_mnemonic(Mnemonic(text).c_str());
      g_signal_connect(b, "toggled", G_CALLBACK(OnToggled), &c);
      return b;
    }
    case ControlKind::GroupBox:
      return gtk_frame_new(Plain(text).c_str());
    case ControlKind::Static: {
      GtkWidget* l = gtk_label_new(Plain(text).c_str());
      gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
      DWORD align = c.style & SS_TYPEMASK;
      float x = align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f;
      gtk_label_set_xalign(GTK_LABEL(l), x);
      gtk_label_set_yalign(GTK_LABEL(l), 0.0f);
      gtk_label_set_justify(GTK_LABEL(l), align == SS_CENTER ? GTK_JUSTIFY_CENTER
                                          : align == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                              : GTK_JUSTIFY_LEFT);
      return l;
    }
    case ControlKind::Combo: {
      GtkWidget* combo = gtk_combo_box_text_new();
      g_signal_connect(combo, "changed", G_CALLBACK(OnComboChanged), &c);
      return combo;
    }
    case ControlKind::Trackbar: {
      bool vertical = (c.style & TBS_VERT) != 0;
      // The range of 0 to 100 lasts only until Show calls Update, which sets the control's own.
      GtkWidget* s = gtk_scale_new_with_range(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
      gtk_scale_set_draw_value(GTK_SCALE(s), FALSE);
      g_signal_connect(s, "value-changed", G_CALLBACK(OnValueChanged), &c);
      return s;
    }
    case ControlKind::Other:
      break;
  }
  return nullptr;
}

}  // namespace

bool Available() { return Initialised(); }

// Builds the window and its widgets from the Dialog as WM_INITDIALOG left it. It returns false
// only when the toolkit is not available, before anything is created.
bool Show(Dialog& d) {
  if (!Initialised()) return false;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  d.window = win;
  // This reference belongs to the Dialog and keeps d.window valid until Destroy gives it back,
  // even if GTK destroys the window earlier.
  g_object_ref_sink(win);
  // This must come before the positions below are worked out, since they use the units it sets. It
  // needs the window because the font comes from its style.
  MeasureUnits(d);
  gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  gtk_window_set_modal(GTK_WINDOW(win), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_DIALOG);
  Dialog* parent = FindDialog(d.parent);
  if (parent && parent->window) {
    gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(parent->window));
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  }
  UpdateTitle(d);
  // A parent that is a valid window but neither one of these dialogs, nor virtual, nor backed by
  // SDL is treated as a window of another program, and its handle is used as an X11 window id
  // further down.
  bool foreign_owner = !parent && d.parent && IsWindow(d.parent) && !FindDialog(d.parent) && IsVirtualWindow(d.parent) == false &&
                       SdlWindowOf(d.parent) == nullptr;
  g_signal_connect(win, "key-press-event", G_CALLBACK(OnKey), &d);
  g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), &d);

  // A layout keeps the template's size whatever its children would like, and gives each child
  // its rectangle (wrapped labels wrap within it).
  GtkWidget* fixed = gtk_layout_new(nullptr, nullptr);
  auto px = [](int v, double unit) { return static_cast<int>(v * unit + 0.5); };
  const int width = px(d.source.cx, d.unitX), height = px(d.source.cy, d.unitY);
  gtk_layout_set_size(GTK_LAYOUT(fixed), static_cast<guint>(width), static_cast<guint>(height));
  gtk_widget_set_size_request(fixed, width, height);
  gtk_container_add(GTK_CONTAINER(win), fixed);
  // Group boxes first, so that the controls inside them are drawn over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& cp : d.controls) {
      Control& c = *cp;
      // The first pass takes only group boxes and the second all other kinds.
      if ((c.kind == ControlKind::GroupBox) != (pass == 0)) continue;
      GtkWidget* w = MakeWidget(c);
      if (!w) continue;
      c.widget = w;
      int x = px(c.units.left, d.unitX), y = px(c.units.top, d.unitY);
      int cw = px(c.units.right - c.units.left, d.unitX), ch = px(c.units.bottom - c.units.top, d.unitY);
      // The height of a drop-down list in a template includes its list.
      if (c.kind == ControlKind::Combo) ch = std::min(ch, px(14, d.unitY));
      gtk_widget_set_size_request(w, cw, ch);
      gtk_layout_put(GTK_LAYOUT(fixed), w, x, y);
      if (c.kind == ControlKind::DefaultButton) {
        gtk_widget_set_can_default(w, TRUE);
        gtk_window_set_default(GTK_WINDOW(win), w);
      }
      // Update alone decides visibility, from WS_VISIBLE. This keeps a gtk_widget_show_all on a
      // container from revealing hidden controls.
      gtk_widget_set_no_show_all(w, TRUE);
      Update(c);
    }
  }
  gtk_widget_show(fixed);
  // The focus starts on the first control that takes it, as the template orders them.
  for (auto& c : d.controls) {
    // The current style is read because the procedure may have hidden or disabled the control
    // since the template was loaded; c->style still holds the template's value.
    auto style = static_cast<DWORD>(GetWindowLongPtrW(c->hwnd, GWL_STYLE));
    if (c->widget && (c->style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
      gtk_widget_set_can_focus(W(c->widget), TRUE);
      gtk_window_set_focus(GTK_WINDOW(win), W(c->widget));
      break;
    }
  }
  gtk_widget_show(win);
#ifdef GDK_WINDOWING_X11
  // The window named on the command line (a control panel's) owns the dialog when it exists.
  GdkDisplay* display = gdk_display_get_default();
  // The window has a GdkWindow only once it is realised, so this comes after gtk_widget_show. The
  // id means something only on an X11 display.
  if (foreign_owner && GDK_IS_X11_DISPLAY(display) && gtk_widget_get_window(win)) {
    auto xid = static_cast<Window>(reinterpret_cast<std::uintptr_t>(d.parent));
    if (GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, xid)) {
      gdk_window_set_transient_for(gtk_widget_get_window(win), owner);
      g_object_unref(owner);
    }
  }
#else
  (void)foreign_owner;
#endif
  Flush();
  return true;
}

// Runs a main loop of its own until Quit stops it, so a dialog opened from another one's procedure
// simply nests. Storing the loop in d.loop is what lets EndDialog reach it.
void Run(Dialog& d) {
  if (!d.window) return;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  d.loop = loop;
  guint tick = g_timeout_add(100, OnTick, &d);
  struct DriverCall {
    Dialog* d;
    platform::testing::DialogDriver driver;
  };
  if (auto driver = CurrentDriver()) {
    auto* call = new DriverCall{&d, driver};
    // The driver runs as an idle task inside the loop, at low priority, so that pending drawing
    // and events come first. The source owns the DriverCall and deletes it when it is removed.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<DriverCall*>(data);
          Flush();
          if (!call->d->ended) call->driver(call->d->hwnd, call->d->templateId);
          // A driver that returns with the dialog open must not leave the loop running: the dialog
          // gets a close request, and if the procedure ignores that, EndDialog.
          if (!call->d->ended) {
            SendMessageW(call->d->hwnd, WM_CLOSE, 0, 0);
            if (!call->d->ended) EndDialog(call->d->hwnd, IDCANCEL);
          }
          return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<DriverCall*>(data); });
  }
  // The dialog can already have ended while Show was flushing events, before there was a loop for
  // Quit to stop. Starting the loop then would leave nothing to end it.
  if (!d.ended) g_main_loop_run(loop);
  // The timer holds a pointer to the Dialog and would otherwise keep firing after the dialog is
  // gone.
  g_source_remove(tick);
  d.loop = nullptr;
  g_main_loop_unref(loop);
}

// Does nothing outside Run, for example when EndDialog is called during WM_INITDIALOG.
void Quit(Dialog& d) {
  if (d.loop) g_main_loop_quit(static_cast<GMainLoop*>(d.loop));
}

void Destroy(Dialog& d) {
  if (!d.window) return;
  // Clearing the pointers first makes Update return early if destroying the window sends signals
  // or messages that lead back to a control.
  for (auto& c : d.controls) c->widget = nullptr;
  gtk_widget_destroy(W(d.window));
  g_object_unref(d.window);
  d.window = nullptr;
  Flush();
}

// Copies the state of the control and its window into the widget, never the other way. Callers
// change the control first and then call this; before Show and after Destroy there is no widget
// and it does nothing.
void Update(Control& c) {
  if (!c.widget) return;
  Suppress quiet;
  GtkWidget* w = W(c.widget);
  auto style = static_cast<DWORD>(GetWindowLongPtrW(c.hwnd, GWL_STYLE));
  gtk_widget_set_visible(w, (style & WS_VISIBLE) != 0);
  gtk_widget_set_sensitive(w, (style & WS_DISABLED) == 0);
  std::u16string text = WindowText(c.hwnd);
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
      gtk_button_set_label(GTK_BUTTON(w), Mnemonic(text).c_str());
      break;
    case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox:
      gtk_button_set_label(GTK_BUTTON(w), Mnemonic(text).c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.check == BST_CHECKED);
      break;
    case ControlKind::GroupBox:
      gtk_frame_set_label(GTK_FRAME(w), Plain(text).c_str());
      break;
    case ControlKind::Static:
      gtk_label_set_text(GTK_LABEL(w), Plain(text).c_str());
      break;
    case ControlKind::Combo: {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(w);
      // The list is rebuilt from scratch each time, which raises "changed" signals that Suppress
      // hides. Setting the active item comes last, and a selection of -1 leaves none active.
      gtk_combo_box_text_remove_all(combo);
      for (const auto& item : c.items) gtk_combo_box_text_append_text(combo, Utf8(item.first).c_str());
      gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.selection);
      break;
    }
    case ControlKind::Trackbar:
      // GTK needs a maximum above the minimum, so a range of 5 to 5 is given as 5 to 6. The range
      // has to be set before the value, because GTK limits the value to the range in force.
      gtk_range_set_range(GTK_RANGE(w), c.rangeMin, std::max(c.rangeMin + 1, c.rangeMax));
      gtk_range_set_value(GTK_RANGE(w), c.pos);
      AddMarks(c);
      break;
    case ControlKind::Other:
      break;
  }
}

void UpdateTitle(Dialog& d) {
  if (!d.window) return;
  gtk_window_set_title(GTK_WINDOW(d.window), Utf8(WindowText(d.hwnd)).c_str());
}

bool Click(Control& c) {
  // The result tells the test hook whether the click was dealt with. A disabled widget counts as
  // dealt with, so the hook does not try again through UserClick.
  if (!c.widget || !gtk_widget_is_sensitive(W(c.widget))) return c.widget != nullptr;
  if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton || c.kind == ControlKind::CheckBox ||
      c.kind == ControlKind::AutoCheckBox) {
    gtk_button_clicked(GTK_BUTTON(c.widget));
    Flush();
    return true;
  }
  return false;
}

bool Select(Control& c, int index) {
  if (!c.widget || c.kind != ControlKind::Combo) return false;
  if (!gtk_widget_is_sensitive(W(c.widget))) return true;
  // An index outside the list is ignored but reported as handled, so the hook does not fall back
  // to UserSelect.
  if (index < 0 || index >= static_cast<int>(c.items.size())) return true;
  // This is deliberately not under Suppress: the "changed" signal has to reach OnComboChanged as
  // if the user had picked the item.
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.widget), index);
  Flush();
  return true;
}

bool Move(Control& c, int pos) {
  if (!c.widget || c.kind != ControlKind::Trackbar) return false;
  if (!gtk_widget_is_sensitive(W(c.widget))) return true;
  gtk_range_set_value(GTK_RANGE(c.widget), std::clamp(pos, c.rangeMin, std::max(c.rangeMin, c.rangeMax)));
  Flush();
  return true;
}

// Builds a real key event and hands it to GTK, so it arrives in OnKey as a typed key would. False
// means that there is no window to receive it.
bool Key(Dialog& d, bool enter) {
  if (!d.window) return false;
  GdkWindow* gw = gtk_widget_get_window(W(d.window));
  if (!gw) return false;
  GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window, which gdk_event_free releases, so an extra one is
  // taken here.
  ev->key.window = GDK_WINDOW(g_object_ref(gw));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = enter ? GDK_KEY_Return : GDK_KEY_Escape;
  gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gw))));
  gtk_main_do_event(ev);
  gdk_event_free(ev);
  Flush();
  return true;
}

// Handles what is waiting without blocking. The limit of 1000 rounds lets the caller continue even
// if handling events keeps producing new ones.
void Flush() {
  for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

#else  // no toolkit

// Without the toolkit the view reports that it is unavailable, so DialogBoxParamW relies on the
// driver. The false results below send the test hooks to the User functions.
bool Available() { return false; }
bool Show(Dialog&) { return false; }
void Run(Dialog&) {}
void Quit(Dialog&) {}
void Destroy(Dialog&) {}
void Update(Control&) {}
void UpdateTitle(Dialog&) {}
bool Click(Control&) { return false; }
bool Select(Control&, int) { return false; }
bool Move(Control&, int) { return false; }
bool Key(Dialog&, bool) { return false; }
void Flush() {}

#endif

}  // namespace platform::dialogs::view

namespace platform::testing {

using platform::dialogs::FindDialog;

// Reports what the toolkit really holds, not what the Control says, so a test can notice when the
// two differ. Button labels come back with GTK's '_' mnemonics.
std::vector<ShownWidget> ShownWidgets(HWND dialog) {
  std::vector<ShownWidget> out;
#if ORVALIS_HAVE_GTK
  auto* d = FindDialog(dialog);
  if (!d || !d->window) return out;
  platform::dialogs::view::Flush();
  for (const auto& c : d->controls) {
    if (!c->widget) continue;
    GtkWidget* w = static_cast<GtkWidget*>(c->widget);
    ShownWidget s;
    s.id = c->id;
    s.kind = platform::dialogs::ControlKindName(c->kind);
    const char* t = nullptr;
    if (GTK_IS_LABEL(w)) t = gtk_label_get_text(GTK_LABEL(w));
    else if (GTK_IS_FRAME(w)) t = gtk_frame_get_label(GTK_FRAME(w));
    else if (GTK_IS_COMBO_BOX_TEXT(w)) {
      // GTK returns a fresh copy here, which must be freed; the other getters lend a string that
      // the widget owns.
      gchar* sel = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w));
      if (sel) {
        s.text = crt::Utf16FromUtf8(sel);
        g_free(sel);
      }
    } else if (GTK_IS_BUTTON(w)) t = gtk_button_get_label(GTK_BUTTON(w));
    if (t) s.text = crt::Utf16FromUtf8(t);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    s.x = a.x;
    s.y = a.y;
    s.width = a.width;
    s.height = a.height;
    // Mapped is stricter than the visible flag: the parents have to be shown as well.
    s.visible = gtk_widget_get_mapped(w);
    s.sensitive = gtk_widget_is_sensitive(w);
    out.push_back(std::move(s));
  }
#else
  (void)dialog;
#endif
  return out;
}

void RunToolkitFor(int milliseconds) {
#if ORVALIS_HAVE_GTK
  if (!platform::dialogs::view::Available()) return;
  // The monotonic clock counts microseconds, hence the factor of 1000, and is not affected by
  // changes to the system time.
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(milliseconds) * 1000;
  while (g_get_monotonic_time() < end) {
    // When no event is waiting, a sleep of 5 ms avoids a busy loop.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
#else
  (void)milliseconds;
#endif
}

bool SaveShownDialog(HWND dialog, const char* png_path) {
#if ORVALIS_HAVE_GTK
  auto* d = FindDialog(dialog);
  if (!d || !d->window || !png_path) return false;
  // Pending drawing is finished first so that the picture shows the current state.
  platform::dialogs::view::Flush();
  GtkWidget* w = static_cast<GtkWidget*>(d->window);
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw) return false;
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  if (!pb) return false;
  gboolean ok = gdk_pixbuf_save(pb, png_path, "png", nullptr, nullptr);
  g_object_unref(pb);
  return ok != FALSE;
#else
  (void)dialog;
  (void)png_path;
  return false;
#endif
}

bool ShownWithToolkit(HWND dialog) {
  auto* d = FindDialog(dialog);
  return d && d->window;
}

// Reads the title from the toolkit window, which shows whether UpdateTitle has passed the caption
// on; without such a window the result is empty.
std::u16string ShownTitle(HWND dialog) {
#if ORVALIS_HAVE_GTK
  auto* d = FindDialog(dialog);
  if (d && d->window) {
    const char* t = gtk_window_get_title(GTK_WINDOW(d->window));
    if (t) return crt::Utf16FromUtf8(t);
  }
#else
  (void)dialog;
#endif
  return {};
}

}  // namespace platform::testing
