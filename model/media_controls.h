// Controls bound to parameters: the bound control base, callback controls, and the list
// through which an object owns the callback controls it attaches to its own parameters.
//
// A parameter and a control may die in either order: a parameter destroyed first detaches its
// controls (they forget it), a control destroyed first removes itself from its parameter.
#pragma once

#include <cstddef>
#include <vector>

#include "model/media_param.h"

// A control bound to one parameter of type P (null while unbound).
template <class P>
class MediaControlT : public MediaControl {
 public:
  MediaControlT() = default;
  ~MediaControlT() override {
    if (param_ != nullptr) param_->RemoveControl(this);
  }

  void Detach() override { param_ = nullptr; }
  void OnParamChanged(MediaControl*) override {}

  // Binds the control to a parameter (not null): leaves the old one, appends itself at the end
  // of the new one's list and reacts once to the current value. Binding to the same parameter
  // again leaves a single entry at the end.
  void SetParam(P* parameter) {
    if (param_ != nullptr) param_->RemoveControl(this);
    param_ = parameter;
    param_->AddControl(this);
    OnParamChanged(nullptr);
  }

  P* GetParam() const { return param_; }

 protected:
  P* param_ = nullptr;
};

// Calls a member function of an object, without arguments, whenever its parameter changes.
template <class C>
class SmartCalbackCtrl : public MediaControl {
 public:
  using Callback = void (C::*)();

  // Appends itself to the parameter's list; the callback is not called now.
  SmartCalbackCtrl(Callback callback, C* object, MediaParam* param)
      : callback_(callback), object_(object), param_(param) {
    if (param_ != nullptr) param_->AddControl(this);
  }
  ~SmartCalbackCtrl() override {
    if (param_ != nullptr) param_->RemoveControl(this);
  }

  void Detach() override { param_ = nullptr; }
  void OnParamChanged(MediaControl*) override {
    if (object_ != nullptr && callback_ != nullptr) (object_->*callback_)();
  }

  MediaParam* GetParam() const { return param_; }

 private:
  Callback callback_;
  C* object_;
  MediaParam* param_;
};

// Passes the parameter's new value to a member function of an object.
template <class T, class C>
class QM_FunLightCtrl : public MediaControlT<MediaParamTB<T>> {
 public:
  using Callback = void (C::*)(T);

  QM_FunLightCtrl(Callback callback, C* object) : callback_(callback), object_(object) {}

  void OnParamChanged(MediaControl*) override {
    if (this->param_ != nullptr && object_ != nullptr && callback_ != nullptr) {
      (object_->*callback_)(this->param_->value);
    }
  }

 private:
  Callback callback_;
  C* object_;
};

// The callback controls an object creates for its own parameters, owned by the list. The owner
// sets `object` to itself and `ownsObject` to false; a list left with ownsObject true deletes
// a set object when it is destroyed.
//
// Copying an owner never copies its controls: a copied list starts empty (the copy's
// constructor attaches its own), and assignment leaves the list as it is.
template <class C>
class MediaControlList {
 public:
  MediaControlList() = default;
  MediaControlList(const MediaControlList&) {}
  MediaControlList& operator=(const MediaControlList&) { return *this; }
  ~MediaControlList() {
    Clear();
    if (ownsObject && object != nullptr) {
      C* o = object;
      object = nullptr;
      delete o;
    }
  }

  // Creates a control passing the parameter's value to the callback, binds it (the callback
  // runs once at once with the current value) and keeps it.
  template <class T>
  QM_FunLightCtrl<T, C>* AddFunLightCtrl(void (C::*callback)(T), MediaParamTB<T>* param) {
    auto* ctrl = new QM_FunLightCtrl<T, C>(callback, object);
    controls.push_back(ctrl);
    ctrl->SetParam(param);
    return ctrl;
  }

  // Creates a control calling the callback on every change of the parameter (not now) and
  // keeps it.
  SmartCalbackCtrl<C>* AddCallbackCtrl(void (C::*callback)(), MediaParam* param) {
    auto* ctrl = new SmartCalbackCtrl<C>(callback, object, param);
    controls.push_back(ctrl);
    return ctrl;
  }

  // Deletes every owned control; each leaves its parameter.
  void Clear() {
    std::vector<MediaControl*> owned;
    owned.swap(controls);
    for (MediaControl* c : owned) delete c;
  }

  std::size_t Size() const { return controls.size(); }

  C* object = nullptr;
  bool ownsObject = true;
  std::vector<MediaControl*> controls;
};
