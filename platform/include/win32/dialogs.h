// Modal dialogs from the dialog templates of a module's resources, and their controls.
//
// A dialog and each of its controls are windows of the window layer (the controls are child
// windows of the dialog), so SendMessageW, SetWindowTextW, GetWindowTextW and IsWindow work on
// them as on any window. With a display the dialog is shown with GTK 3 widgets laid out from the
// template; without one (headless) DialogBoxParamW shows nothing and returns -1, unless a test has
// installed a driver (testing/dialog_testing.h) that acts in the user's place.
//
// Controls: push buttons (the default one answers Enter), check boxes, group boxes, statics
// (left or centred, hidden ones included), drop-down list combo boxes and trackbars. The dialog
// procedure gets WM_INITDIALOG, WM_COMMAND (BN_CLICKED, CBN_SELCHANGE; Esc and the close button
// give IDCANCEL) and the trackbar's WM_HSCROLL/WM_VSCROLL; everything it does not handle (it
// returns FALSE) goes to the default handling.
#pragma once

#include "win32/windef.h"
#include "win32/winuser.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }

// Control notifications (HIWORD of WM_COMMAND's wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;

constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;

// Combo box messages.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr LRESULT CB_ERR = -1;

// Button messages and check states.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// Control styles read from the templates.
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;

// Shows the dialog template `name` (type RT_DIALOG) of the module `instance` (null: the
// program), modal: returns the value given to EndDialog, or -1 when the template is missing or
// malformed or the dialog cannot be shown. `parent` may be a dialog of ours (the new one is then
// kept above it), any other window, or null. Dialogs nest.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
// Ends a dialog of DialogBoxParamW once its procedure returns; FALSE for any other window.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The control with the given id (the first in template order); null when there is none.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// Copies at most cch - 1 characters and a terminator; returns the characters copied.
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int cch);
// SendMessageW to the control; 0 when there is no such control.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// A disabled window takes no input (its WS_DISABLED style); the window gets WM_ENABLE. Returns
// whether it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// WM_NOTIFY's header.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
