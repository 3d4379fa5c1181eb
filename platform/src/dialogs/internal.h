// The dialog layer's state: open dialogs, their controls, and the toolkit view behind them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialog_template.h"
#include "testing/dialog_testing.h"
#include "win32/dialogs.h"

namespace platform::dialogs {

struct Dialog;
class View;

struct Control {
  HWND hwnd = nullptr;
  Dialog* dialog = nullptr;
  int id = 0;
  ControlKind kind = ControlKind::Other;
  DWORD style = 0;
  RECT units{};  // left, top, right, bottom in dialog units
  // Combo box.
  std::vector<std::pair<std::u16string, LPARAM>> items;
  int selection = -1;
  // Check box.
  UINT check = BST_UNCHECKED;
  // Trackbar.
  int rangeMin = 0;
  int rangeMax = 100;
  int pos = 0;
  int ticFrequency = 1;
  // The toolkit widget (GtkWidget*), when shown.
  void* widget = nullptr;
};

struct Dialog {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  int templateId = -1;
  DLGPROC proc = nullptr;
  DialogTemplate source;
  std::vector<std::unique_ptr<Control>> controls;
  bool ended = false;
  INT_PTR result = 0;
  // The toolkit window (GtkWidget*) and its loop (GMainLoop*), when shown.
  void* window = nullptr;
  void* loop = nullptr;
  double unitX = 1.5;  // pixels per horizontal dialog unit
  double unitY = 1.625;

  Control* Find(int id) const;
  Control* Find(HWND hwnd) const;
  Control* DefaultButton() const;
};

Dialog* FindDialog(HWND hwnd);
// The test driver, if one is set.
platform::testing::DialogDriver CurrentDriver();
Control* FindControl(HWND hwnd);

// Sends WM_COMMAND for a control's notification to its dialog.
void Notify(Control& c, WORD code);
// The user's actions on a control, with the layer's effect on the control's state.
void UserClick(Control& c);
void UserSelect(Control& c, int index);
void UserMoveTrackbar(Control& c, int pos);
void UserEnter(Dialog& d);
void UserEscape(Dialog& d);

// ---- The toolkit (GTK 3); all no-ops without it ----
namespace view {
// Whether a toolkit can show dialogs (a display and GTK initialised); initialises it once.
bool Available();
// Builds and shows the window of an initialised dialog.
bool Show(Dialog& d);
// Runs the dialog's loop until it ends (or a termination signal comes).
void Run(Dialog& d);
// Quits the loop of an ended dialog.
void Quit(Dialog& d);
void Destroy(Dialog& d);
// Pushes a control's state to its widget.
void Update(Control& c);
void UpdateTitle(Dialog& d);
// Acting through the widgets (the test driver with a display).
bool Click(Control& c);
bool Select(Control& c, int index);
bool Move(Control& c, int pos);
// A key pressed in the dialog's window (Enter or Escape).
bool Key(Dialog& d, bool enter);
// Lets the toolkit draw what is pending.
void Flush();
}  // namespace view

}  // namespace platform::dialogs
