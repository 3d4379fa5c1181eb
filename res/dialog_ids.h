// Dialog templates of the program: their ids, their control ids, and the window styles the
// resource script uses (the numeric values of the Win32 styles, so that the script needs no
// system header).
#pragma once

// Dialogs.
#define IDD_SETTINGS 106
#define IDD_INFO 109
#define IDD_DISPLAY 200
#define IDD_SOUND 2214

// Settings dialog.
#define IDC_PICTURE_POSITION 1023
#define IDC_DISPLAY_SETTINGS 1006
#define IDC_SOUND_SETTINGS 1007
#define IDC_WEBSITE 1017

// Sound dialog.
#define IDC_VOLUME 1021
#define IDC_MUTE 1022

// Display dialog.
#define IDC_ADAPTER_NAME 2002
#define IDC_RENDERING 2003
#define IDC_DISPLAY_HELP 2004
#define IDC_DISABLE_HARDWARE 2005
#define IDC_MODE_GROUP 2009
#define IDC_MODE_LABEL 2010
#define IDC_MODE_LIST 2011
#define IDC_AUTOMATIC_TEXT 2012
#define IDC_MODE_NOTE 2013
#define IDC_MODE_FORMAT 2016

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#ifdef RC_INVOKED
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CAPTION 0x00C00000
#define WS_BORDER 0x00800000
#define WS_VSCROLL 0x00200000
#define WS_SYSMENU 0x00080000
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define DS_FIXEDSYS 0x08
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define DS_CENTER 0x0800
#define BS_PUSHBUTTON 0x0
#define BS_DEFPUSHBUTTON 0x1
#define BS_CHECKBOX 0x2
#define BS_AUTOCHECKBOX 0x3
#define BS_GROUPBOX 0x7
#define SS_LEFT 0x0
#define SS_CENTER 0x1
#define CBS_DROPDOWNLIST 0x3
#define TBS_AUTOTICKS 0x1
#define TBS_VERT 0x2
#define TBS_BOTH 0x8
#define IDOK 1
#define IDCANCEL 2
#endif
