/*
 * Runs the modal display settings dialog, which shows how the chosen adapter renders and lets the
 * user disable hardware or prefer a full-screen mode. The controls change the saver's live adapter
 * records at once; copies taken when the dialog opens are put back on Cancel and dropped on OK.
 * Windows calls a free function that forwards to the object in g_open, so that pointer must be set
 * before the dialog starts. Handlers look the adapter up afresh through PickBestAdapter instead of
 * keeping a pointer, and nothing here writes the registry.
 */
#include "shell/display_dialog.h"

#include <string>

#include "res/dialog_ids.h"
#include "res/orvalis_ids.h"
#include "win32/dialogs.h"
#include "win32/winres.h"

namespace {

// The dialog whose messages the free procedure forwards; null when none is open.
DisplaySettingsDialog* g_open = nullptr;

// Formats a template whose only conversions are %d (the hidden mode-format static).
std::u16string FormatInts(const std::u16string& format, std::initializer_list<int> values) {
  std::u16string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
      // A missing value prints as 0 and surplus values are ignored: "%d x %d" with 800, 600 and 32
      // gives "800 x 600".
      int v = next != values.end() ? *next++ : 0;
      std::string digits = std::to_string(v);
      out.append(digits.begin(), digits.end());
      ++i;
    } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
      out.push_back(u'%');
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// Text beyond 255 characters is cut. The returned length builds the string, so an empty control
// gives an empty string.
std::u16string ItemText(HWND dialog, int id) {
  WCHAR buf[256];
  UINT n = GetDlgItemTextW(dialog, id, buf, 256);
  return std::u16string(buf, n);
}

int BitsOf(D3DFORMAT f) {
  return (f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R8G8B8) ? 32 : 16;
}

// The device record whose modes the list shows (the windowed device), or null.
DeviceRecord* ModeDevice(AdapterRecord* a) {
  // The index is usable only after OpenWindowedDevice has chosen a device. Until then the mode
  // list holds just the automatic entry.
  if (!a || a->windowedDeviceIndex >= a->deviceCount || a->windowedDeviceIndex >= 3) return nullptr;
  return &a->devices[a->windowedDeviceIndex];
}

unsigned ModeCount(const DeviceRecord* d) { return d ? std::min(d->modeCount, kMaxDeviceModes) : 0; }

}  // namespace

// The page follows the adapter PickBestAdapter would use. The fall-back 0 is not a valid index
// when there are no monitors, so callers compare it with monitorCount_ again.
unsigned DisplaySettingsDialog::MonitorIndex() {
  unsigned adapter = 0;
  if (saver_.PickBestAdapter(&adapter) && adapter < kMaxSaverAdapters && saver_.adapters_[adapter]) {
    unsigned m = saver_.adapters_[adapter]->monitorIndex;
    if (m < saver_.monitorCount_ && m < kMaxSaverMonitors) return m;
  }
  return 0;
}

// The record still belongs to the saver; null means that no adapter is matched to the monitor.
AdapterRecord* DisplaySettingsDialog::Adapter() {
  unsigned m = MonitorIndex();
  if (m >= saver_.monitorCount_) return nullptr;
  unsigned a = saver_.monitors_[m].adapterIndex;
  if (a >= kMaxSaverAdapters || a >= saver_.adapterCount_) return nullptr;
  return saver_.adapters_[a];
}

// Disabled hardware is passed over, so with compatible software the answer is IDS_RAN_SW and
// otherwise IDS_RAN_NONE.
UINT DisplaySettingsDialog::RenderingStringId(const AdapterRecord* a) {
  if (a && a->hasHardware && !a->disableHardware && a->compatibleHardware) return IDS_RAN_HAL;
  if (a && a->hasSoftware && a->compatibleSoftware) return IDS_RAN_SW;
  return IDS_RAN_NONE;
}

// The hardware state picks the group of texts and the software state picks the text within it.
// Disabled is tested before compatible, so switching hardware off changes the message even on a
// good device. Incompatible hardware with compatible software gives IDS_INFO_BAD_HAL_GOOD_SW.
UINT DisplaySettingsDialog::HelpStringId(const AdapterRecord* a, bool has_monitor) {
  if (!a || !has_monitor) return IDS_INFO_NO_HAL_NO_SW;
  auto software = [&](UINT good, UINT bad, UINT none) {
    if (!a->hasSoftware) return none;
    return a->compatibleSoftware ? good : bad;
  };
  if (!a->hasHardware) return software(IDS_INFO_NO_HAL_GOOD_SW, IDS_INFO_NO_HAL_BAD_SW, IDS_INFO_NO_HAL_NO_SW);
  if (a->disableHardware)
    return software(IDS_INFO_DISABLED_HAL_GOOD_SW, IDS_INFO_DISABLED_HAL_BAD_SW, IDS_INFO_DISABLED_HAL_NO_SW);
  if (a->compatibleHardware) return IDS_INFO_GOOD_HAL;
  return software(IDS_INFO_BAD_HAL_GOOD_SW, IDS_INFO_BAD_HAL_BAD_SW, IDS_INFO_BAD_HAL_NO_SW);
}

void DisplaySettingsDialog::ShowDisplayDialog(HWND parent) {
  // The previous pointer is restored after the modal call returns, so a nested dialog hands the
  // messages back to the outer one.
  DisplaySettingsDialog* outer = g_open;
  g_open = this;
  DialogBoxParamW(saver_.instance_, MAKEINTRESOURCEW(IDD_DISPLAY), parent, DisplayDialogProcThunk, 0);
  g_open = outer;
}

// Rebuilds the whole page from the records, both at the start and after the hardware box changes.
void DisplaySettingsDialog::ShowMonitorPage(HWND dialog) {
  unsigned m = MonitorIndex();
  bool has_monitor = m < saver_.monitorCount_;
  AdapterRecord* a = Adapter();
  SetDlgItemTextW(dialog, IDC_ADAPTER_NAME, has_monitor ? saver_.monitors_[m].adapterDescription : u"");

  WCHAR text[200] = {};
  LoadStringW(saver_.instance_, RenderingStringId(a), text, 200);
  SetDlgItemTextW(dialog, IDC_RENDERING, text);

  // The box is a real choice only where compatible hardware exists; elsewhere it is greyed and
  // unchecked.
  bool hardware_choice = a && a->hasHardware && a->compatibleHardware;
  EnableWindow(GetDlgItem(dialog, IDC_DISABLE_HARDWARE), hardware_choice ? TRUE : FALSE);
  CheckDlgButton(dialog, IDC_DISABLE_HARDWARE, hardware_choice && a->disableHardware ? BST_CHECKED : BST_UNCHECKED);

  for (int id : {IDC_MODE_GROUP, IDC_MODE_LABEL, IDC_MODE_LIST, IDC_MODE_NOTE}) EnableWindow(GetDlgItem(dialog, id), TRUE);

  SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_RESETCONTENT, 0, 0);
  std::u16string automatic = ItemText(dialog, IDC_AUTOMATIC_TEXT);
  SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(automatic.c_str()));
  // Position 0 is the automatic entry. OnModeSelected recognises it by position, not by this
  // value.
  SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETITEMDATA, 0, static_cast<LPARAM>(0xFFFFFFFFu));
  int selected = 0;
  if (DeviceRecord* dev = ModeDevice(a)) {
    std::u16string format = ItemText(dialog, IDC_MODE_FORMAT);
    for (unsigned i = 0; i < ModeCount(dev); ++i) {
      const DeviceModeRecord& mode = dev->modes[i];
      std::u16string item = FormatInts(format, {static_cast<int>(mode.width), static_cast<int>(mode.height), BitsOf(mode.format)});
      LRESULT index = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
      // The mode index travels with the item, so a selection is resolved without assuming that
      // list positions and mode indices agree.
      SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(i));
      // The first exact match is selected. With an automatic preference the width is 0, no mode
      // matches and entry 0 stays selected.
      if (selected == 0 && mode.width == a->preferredWidth && mode.height == a->preferredHeight &&
          static_cast<DWORD>(mode.format) == a->preferredFormat)
        selected = static_cast<int>(index);
    }
  }
  SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void DisplaySettingsDialog::OnModeSelected(HWND dialog) {
  AdapterRecord* a = Adapter();
  if (!a) return;
  LRESULT sel = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return;
  // Zeros mean automatic: OpenFullscreenDevice skips the stored mode when the width is 0.
  if (sel == 0) {
    a->preferredWidth = 0;
    a->preferredHeight = 0;
    a->preferredFormat = 0;
    return;
  }
  LRESULT data = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  DeviceRecord* dev = ModeDevice(a);
  // Item data is checked against the current mode count before it is used as an index, which also
  // rejects the error value -1.
  if (!dev || data < 0 || static_cast<unsigned long long>(data) >= ModeCount(dev)) return;
  const DeviceModeRecord& mode = dev->modes[data];
  a->preferredWidth = mode.width;
  a->preferredHeight = mode.height;
  a->preferredFormat = static_cast<DWORD>(mode.format);
}

// Stricter than the page itself: the monitor also needs a handle, otherwise the text for no usable
// device is shown.
void DisplaySettingsDialog::ShowHelp(HWND dialog) {
  unsigned m = MonitorIndex();
  bool has_monitor = m < saver_.monitorCount_ && saver_.monitors_[m].monitor != nullptr;
  WCHAR text[500] = {};
  LoadStringW(saver_.instance_, HelpStringId(Adapter(), has_monitor), text, 500);
  const WCHAR* caption = m < saver_.monitorCount_ ? saver_.monitors_[m].adapterDescription : u"";
  MessageBoxW(dialog, text, caption, MB_ICONINFORMATION);
}

INT_PTR DisplaySettingsDialog::DisplayDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      copies_.clear();
      // Copies keep the slot numbers of adapters_, with null for empty slots, so Cancel can
      // restore by index.
      for (unsigned i = 0; i < kMaxSaverAdapters; ++i)
        copies_.push_back(saver_.adapters_[i] ? std::make_unique<AdapterRecord>(*saver_.adapters_[i]) : nullptr);
      allScreensSameCopy_ = saver_.allScreensSame_;
      ShowMonitorPage(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_MODE_LIST:
          if (HIWORD(wparam) == CBN_SELCHANGE) OnModeSelected(dialog);
          break;
        case IDC_DISABLE_HARDWARE:
          if (HIWORD(wparam) == BN_CLICKED) {
            // The record changes first, because the page is then redrawn from it, including the
            // rendering text.
            if (AdapterRecord* a = Adapter()) a->disableHardware = IsDlgButtonChecked(dialog, IDC_DISABLE_HARDWARE) == BST_CHECKED;
            ShowMonitorPage(dialog);
          }
          break;
        case IDC_DISPLAY_HELP:
          ShowHelp(dialog);
          break;
        case IDOK:
          // The edits are already in the live records, so accepting them only discards the copies.
          copies_.clear();
          EndDialog(dialog, IDOK);
          break;
        case IDCANCEL:
          // Contents are assigned back into the existing records, so pointers to them held
          // elsewhere remain valid.
          for (unsigned i = 0; i < kMaxSaverAdapters && i < copies_.size(); ++i)
            if (saver_.adapters_[i] && copies_[i]) *saver_.adapters_[i] = *copies_[i];
          saver_.allScreensSame_ = allScreensSameCopy_;
          copies_.clear();
          EndDialog(dialog, IDCANCEL);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_NOTIFY:
      return TRUE;
    default:
      return FALSE;
  }
}

// Without an open dialog object it returns FALSE, which leaves the message to the default dialog
// handling.
INT_PTR DisplayDialogProcThunk(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  return g_open ? g_open->DisplayDialogProc(dialog, msg, wparam, lparam) : FALSE;
}
