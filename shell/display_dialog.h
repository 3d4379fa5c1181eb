// The display settings dialog: the adapter of the monitor that full-screen mode uses, its
// rendering and its display mode. It edits the saver's adapter records in memory; the settings
// dialog's OK writes them to the registry.
#pragma once

#include <memory>
#include <vector>

#include "shell/d3d_screensaver.h"

class DisplaySettingsDialog {
 public:
  explicit DisplaySettingsDialog(CD3DScreensaver& saver) : saver_(saver) {}

  // Opens the dialog (modal) above `parent`.
  void ShowDisplayDialog(HWND parent);
  INT_PTR DisplayDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
  void ShowMonitorPage(HWND dialog);

  // The monitor the dialog works on (the best adapter's, else 0) and its adapter record (null
  // when there is none).
  unsigned MonitorIndex();
  AdapterRecord* Adapter();
  // The string of the Help message box for an adapter record (null: no adapter).
  static UINT HelpStringId(const AdapterRecord* adapter, bool has_monitor);
  static UINT RenderingStringId(const AdapterRecord* adapter);

 private:
  void OnModeSelected(HWND dialog);
  void ShowHelp(HWND dialog);

  CD3DScreensaver& saver_;
  std::vector<std::unique_ptr<AdapterRecord>> copies_;
  DWORD allScreensSameCopy_ = 0;
};

// The procedure handed to DialogBoxParamW: forwards to the open display dialog.
INT_PTR DisplayDialogProcThunk(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
