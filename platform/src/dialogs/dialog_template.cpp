/*
 * Turns the bytes of a compiled dialog template into a DialogTemplate with one entry per control,
 * and sorts the controls into kinds. ParseDialogTemplate walks the bytes strictly in order through
 * a Reader, since the position of a field depends on the lengths of those before it. A read past
 * the end makes the Reader fail for good and yield zeros, so the parser checks for failure after
 * the header and after each control instead of after every field. The dialog layer then builds its
 * windows and widgets from the result.
 */
#include "dialog_template.h"

#include <cstring>

#include "win32/dialogs.h"

namespace platform::dialogs {
namespace {

// Reads forward through the bytes. Once ok_ is false it stays false, and pos_ never passes the end
// of the data.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> b) : b_(b) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }

  WORD Word() {
    if (!Need(2)) return 0;
    // Putting the value together from single bytes reads little-endian data at any address: 0x34,
    // 0x12 gives 0x1234.
    WORD v = static_cast<WORD>(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  DWORD Dword() {
    // Two statements fix the order of the reads; within one expression the compiler could call the
    // second Word first.
    DWORD lo = Word();
    DWORD hi = Word();
    return lo | (hi << 16);
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() {
    if (!Need(1)) return 0;
    return b_[pos_++];
  }
  // A terminated UTF-16 string.
  std::u16string String() {
    std::u16string s;
    for (;;) {
      if (!ok_) return s;
      WORD c = Word();
      if (!ok_ || c == 0) return s;
      // A string that reaches 4096 characters without ending counts as broken data, which bounds
      // the work on bad input.
      if (s.size() >= 4096) {
        ok_ = false;
        return s;
      }
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // 0x0000 (none), 0xFFFF + an ordinal, or a string.
  void StringOrOrdinal(WORD* ordinal, std::u16string* text) {
    *ordinal = 0;
    text->clear();
    if (!Need(2)) return;
    // The first word is only looked at, not consumed: if it is neither marker it is already the
    // first character of the string.
    WORD first = static_cast<WORD>(b_[pos_] | (b_[pos_ + 1] << 8));
    if (first == 0) {
      pos_ += 2;
    } else if (first == 0xFFFF) {
      pos_ += 2;
      *ordinal = Word();
    } else {
      *text = String();
    }
  }
  void AlignDword() {
    // Rounds up to a multiple of four, counted from the start of the template: 18 becomes 20, and
    // 20 stays 20.
    std::size_t aligned = (pos_ + 3) & ~std::size_t{3};
    if (aligned > b_.size()) {
      // Padding after the last item may be missing.
      pos_ = b_.size();
      return;
    }
    pos_ = aligned;
  }
  void Skip(std::size_t n) {
    if (Need(n)) pos_ += n;
  }

 private:
  bool Need(std::size_t n) {
    // Since pos_ is never beyond the size, the subtraction can't wrap, whereas pos_ + n could for
    // a large n.
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const BYTE> b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

bool EqualsAsciiNoCase(const std::u16string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    char d = b[i];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != static_cast<char16_t>(d)) return false;
  }
  return true;
}

}  // namespace

// A nonzero atom decides alone; the name counts only when the atom is 0. Classes not listed here,
// such as edit fields, become Other, for which the toolkit view makes no widget.
ControlKind ClassifyControl(WORD atom, const std::u16string& name, DWORD style) {
  if (atom == 0x80 || (atom == 0 && EqualsAsciiNoCase(name, "button"))) {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON: return ControlKind::PushButton;
      case BS_DEFPUSHBUTTON: return ControlKind::DefaultButton;
      case BS_CHECKBOX: return ControlKind::CheckBox;
      case BS_AUTOCHECKBOX: return ControlKind::AutoCheckBox;
      case BS_GROUPBOX: return ControlKind::GroupBox;
      default: return ControlKind::Other;
    }
  }
  if (atom == 0x82 || (atom == 0 && EqualsAsciiNoCase(name, "static"))) {
    DWORD t = style & SS_TYPEMASK;
    return (t == SS_LEFT || t == SS_CENTER || t == SS_RIGHT) ? ControlKind::Static : ControlKind::Other;
  }
  if (atom == 0x85 || (atom == 0 && EqualsAsciiNoCase(name, "combobox"))) return ControlKind::Combo;
  if (atom == 0 && EqualsAsciiNoCase(name, "msctls_trackbar32")) return ControlKind::Trackbar;
  return ControlKind::Other;
}

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton: return "button";
    case ControlKind::DefaultButton: return "default button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::AutoCheckBox: return "auto check box";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::Static: return "static";
    case ControlKind::Combo: return "combo box";
    case ControlKind::Trackbar: return "trackbar";
    case ControlKind::Other: break;
  }
  return "other";
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const BYTE> bytes) {
  Reader r(bytes);
  DialogTemplate t;
  bool extended = false;
  // The extended form starts with the words 1 and 0xFFFF. The classic form has its style there,
  // and the two forms also store style and extended style in opposite order.
  if (bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF) {
    extended = true;
    r.Skip(4);
    r.Dword();  // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    t.style = r.Dword();
    t.exStyle = r.Dword();
  }
  WORD count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  WORD ord = 0;
  std::u16string name;
  // The menu and the window class are read only to get past them.
  r.StringOrOrdinal(&ord, &name);  // menu
  r.StringOrOrdinal(&ord, &name);  // window class
  t.caption = r.String();
  // The font fields are present only with this style bit. Reading them without it would shift all
  // that follows.
  if (t.style & DS_SETFONT) {
    t.pointSize = r.Word();
    if (extended) {
      r.Word();  // weight
      r.Byte();  // italic
      r.Byte();  // character set
    }
    t.fontName = r.String();
  }
  // After a failed read the count is simply 0, so without the ok() test a cut-off header would
  // pass for a dialog with no controls.
  if (!r.ok() || count > 1024) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a four-byte boundary.
    r.AlignDword();
    TemplateItem item;
    if (extended) {
      r.Dword();  // help id
      item.exStyle = r.Dword();
      item.style = r.Dword();
    } else {
      item.style = r.Dword();
      item.exStyle = r.Dword();
    }
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    if (extended) {
      item.id = static_cast<int>(r.Dword());
    } else {
      // The classic form stores 16 bits. Going through short turns 0xFFFF into -1, the value the
      // extended form's 32-bit 0xFFFFFFFF also gives.
      item.id = static_cast<short>(r.Word());
    }
    r.StringOrOrdinal(&item.classAtom, &item.className);
    WORD text_ord = 0;
    r.StringOrOrdinal(&text_ord, &item.text);
    WORD extra = r.Word();
    r.Skip(extra);
    if (!r.ok()) return std::nullopt;
    item.kind = ClassifyControl(item.classAtom, item.className, item.style);
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace platform::dialogs
