// The embedded demo show on a benchmark's device, as a render unit of the saver holds it: the
// program's tables, the unit's drawing context at 1920 x 1080, the document loaded and every
// slide built, then played frame by frame.
#pragma once

#include <cstddef>

#include "app/program_tables.h"
#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "model/render_obj.h"
#include "shell/moire_screensaver.h"
#include "shell/render_context.h"

namespace bench_show {

class DemoShow {
 public:
  DemoShow() = default;
  DemoShow(const DemoShow&) = delete;
  DemoShow& operator=(const DemoShow&) = delete;
  ~DemoShow() {
    Unload();
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
  }

  // Makes the device and the unit's context current, as the saver does before it loads.
  void Bind(IDirect3DDevice9* device) {
    RegisterProgramReaders();
    InstallProgramTables();
    device_ = device;
    context_.viewState = &view_;
    SetCurrentDevice(device);
    SetBackBufferSize(1920, 1080);
    SetOffscreenScale(3);
    SetCurrentRenderContext(&context_);
  }

  // The document read (its pictures decoded into textures) and every slide built; false when
  // the show does not load.
  bool Load() {
    if (!LoadDocument()) return false;
    BuildSlides();
    return true;
  }
  // The two halves of a load.
  bool LoadDocument() { return SUCCEEDED(LoadProjectDocument(&show_)); }
  void BuildSlides() {
    for (auto& s : show_.root->slides) s->Instantiate();
  }

  // The slides first, then the manager that holds what they draw with.
  void Unload() {
    show_.root.reset();
    SetCurrentDocResManager(nullptr);
    show_.manager.reset();
  }

  // The seconds of one pass through every slide.
  float PassSeconds() const {
    float s = 0.0f;
    for (const auto& slide : show_.root->slides) s += slide->fadeIn.value + slide->display.value + slide->fadeOut.value;
    return s;
  }

  // One frame at show time t: update, draw, present.
  void Frame(float t) {
    show_.root->Update(t);
    device_->BeginScene();
    show_.root->Render(false);
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // The index of the slide on show (the slide count before the first frame).
  std::size_t CurrentSlide() const {
    const auto& slides = show_.root->slides;
    for (std::size_t i = 0; i < slides.size(); ++i)
      if (slides[i].Get() == show_.root->current.Get()) return i;
    return slides.size();
  }

  LoadedProject& Project() { return show_; }

 private:
  IDirect3DDevice9* device_ = nullptr;
  RenderContext context_;
  ViewState view_;
  LoadedProject show_;
};

}  // namespace bench_show
