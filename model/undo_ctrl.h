// Undo histories of parameters.
//
// Every MediaParamT<T> embeds an UndoCtrlT<T>: a control that remembers the last value it saw
// its parameter hold ("saved"), keeps at most 20 earlier values, newest first, and steps back
// and forth through them, writing the restored value into the parameter and notifying the
// parameter's other controls. It never notifies anyone except when undoing or redoing.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "model/media_param.h"

class UndoCtrl;

// Receives the changes that undo controls see. No recorder is installed by the program; the
// hook is kept so that an editor could install one.
class UndoRecorder {
 public:
  virtual ~UndoRecorder() = default;
  virtual void Record(UndoCtrl* control, MediaControl* source) = 0;
};

UndoRecorder* GetUndoRecorder();
void SetUndoRecorder(UndoRecorder* recorder);

// The common interface of every history control.
class UndoCtrl : public MediaControl {
 public:
  // Steps one entry back in the history and restores that value.
  virtual void Undo() = 0;
  // Steps one entry forward and restores that value.
  virtual void Redo() = 0;
  // Records the saved value as the newest history entry.
  virtual void PushHistory() = 0;

 protected:
  // Reports a change to the recorder when one is installed and the source does not bypass it.
  void ReportChange(MediaControl* source);
};

// Most entries a history keeps.
inline constexpr std::size_t kUndoHistoryLimit = 20;

// A history of values, newest first, with the cursor of the next undo. The cursor is an index;
// size() is the end position (nothing left to undo), 0 the front.
template <class V>
class UndoHistory {
 public:
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  std::size_t Cursor() const { return cursor_; }
  const V& At(std::size_t i) const { return entries_[i]; }
  bool CanUndo() const { return !entries_.empty() && cursor_ != entries_.size(); }
  bool CanRedo() const { return !entries_.empty() && cursor_ != 0; }

  // Drops the entries newer than the cursor, inserts v at the front, keeps at most the limit
  // (the oldest goes) and puts the cursor on the new entry.
  void Push(const V& v) {
    if (!entries_.empty()) {
      entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    }
    entries_.push_front(v);
    if (entries_.size() > kUndoHistoryLimit) entries_.pop_back();
    cursor_ = 0;
  }

  // Undo step: the cursor's entry is swapped with `current` and the cursor moves one entry
  // older. Returns false (and changes nothing) when there is nothing to undo.
  bool StepBack(V& current) {
    if (!CanUndo()) return false;
    V& e = entries_[cursor_];
    ++cursor_;
    using std::swap;
    swap(current, e);
    return true;
  }

  // Redo step: the cursor moves one entry newer and that entry is swapped with `current`.
  bool StepForward(V& current) {
    if (!CanRedo()) return false;
    --cursor_;
    using std::swap;
    swap(current, entries_[cursor_]);
    return true;
  }

 private:
  std::deque<V> entries_;
  std::size_t cursor_ = 0;
};

template <class T>
class MediaParamT;

// The history control embedded in every MediaParamT<T>.
template <class T>
class UndoCtrlT : public UndoCtrl {
 public:
  explicit UndoCtrlT(MediaParamT<T>* owner) : saved_(ParamTraits<T>::Initial()), owner_(owner) {}

  void Detach() override { owner_ = nullptr; }

  void OnParamChanged(MediaControl* source) override {
    ReportChange(source);
    if (owner_ != nullptr) saved_ = owner_->value;
  }

  void Undo() override {
    history_.StepBack(saved_);
    WriteBack();
  }

  void Redo() override {
    history_.StepForward(saved_);
    WriteBack();
  }

  void PushHistory() override { history_.Push(saved_); }

  const T& Saved() const { return saved_; }
  MediaParamT<T>* Owner() const { return owner_; }
  const UndoHistory<T>& History() const { return history_; }

 private:
  // Stores saved into the owner when they differ and tells the owner's other controls.
  void WriteBack() {
    if (owner_ == nullptr || ParamTraits<T>::Equal(owner_->value, saved_)) return;
    owner_->value = saved_;
    owner_->Notify(this);
  }

  T saved_;
  MediaParamT<T>* owner_;
  UndoHistory<T> history_;
};

// The history control of a path of control points. Path is a MediaParam with a member
// `points`, a std::vector<E> of shared point pointers; saved and history entries share the
// points with it, so a step restores which points form the path (their order and number), not
// earlier coordinates of a point that is still shared.
//
// The path binds it (SetOwner) and attaches it as its first control. Like the undo control of
// MediaParamT, it is a member of its path: the path's destructor takes it out of the list before
// the parameter base detaches the controls.
template <class E, class Path>
class UndoVectorCtrl : public UndoCtrl {
 public:
  using Vector = std::vector<E>;

  UndoVectorCtrl() = default;

  void SetOwner(Path* owner) { owner_ = owner; }
  void Detach() override { owner_ = nullptr; }

  void OnParamChanged(MediaControl* source) override {
    ReportChange(source);
    if (owner_ != nullptr) saved_ = owner_->points;
  }

  // The path's own vector is swapped with the entry; then saved follows the path and the path's
  // other controls are told, whether or not anything moved.
  void Undo() override {
    if (owner_ == nullptr) return;
    history_.StepBack(owner_->points);
    Restored();
  }
  void Redo() override {
    if (owner_ == nullptr) return;
    history_.StepForward(owner_->points);
    Restored();
  }

  void PushHistory() override { history_.Push(saved_); }

  Path* Owner() const { return owner_; }
  const Vector& Saved() const { return saved_; }
  const UndoHistory<Vector>& History() const { return history_; }

 private:
  void Restored() {
    saved_ = owner_->points;
    owner_->Notify(this);
  }

  Path* owner_ = nullptr;
  Vector saved_;
  UndoHistory<Vector> history_;
};
