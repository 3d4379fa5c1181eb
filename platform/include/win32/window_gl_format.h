// The GL pixel format of the windows devices present into: double-buffered RGBA8 with a 24-bit
// depth and an 8-bit stencil buffer. The window layer makes its SDL windows with it and the
// drawing layer its contexts, so that a context can draw on any of those windows.
#pragma once

#include <SDL.h>

namespace platform {

// Sets the format as the SDL GL attributes of the windows and contexts made next.
inline void SetWindowGlFormat() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

}  // namespace platform
