// The text export of an object's animation, built frame by frame through the live objects' last
// operation (QM_ABObj::DumpFrames); the slide show never asks for it.
#pragma once

#include <string>

struct SpriteFrameDump {
  std::string text;
  int frameCounter = 0;
  int repeatCount = 0;
  bool opened = false;
};
