#include "model/media_param.h"

#include <algorithm>

MediaParam::~MediaParam() {
  for (NotifyFrame* f = frames_; f != nullptr; f = f->outer) f->alive = false;
  // Walk by index: a control's Detach may not change the list, but stay safe if it does.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (MediaControl* c = controls_[i]) c->Detach();
  }
}

void MediaParam::RemoveControl(MediaControl* control) {
  if (notifyDepth_ > 0) {
    // The list is being walked: clear the entries and squeeze them out afterwards.
    for (MediaControl*& c : controls_) {
      if (c == control && c != nullptr) {
        c = nullptr;
        hasHoles_ = true;
      }
    }
    return;
  }
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void MediaParam::Notify(MediaControl* source) {
  NotifyFrame frame{true, frames_};
  // Keeps the walk's bookkeeping right when a control throws.
  struct Guard {
    MediaParam* param;
    NotifyFrame* frame;
    ~Guard() {
      if (!frame->alive) return;  // the parameter no longer exists
      param->frames_ = frame->outer;
      if (--param->notifyDepth_ == 0 && param->hasHoles_) param->Compact();
    }
  } guard{this, &frame};
  frames_ = &frame;
  ++notifyDepth_;
  // The size is read again on every step: controls appended meanwhile are told too.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    MediaControl* c = controls_[i];
    if (c == nullptr || c == source) continue;
    c->OnParamChanged(source);
    if (!frame.alive) return;
  }
}

void MediaParam::Import(int, MediaControl*) {}

void MediaParam::AddControl(MediaControl* control) {
  if (control != nullptr) controls_.push_back(control);
}

std::size_t MediaParam::ControlCount() const {
  return static_cast<std::size_t>(std::count_if(controls_.begin(), controls_.end(),
                                                [](const MediaControl* c) { return c != nullptr; }));
}

MediaControl* MediaParam::ControlAt(std::size_t index) const {
  for (MediaControl* c : controls_) {
    if (c == nullptr) continue;
    if (index == 0) return c;
    --index;
  }
  return nullptr;
}

std::size_t MediaParam::CountOf(const MediaControl* control) const {
  if (control == nullptr) return 0;
  return static_cast<std::size_t>(std::count(controls_.begin(), controls_.end(), control));
}

void MediaParam::Compact() {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), nullptr), controls_.end());
  hasHoles_ = false;
}
