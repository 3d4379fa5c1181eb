// Reading compiled dialog templates (the classic and the extended form).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace platform::dialogs {

enum class ControlKind { PushButton, DefaultButton, CheckBox, AutoCheckBox, GroupBox, Static, Combo, Trackbar, Other };

struct TemplateItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;
  // Class as an atom (0x80 button ... 0x85 combo box) or by name.
  WORD classAtom = 0;
  std::u16string className;
  std::u16string text;
  ControlKind kind = ControlKind::Other;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  std::u16string fontName;
  WORD pointSize = 0;
  std::vector<TemplateItem> items;
};

// Parses a template; nullopt when the bytes end early or hold something impossible. At most
// 1024 controls are read.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes);

ControlKind ClassifyControl(WORD class_atom, const std::u16string& class_name, DWORD style);
const char* ControlKindName(ControlKind kind);

}  // namespace platform::dialogs
