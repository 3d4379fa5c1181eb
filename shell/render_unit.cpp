#include "shell/render_unit.h"

RenderUnit::RenderUnit() {
  splash.primitiveType = D3DPT_TRIANGLESTRIP;
  viewState = new ViewState();
  context.viewState = viewState;
}

RenderUnit::~RenderUnit() {
  // The show goes before the manager whose textures and effects it draws with.
  document.reset();
  if (manager && CurrentDocResManager() == manager.get()) SetCurrentDocResManager(nullptr);
  manager.reset();
  if (CurrentRenderContext() == &context) SetCurrentRenderContext(nullptr);
  context.viewState = nullptr;
  delete viewState;
  viewState = nullptr;
  for (TexturedQuad& q : context.borders) q.ReleaseBuffers();
  splash.ReleaseBuffers();
}
