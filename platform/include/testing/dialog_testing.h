// Test hooks of the dialog layer: a driver that acts in the user's place, and readers of what a
// dialog holds and (with a display) of what its toolkit window shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/dialogs.h"

namespace platform::testing {

// Called by DialogBoxParamW once the dialog is initialised and has not ended (with a display:
// once its window is shown): the driver reads and acts on the dialog; nested dialogs it opens
// call it again. When it returns and the dialog has not ended, the dialog gets IDCANCEL as from
// its close button. Without a display a dialog is run only when a driver is set. An empty
// function removes the driver.
using DialogDriver = std::function<void(HWND dialog, int template_id)>;
void SetDialogDriver(DialogDriver driver);

// ---- Acting as the user does (through the toolkit's widgets when the dialog is shown) ----
// A push button is pressed; a check box is clicked (an automatic one toggles first).
void ClickButton(HWND dialog, int id);
void SelectComboItem(HWND dialog, int id, int index);
// The trackbar's thumb is moved to pos (clamped to the range).
void MoveTrackbar(HWND dialog, int id, int pos);
// Enter presses the default push button; Escape gives IDCANCEL.
void PressEnter(HWND dialog);
void PressEscape(HWND dialog);

// ---- Reading ----
struct DialogControl {
  int id = 0;
  std::string kind;  // "button", "default button", "check box", "auto check box", "group box",
                     // "static", "combo box", "trackbar", "other"
  std::u16string text;
  RECT units{};  // position and size in dialog units as in the template
  bool visible = false;
  bool enabled = false;
};
std::vector<DialogControl> DialogControls(HWND dialog);
std::vector<std::u16string> ComboItems(HWND dialog, int id);
// The dialog's template id (-1 for a named template), and whether it is open.
int DialogTemplateId(HWND dialog);
bool IsDialogOpen(HWND dialog);

// ---- With a display: what the toolkit window shows ----
struct ShownWidget {
  int id = 0;
  std::string kind;  // as in DialogControl
  std::u16string text;  // label, window text or the selected item
  int x = 0, y = 0, width = 0, height = 0;  // allocation in the window, pixels
  bool visible = false;
  bool sensitive = false;
};
// Empty when the dialog is not shown with the toolkit.
std::vector<ShownWidget> ShownWidgets(HWND dialog);
bool ShownWithToolkit(HWND dialog);
// The shown window's title.
std::u16string ShownTitle(HWND dialog);
// Lets the toolkit run its events and timers for a while (from inside a driver); nothing headless.
void RunToolkitFor(int milliseconds);
// Writes what the shown window draws as a PNG file; false when it is not shown.
bool SaveShownDialog(HWND dialog, const char* png_path);

}  // namespace platform::testing
