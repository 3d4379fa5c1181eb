// A control that records every notification it receives, for the parameter tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/media_controls.h"

// One notification: who was told and with which source.
struct ProbeEvent {
  std::string who;
  MediaControl* source;
  friend bool operator==(const ProbeEvent&, const ProbeEvent&) = default;
};

using ProbeLog = std::vector<ProbeEvent>;

// Bound to any parameter through AddControl/RemoveControl; forgets the parameter on Detach.
class Probe : public MediaControl {
 public:
  Probe(std::string name, ProbeLog* log) : name_(std::move(name)), log_(log) {}
  ~Probe() override {
    if (param_ != nullptr) param_->RemoveControl(this);
  }

  void Attach(MediaParam* p) {
    param_ = p;
    p->AddControl(this);
  }
  void Detach() override { param_ = nullptr; }
  void OnParamChanged(MediaControl* source) override {
    if (log_ != nullptr) log_->push_back({name_, source});
    ++count;
    if (onChange) onChange(source);
  }

  MediaParam* Param() const { return param_; }

  int count = 0;
  // Runs inside OnParamChanged, after the event is logged.
  std::function<void(MediaControl*)> onChange;

 private:
  std::string name_;
  ProbeLog* log_;
  MediaParam* param_ = nullptr;
};
