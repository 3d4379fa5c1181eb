// MediaParamT<T>: the parameter type of nearly every setting, a value with its own undo history.
#pragma once

#include "model/media_param.h"
#include "model/undo_ctrl.h"

template <class T>
class MediaParamT : public MediaParamTB<T> {
 public:
  // The scalar and vector values start from zero, the others from their defaults.
  MediaParamT() : undo_(this) { BindUndo(); }
  explicit MediaParamT(const T& v) : MediaParamTB<T>(v), undo_(this) { BindUndo(); }
  // Copies the value only: the copy's list holds just its own new undo control, whose history
  // is empty.
  MediaParamT(const MediaParamT& other) : MediaParamTB<T>(other), undo_(this) { BindUndo(); }

  // Assignment from another parameter: the value is copied and the own undo control follows it;
  // no other control is told.
  MediaParamT& operator=(const MediaParamT& other) {
    if (this != &other) {
      this->value = other.value;
      undo_.OnParamChanged(nullptr);
    }
    return *this;
  }

  ~MediaParamT() override {
    // The undo control is a member and dies before the base detaches the list: take it out
    // first, so the base never calls into a destroyed control.
    this->RemoveControl(&undo_);
  }

  UndoCtrlT<T>& UndoControl() { return undo_; }
  const UndoCtrlT<T>& UndoControl() const { return undo_; }

  void Undo() { undo_.Undo(); }
  void Redo() { undo_.Redo(); }
  void PushHistory() { undo_.PushHistory(); }

 private:
  void BindUndo() {
    this->AddControl(&undo_);
    undo_.OnParamChanged(nullptr);
  }

  UndoCtrlT<T> undo_;
};
