// Parameters and the controls that observe them.
//
// A parameter holds one value and an ordered list of attached controls. A value is written in
// one of three ways:
//   - the notifying set (MediaParamTB<T>::Set): when the new value differs, store it and tell
//     every attached control, in attachment order (the parameter's own undo control first);
//   - the assignment from another parameter of the same type (MediaParamT<T>::operator=): the
//     value is copied and only the parameter's own undo control follows it;
//   - the direct store (document reading, initial values): `param.value = v`, nobody is told.
// Copying a parameter copies its value only: the copy starts with a fresh control list.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "crt/wstr.h"
#include "win32/objbase.h"
#include "win32/windef.h"

class MediaParam;

// The base of every observer attached to parameters.
class MediaControl {
 public:
  MediaControl() = default;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;
  virtual ~MediaControl() = default;

  // Called by a parameter that is being destroyed: a control that remembers its parameter
  // forgets it here.
  virtual void Detach() {}
  // Whether a change caused by this control stays out of the undo recorder.
  virtual bool BypassesUndo() { return false; }
  // The reaction to a change; `source` is the control that caused it, or null.
  virtual void OnParamChanged(MediaControl* source) = 0;
};

// The base of every parameter: the ordered list of attached controls (not owned; one control
// may stand in the list more than once).
//
// The list may change while it is being walked: a control told of a change may detach itself
// or another control, attach new ones, or change the parameter again. Removed entries are
// cleared in place and squeezed out when the outermost notification ends; controls appended
// during a notification are told too. A control may even destroy the parameter that is
// notifying it: the notification then ends at once.
class MediaParam {
 public:
  MediaParam() = default;
  // A copy starts with an empty control list.
  MediaParam(const MediaParam&) {}
  // Assignment never touches the control list.
  MediaParam& operator=(const MediaParam&) { return *this; }
  // Detaches every attached control, in list order.
  virtual ~MediaParam();

  // Removes every entry equal to the control.
  virtual void RemoveControl(MediaControl* control);
  // Tells every attached control but the source, in list order, with the source.
  virtual void Notify(MediaControl* source);
  // Imports an item into the parameter; nothing for most parameters.
  virtual void Import(int index, MediaControl* source);

  // Appends a control at the end of the list (it is not told of the current value).
  void AddControl(MediaControl* control);

  // Attached entries (a control attached twice counts twice).
  std::size_t ControlCount() const;
  // The index-th attached entry in list order, or null past the end.
  MediaControl* ControlAt(std::size_t index) const;
  // How many entries equal the control.
  std::size_t CountOf(const MediaControl* control) const;

 private:
  // One running notification; a parameter destroyed by one of its own controls marks every
  // running notification, which then stops without touching the parameter again.
  struct NotifyFrame {
    bool alive;
    NotifyFrame* outer;
  };

  void Compact();

  std::vector<MediaControl*> controls_;
  NotifyFrame* frames_ = nullptr;
  int notifyDepth_ = 0;
  bool hasHoles_ = false;
};

// How the parameters compare and initialise their values. The equality is the one the notifying
// set and the undo control use to decide whether a value differs.
template <class T>
struct ParamTraits {
  static T Initial() { return T{}; }
  static bool Equal(const T& a, const T& b) { return a == b; }
};

template <>
struct ParamTraits<GUID> {
  static GUID Initial() { return GUID_NULL; }
  static bool Equal(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};

template <>
struct ParamTraits<POINT> {
  static POINT Initial() { return POINT{0, 0}; }
  static bool Equal(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
};

// A parameter holding a value of type T, without an undo history.
template <class T>
class MediaParamTB : public MediaParam {
 public:
  using ValueType = T;

  MediaParamTB() : value(ParamTraits<T>::Initial()) {}
  explicit MediaParamTB(const T& v) : value(v) {}
  MediaParamTB(const MediaParamTB& other) : MediaParam(), value(other.value) {}
  MediaParamTB& operator=(const MediaParamTB& other) {
    value = other.value;
    return *this;
  }

  // The notifying set: when v differs from the current value, store it and notify the
  // attached controls with the source. Returns whether the value changed.
  bool Set(const T& v, MediaControl* source = nullptr) {
    if (ParamTraits<T>::Equal(value, v)) return false;
    value = v;
    Notify(source);
    return true;
  }

  T value;
};
