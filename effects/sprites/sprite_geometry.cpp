/*
 * Keeps a list of sprite records, advances the clocks that move them and turns them into textured
 * quads in a vertex buffer. A new sprite count from the owner resizes the buffers and the list
 * together. Update runs the clocks and the owner's step for every sprite; BuildQuads reads the
 * records and the view clock that Update left behind, so it belongs after it. A separate path
 * writes the same records as text for the export of the animation.
 */
#include "effects/sprites/sprite_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/render_device.h"
#include "shell/render_context.h"

namespace {

void AppendNumber(std::string& text, double v) {
  if (v == 0.0) v = 0.0;  // no "-0"
  char buffer[32];
  // %g keeps six significant digits, so 0.50196078 becomes 0.501961, and its longest result fits
  // the buffer easily.
  std::snprintf(buffer, sizeof buffer, "%g", v);
  text += buffer;
}

}  // namespace

ParticleGeomArray::ParticleGeomArray(QM_BaseSpriteProp* o) : owner(o) {
  controls.object = this;
  controls.ownsObject = false;
}

// The callback on the owner's count calls into this object, so it is dropped before the members
// go.
ParticleGeomArray::~ParticleGeomArray() { controls.Clear(); }

void ParticleGeomArray::AttachCountCallback() {
  if (owner) controls.AddFunLightCtrl<unsigned int>(&ParticleGeomArray::SetSpriteCount, &owner->spriteCount);
}

void ParticleGeomArray::SetSpriteCount(unsigned int count) {
  if (!owner) return;
  count = std::min(count, kMaxSprites);
  // A count of 0 keeps the old buffers and only empties the list; BuildQuads then stops at its
  // count check.
  if (count != 0) {
    platform::SafeRelease(vertexBuffer);
    CreateQuadBuffers(count);
    quadsPending = true;
  }
  while (sprites.size() < count) {
    auto sprite = std::make_unique<SpriteRecord>(*owner);
    sprite->Reset(*owner);
    // The pointer is taken before the move empties the unique_ptr; the record keeps its address
    // when the vector grows.
    SpriteRecord* raw = sprite.get();
    sprites.push_back(std::move(sprite));
    owner->InitSprite(raw);
  }
  while (sprites.size() > count) sprites.pop_back();
}

void ParticleGeomArray::Update(float time) {
  if (!owner) return;
  owner->AdvanceClock(time);
  MediaSpeedParam& c = owner->spriteSpeed;
  // A time that jumps back gives a step of 0 instead of a negative one. A gap from 4.5 to 5.0 is
  // cut to 0.2 and then scaled by the speed; lastTime still becomes 5.0, so the 0.3 cut off is
  // never made up.
  if (c.lastTime > time) c.lastTime = time;
  float step = time - c.lastTime;
  if (step > 0.2f) step = 0.2f;
  step = step * c.scaled;
  c.step = step;
  c.lastTime = time;
  c.localTime += step;
  for (std::unique_ptr<SpriteRecord>& s : sprites) owner->UpdateSprite(s.get());
}

void ParticleGeomArray::BuildQuads(QM_BaseSpriteProp* o) {
  if (!o || !vertexBuffer) return;
  const unsigned int count = static_cast<unsigned int>(sprites.size());
  // The loop below indexes the list up to the buffers' quad count, so a shorter list or buffers
  // made for another count end the build here, with quadsPending left as it was.
  if (vertexCount / 4 != o->EffectiveSpriteCount() || count < vertexCount / 4) return;
  // The sheet frame advances once per build; every sprite shows the same frame.
  const unsigned int n = o->frameCount == 0 ? 1 : o->frameCount;
  if (o->sheet) {
    const float t = o->localTime;
    // At a frameRate of 10 the frame changes once more than 0.1 of local time has passed, by one
    // step per build however long the gap was.
    if (o->frameRate > 0.0f && t - sheetSwitchTime > 1.0f / o->frameRate) {
      sheetFrame = o->NextFrameIndex(sheetFrame);
      sheetSwitchTime = t;
    } else if (sheetSwitchTime > t) {
      // The view clock was set back; keeping the later switch time would hold the frame until the
      // clock passed it again.
      sheetSwitchTime = 0.0f;
    }
    if (sheetFrame >= n) sheetFrame = 0;
  }
  void* memory = nullptr;
  if (FAILED(vertexBuffer->Lock(0, 0, &memory, 0)) || !memory) return;
  vertexLock = memory;
  auto* quads = static_cast<PCTQuad*>(memory);
  const unsigned int quadsToWrite = vertexCount / 4;
  for (unsigned int i = 0; i < quadsToWrite; ++i) {
    const SpriteRecord& s = *sprites[i];
    PCTQuad& q = quads[i];
    D3DXVECTOR3 c[4];
    s.Corners(c);
    const D3DCOLOR colour = o->FadeColor(s.colour);
    for (int k = 0; k < 4; ++k) {
      q.v[k].x = c[k].x;
      q.v[k].y = c[k].y;
      q.v[k].z = c[k].z;
      q.v[k].colour = colour;
    }
    float vt = s.vTop, vb = s.vBottom;
    if (o->flipVertical.value) std::swap(vt, vb);
    float ul = s.uLeft, ur = s.uRight;
    if (o->sheet) {
      // With four frames, frame 1 covers u from 0.25 to 0.5. The record's own u range is ignored
      // for a sheet.
      ul = static_cast<float>(sheetFrame) / static_cast<float>(n);
      ur = static_cast<float>(sheetFrame + 1) / static_cast<float>(n);
    }
    if (o->flipHorizontal.value) std::swap(ul, ur);
    q.v[0].u = ul;
    q.v[0].v = vb;
    q.v[1].u = ul;
    q.v[1].v = vt;
    q.v[2].u = ur;
    q.v[2].v = vb;
    q.v[3].u = ur;
    q.v[3].v = vt;
  }
  vertexLock = nullptr;
  vertexBuffer->Unlock();
  quadsPending = false;
}

void ParticleGeomArray::DumpFrames(SpriteFrameDump& dump, bool final) {
  const int s = (owner && owner->timing.Current()) ? owner->timing.Current()->GetState() : 0;
  ++dump.repeatCount;
  if (!dump.opened) {
    dump.opened = true;
    dump.text += "[ [0,1,";
    dump.text += "[ ";
    DumpFrame(dump.text);
  } else if (!final) {
    if ((owner && owner->NeedsNewDumpFrame(&dump.repeatCount)) || s != dumpState) {
      DumpFrame(dump.text);
      ++dump.frameCounter;
      AppendNumber(dump.text, dump.repeatCount);
      dump.text += ",";
      AppendNumber(dump.text, dump.frameCounter);
      dump.text += ",";
      dump.repeatCount = 0;
    }
  } else {
    DumpFrame(dump.text);
    dump.text += " ]";
    AppendNumber(dump.text, dump.repeatCount);
  }
  dumpState = s;
}

void ParticleGeomArray::DumpFrame(std::string& text) const {
  const RenderContext* context = CurrentRenderContext();
  text += "[ ";
  for (const std::unique_ptr<SpriteRecord>& sprite : sprites) {
    const SpriteRecord& r = *sprite;
    D3DXVECTOR3 c[4];
    r.Corners(c);
    // Corner 1 is the left-top one, in the sprite's own axes.
    D3DXVECTOR3 corner = c[1];
    float cx = 2.0f * r.halfWidth;
    float cy = 2.0f * r.halfHeight;
    if (context) {
      D3DXVECTOR3 projected;
      D3DXVec3TransformCoord(&projected, &corner, &context->projection);
      corner = projected;
      cx *= context->projection._11;
      cy *= context->projection._22;
    }
    // The axes, each scaled by its own length over the size, and the inverse of their matrix.
    const float la = std::sqrt(r.axisA.x * r.axisA.x + r.axisA.y * r.axisA.y);
    const float lb = std::sqrt(r.axisB.x * r.axisB.x + r.axisB.y * r.axisB.y);
    // A zero size gives a zero row, so the determinant is 0 and the six numbers stay 0 instead of
    // dividing by zero.
    const float sa = cx != 0.0f ? la / cx : 0.0f;
    const float sb = cy != 0.0f ? lb / cy : 0.0f;
    const float m00 = r.axisA.x * sa, m01 = r.axisA.y * sa, m10 = r.axisB.x * sb, m11 = r.axisB.y * sb;
    const float det = m00 * m11 - m01 * m10;
    float inv[6] = {0, 0, 0, 0, 0, 0};
    if (det != 0.0f && std::isfinite(det)) {
      // With unit axes, cx 2 and cy 4, m00 is 0.5, m11 is 0.25 and det is 0.125, so the diagonal
      // becomes 2 and 4: the inverse carries the size. The last two numbers stay 0.
      inv[0] = m11 / det;
      inv[1] = -m01 / det;
      inv[2] = -m10 / det;
      inv[3] = m00 / det;
    }
    const D3DCOLOR faded = owner ? owner->FadeColor(r.colour) : r.colour;
    text += "{x:";
    AppendNumber(text, corner.x);
    text += ",y:";
    AppendNumber(text, corner.y);
    text += ",cx:";
    AppendNumber(text, cx);
    text += ",cy:";
    AppendNumber(text, cy);
    text += ",tr:[";
    for (int i = 0; i < 6; ++i) {
      if (i) text += ",";
      AppendNumber(text, inv[i]);
    }
    text += "],a:";
    AppendNumber(text, static_cast<double>(faded >> 24) / 255.0);
    text += "},";
  }
  text += " ],";
}
