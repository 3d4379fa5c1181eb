// One render unit of the application: the player of the show on one device. It shows the splash
// picture on its first frame, loads its own copy of the show on its second and plays it from
// its third.
#pragma once

#include <memory>

#include "model/resource_manager.h"
#include "shell/music_playlist.h"
#include "shell/render_context.h"
#include "shell/slide_show.h"
#include "shell/textured_quad.h"

class RenderUnit {
 public:
  RenderUnit();
  RenderUnit(const RenderUnit&) = delete;
  RenderUnit& operator=(const RenderUnit&) = delete;
  ~RenderUnit();

  TexturedQuad splash;
  std::unique_ptr<QM_SlideShow_Light> document;
  std::unique_ptr<QM_DocResManager> manager;
  RenderContext context;
  ViewState* viewState = nullptr;  // owned
  MusicPlaylist playlist;
  BYTE documentLoaded = 0;
  BYTE splashShown = 0;
  // Set while the unit's device objects are lost (between a loss and the next restore).
  bool deviceObjectsLost = false;
};
