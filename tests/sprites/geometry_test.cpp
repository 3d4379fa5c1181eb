// The sprite geometry on a headless device: quads from the records, flips, sheet frames, the
// sprite list following the count, static geometry, frame textures, and the chunked quads.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "../d3d/d3d_fixture.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "tests/sprites/sprite_fixture.h"

namespace {

using sprites_test::TestSprites;

// Each test runs with the device and the resource manager installed as the current ones, and owns
// at most one live object through live_.
class SpriteGeometryTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
    manager_.Screen().width = 64;
    manager_.Screen().height = 64;
    SetCurrentDocResManager(&manager_);
  }
  void TearDown() override {
    // The live object goes first, while its device and manager are still current. The rest then
    // undoes SetUp in reverse order.
    live_.reset();
    SetCurrentDocResManager(nullptr);
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  // The fixture owns the result: the pointer holds until the next Make or TearDown. The live
  // object outlasts the document object it came from, because the test's locals are gone before
  // TearDown runs.
  QM_SpriteArrayObj* Make(TestSprites& doc) {
    live_.reset(static_cast<QM_SpriteArrayObj*>(doc.CreateObject()));
    return live_.get();
  }
  // Returns a copy, so quads read earlier keep their values when a later build rewrites the
  // buffer. The mesh must already have a vertex buffer, which a count of zero does not give it.
  std::vector<PCTQuad> Quads(PCTSpriteArray& mesh) {
    std::vector<PCTQuad> out(mesh.vertexCount / 4);
    void* p = nullptr;
    EXPECT_EQ(mesh.vertexBuffer->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(out.data(), p, out.size() * sizeof(PCTQuad));
    mesh.vertexBuffer->Unlock();
    return out;
  }

  QM_DocResManager manager_;
  std::unique_ptr<QM_SpriteArrayObj> live_;
};

// Corners come in the order of the vertices: bottom left, top left, bottom right, top right, with
// y growing downwards.
void ExpectUV(const PCTQuad& q, const float uv[4][2]) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(q.v[k].u, uv[k][0]) << k;
    EXPECT_FLOAT_EQ(q.v[k].v, uv[k][1]) << k;
  }
}

TEST_F(SpriteGeometryTest, QuadCornersColoursAndFlips) {
  TestSprites doc;
  // Red sits in the low byte here but in bits 16 to 23 of a vertex colour, so 0x000000FF is
  // expected as 0xFFFF0000 with full alpha.
  doc.colour.value = 0x000000FF;  // red
  QM_SpriteArrayObj* live = Make(doc);
  ASSERT_EQ(live->sprites.size(), 1u);
  SpriteRecord& s = *live->sprites[0];
  s.centre = D3DXVECTOR3(50, 50, 0);
  s.halfWidth = 10;
  s.halfHeight = 5;
  live->BuildQuads(live->controller);
  std::vector<PCTQuad> q = Quads(*live);
  // Centre plus or minus the half sizes: x is 50 - 10 = 40 or 50 + 10 = 60, y is 50 + 5 = 55 or 50
  // - 5 = 45.
  const float xy[4][2] = {{40, 55}, {40, 45}, {60, 55}, {60, 45}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(q[0].v[k].x, xy[k][0]) << k;
    EXPECT_FLOAT_EQ(q[0].v[k].y, xy[k][1]) << k;
    EXPECT_EQ(q[0].v[k].colour, 0xFFFF0000u) << k;
  }
  const float plain[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  ExpectUV(q[0], plain);
  live->controller->flipVertical.value = 1;
  live->controller->flipHorizontal.value = 1;
  live->BuildQuads(live->controller);
  // Both flips turn (u, v) into (1 - u, 1 - v), so the first corner goes from (0, 1) to (1, 0).
  // The positions are not part of this check.
  const float flipped[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  ExpectUV(Quads(*live)[0], flipped);
  // The colour fades with the timeline.
  live->controller->timing.Current()->value = 0.5f;
  live->BuildQuads(live->controller);
  // Half of 255 is 127.5, cut to 0x7F. The fade touches the alpha and leaves the red as it was.
  EXPECT_EQ(Quads(*live)[0].v[0].colour, 0x7FFF0000u);
}

TEST_F(SpriteGeometryTest, SheetFramesAdvanceOnTheViewClock) {
  TestSprites doc;
  doc.sheet = 1;
  doc.frameCount = 4;
  doc.frameRate = 2.0f;
  QM_SpriteArrayObj* live = Make(doc);
  QM_ParticleSystemCtrl* c = live->controller;
  struct Step {
    float t;
    unsigned int frame;
  };
  // More than 0.5 s since the last switch advances one frame; after frame 3 comes frame 0.
  const Step steps[] = {{0.4f, 0}, {0.6f, 1}, {1.0f, 1}, {1.2f, 2}, {1.8f, 3}, {2.4f, 0}};
  // The steps share one live object, so their order matters. At 2 frames a second, 0.6 switches,
  // 1.0 is just 0.4 s later and keeps frame 1, and 1.2 switches again.
  for (const Step& st : steps) {
    SCOPED_TRACE(st.t);
    // Writing the clock directly gives BuildQuads an exact time, without the stepping that Update
    // does.
    c->localTime = st.t;
    live->BuildQuads(c);
    EXPECT_EQ(live->sheetFrame, st.frame);
    const std::vector<PCTQuad> q = Quads(*live);
    // A frame is a quarter of the sheet's width: frame 1 runs from u = 0.25 at the left corners to
    // 0.5 at the right ones.
    EXPECT_FLOAT_EQ(q[0].v[0].u, st.frame / 4.0f);
    EXPECT_FLOAT_EQ(q[0].v[2].u, (st.frame + 1) / 4.0f);
  }
  // A clock that went back restarts the switch time.
  c->localTime = 0.1f;
  live->BuildQuads(c);
  // The switch time goes back to 0, not to the new time of 0.1. Left at its old value, it would
  // lie ahead of the clock.
  EXPECT_EQ(live->sheetSwitchTime, 0.0f);
}

TEST_F(SpriteGeometryTest, DocumentFrameCountsCannotBreakTheSheet) {
  struct Case {
    unsigned int frames;
    float rate;
  };
  // No frames counts as one; no rate (or a negative one) never advances.
  const Case cases[] = {{0, 2.0f}, {0, 0.0f}, {3, 0.0f}, {3, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " at " << c.rate);
    TestSprites doc;
    doc.sheet = 1;
    doc.frameCount = c.frames;
    doc.frameRate = c.rate;
    QM_SpriteArrayObj* live = Make(doc);
    // At 2 frames a second both 1.0 and 5.0 are late enough to advance, but a sheet of one frame
    // wraps straight back to frame 0.
    for (float t : {0.0f, 1.0f, 5.0f}) {
      live->controller->localTime = t;
      live->BuildQuads(live->controller);
      const std::vector<PCTQuad> q = Quads(*live);
      EXPECT_EQ(live->sheetFrame, 0u);
      EXPECT_FLOAT_EQ(q[0].v[0].u, 0.0f);
      // The frame's right edge is 1 / frames: the whole sheet for a count taken as one, a third of
      // it for three.
      EXPECT_FLOAT_EQ(q[0].v[2].u, c.frames == 0 ? 1.0f : 1.0f / 3.0f);
    }
  }
}

TEST_F(SpriteGeometryTest, HalfSizesFollowTheAspect) {
  TestSprites doc;
  doc.spriteSize.value = 40;
  struct Case {
    float aspect;
    float w, h;
  };
  // The aspect is height over width. The longer side keeps half the sprite size, 40 / 2 = 20, and
  // the other shrinks: 0.5 gives 20 x 10, 2.0 gives 10 x 20. NaN is treated like 1.
  const Case cases[] = {{0.5f, 20, 10}, {2.0f, 10, 20}, {1.0f, 20, 20}, {NAN, 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    TextureSet* set = manager_.GetTextures(doc.spriteImage);
    ASSERT_NE(set, nullptr);
    // The aspect has to be in place before the record is constructed, since the half sizes are
    // checked straight after construction.
    set->aspect = c.aspect;
    SpriteRecord r(doc);
    EXPECT_FLOAT_EQ(r.halfWidth, c.w);
    EXPECT_FLOAT_EQ(r.halfHeight, c.h);
  }
}

TEST_F(SpriteGeometryTest, NoSpritesForACountOfZero) {
  int inits = 0;
  int updates = 0;
  TestSprites doc;
  doc.inits = &inits;
  doc.updates = &updates;
  doc.spriteCount.value = 0;
  QM_SpriteArrayObj* live = Make(doc);
  live->Update(0.1f);
  EXPECT_EQ(inits, 0);
  EXPECT_EQ(updates, 0);
  EXPECT_TRUE(live->sprites.empty());
  EXPECT_EQ(live->SpriteCount(), 0u);
  // With nothing to draw no vertex buffer is made, so code that reads one must check the count
  // first.
  EXPECT_EQ(live->vertexBuffer, nullptr);
}

TEST_F(SpriteGeometryTest, TheSpriteListFollowsTheCount) {
  int inits = 0;
  TestSprites doc;
  doc.inits = &inits;
  doc.spriteCount.value = 5;
  QM_SpriteArrayObj* live = Make(doc);
  EXPECT_EQ(inits, 5);
  EXPECT_EQ(live->sprites.size(), 5u);
  EXPECT_EQ(live->vertexCount, 20u);
  SpriteRecord* first = live->sprites[0].get();
  // Set takes effect at once: the list and the vertex count shrink without an Update. The
  // surviving records stay at the same address.
  live->controller->spriteCount.Set(3);
  EXPECT_EQ(live->sprites.size(), 3u);
  EXPECT_EQ(live->sprites[0].get(), first);
  EXPECT_EQ(live->vertexCount, 12u);
  EXPECT_EQ(inits, 5);
  live->controller->spriteCount.Set(5);
  EXPECT_EQ(live->sprites.size(), 5u);
  // Growing from 3 back to 5 initialises just the two new sprites, 5 + 2 = 7. The kept ones are
  // not started again.
  EXPECT_EQ(inits, 7);
  EXPECT_EQ(live->SpriteCount(), 5u);
  // A count the document makes huge is held to what one index block addresses.
  live->controller->spriteCount.Set(1000000);
  EXPECT_EQ(live->sprites.size(), kMaxSprites);
  EXPECT_EQ(live->QuadCapacity(), kMaxSprites);
  live->BuildQuads(live->controller);
  EXPECT_EQ(live->SpriteCount(), kMaxSprites);
  // So is one beyond the int range, still drawn in full.
  live->controller->spriteCount.Set(3000000000u);
  // 3000000000 does not fit an int and would turn negative if simply converted, so the getter
  // stops at INT_MAX.
  EXPECT_EQ(live->controller->GetSpriteCount(), INT_MAX);
  EXPECT_EQ(live->SpriteCount(), kMaxSprites);
}

TEST_F(SpriteGeometryTest, UpdateRunsBothClocksAndEverySprite) {
  int updates = 0;
  TestSprites doc;
  doc.updates = &updates;
  doc.spriteCount.value = 3;
  doc.spriteSpeed.Set(200);  // factor 2
  QM_SpriteArrayObj* live = Make(doc);
  live->Update(0.1f);
  live->Update(0.5f);
  EXPECT_EQ(updates, 6);
  // The first step counts in full as 0.1, but the 0.4 s up to the second update count as 0.2. The
  // sprite clock runs at twice that, reaching 0.6.
  EXPECT_NEAR(live->controller->localTime, 0.1f + 0.2f, 1e-6f);
  EXPECT_NEAR(live->controller->spriteSpeed.localTime, (0.1f + 0.2f) * 2.0f, 1e-6f);
  // The sprite clock restarts from a time before its last one.
  live->Update(0.3f);
  EXPECT_EQ(live->controller->spriteSpeed.lastTime, 0.3f);
  EXPECT_NEAR(live->controller->spriteSpeed.step, 0.0f, 1e-6f);
}

TEST_F(SpriteGeometryTest, StaticGeometryBuildsOnceAndOnFrameSwitches) {
  TestSprites doc;
  doc.staticGeometry.value = 1;
  doc.placeX = 20;
  QM_SpriteArrayObj* live = Make(doc);
  // Set before the first update so that the one build sees it: the left edge is 20 - 5 = 15.
  live->sprites[0]->halfWidth = 5;
  live->Update(0.0f);
  EXPECT_FLOAT_EQ(Quads(*live)[0].v[0].x, 15.0f);  // the first update builds
  live->sprites[0]->centre.x = 40;
  live->Update(0.1f);
  EXPECT_FLOAT_EQ(Quads(*live)[0].v[0].x, 15.0f);  // kept
  // Two frames of 0.15 each put time 0.2 in the second one. That switch makes the build pick up
  // the centre moved earlier, 40 - 5 = 35.
  live->textureSet.floats = {0.15f, 0.15f};
  live->Update(0.2f);
  EXPECT_EQ(live->frameIndex, 1u);
  EXPECT_FLOAT_EQ(Quads(*live)[0].v[0].x, 35.0f);  // a new frame rebuilds
  // New buffers for a new count are written at the next update.
  live->controller->spriteCount.Set(2);
  live->sprites[1]->halfWidth = 5;
  live->Update(0.25f);
  // Time 0.25 is still within frame 1, which ends at 0.3, so the rebuild must come from the new
  // buffers and not from a frame switch.
  ASSERT_EQ(live->frameIndex, 1u);
  const std::vector<PCTQuad> q = Quads(*live);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].v[0].x, 35.0f);
  // The added sprite starts at placeX, so its left edge is 20 - 5 = 15, while the first one keeps
  // its moved centre.
  EXPECT_FLOAT_EQ(q[1].v[0].x, 15.0f);
}

TEST_F(SpriteGeometryTest, FrameTexturesGetTheUsedPartOfTheirSurface) {
  TestSprites doc;
  doc.textureMode = 2;
  QM_SpriteArrayObj* live = Make(doc);
  live->textureSet.uScale = 0.5f;
  live->textureSet.vScale = 0.25f;
  live->Update(0.0f);
  // The image fills part of its surface, so the far edges lie at u = 0.5 and v = 0.25 instead of
  // 1.
  const float uv[4][2] = {{0, 0.25f}, {0, 0}, {0.5f, 0.25f}, {0.5f, 0}};
  ExpectUV(Quads(*live)[0], uv);
  live->controller->flipHorizontal.value = 1;
  live->Update(0.1f);
  // The flip mirrors within the used part, u becoming 0.5 - u. Mirroring over the whole surface
  // would sample outside the image.
  const float flipped[4][2] = {{0.5f, 0.25f}, {0.5f, 0}, {0, 0.25f}, {0, 0}};
  ExpectUV(Quads(*live)[0], flipped);
}

TEST_F(SpriteGeometryTest, CoverRectsOfATurnedSprite) {
  TestSprites doc;
  QM_SpriteArrayObj* live = Make(doc);
  SpriteRecord& s = *live->sprites[0];
  s.centre = D3DXVECTOR3(50, 50, 0);
  s.halfWidth = s.halfHeight = 10;
  const float c = std::sqrt(0.5f);
  s.axisA = D3DXVECTOR3(c, c, 0);
  s.axisB = D3DXVECTOR3(-c, c, 0);
  CoverRectList rects;
  EXPECT_FALSE(live->GetCoverRects(rects));
  ASSERT_EQ(rects.size(), 1u);
  // Both axes add up at a corner: 10c + 10c = 20c, about 14.14. The upright rectangle around the
  // turned square thus starts near 35.86 and is about 28.28 wide.
  const float r = 20.0f * c;
  EXPECT_NEAR(rects[0].x, 50 - r, 1e-4);
  EXPECT_NEAR(rects[0].y, 50 - r, 1e-4);
  EXPECT_NEAR(rects[0].width, 2 * r, 1e-4);
  EXPECT_NEAR(rects[0].height, 2 * r, 1e-4);
}

TEST_F(SpriteGeometryTest, RestartClearsMotionAndTheClock) {
  TestSprites doc;
  QM_SpriteArrayObj* live = Make(doc);
  live->Update(0.1f);
  live->sprites[0]->state.timer = 3;
  live->sprites[0]->state.waiting = 2;
  live->Restart();
  EXPECT_EQ(live->controller->localTime, 0.0f);
  EXPECT_EQ(live->sprites[0]->state.timer, 0.0f);
  // Restart clears the timer but keeps the waiting value.
  EXPECT_EQ(live->sprites[0]->state.waiting, 2);
}

TEST_F(SpriteGeometryTest, FrameDumpText) {
  TestSprites doc;
  QM_SpriteArrayObj* live = Make(doc);
  SpriteRecord& s = *live->sprites[0];
  s.centre = D3DXVECTOR3(50, 50, 0);
  s.halfWidth = 10;
  s.halfHeight = 5;
  // The record gives the top left corner, 50 - 10 and 50 - 5, then the full sizes 20 and 10, twice
  // the half sizes.
  const std::string frame = "[ {x:40,y:45,cx:20,cy:10,tr:[20,0,0,10,0,0],a:1}, ],";
  SpriteFrameDump dump;
  QM_ABObj& object = *live;  // reached through the live objects' last operation
  object.DumpFrames(dump, false);
  EXPECT_EQ(dump.text, "[ [0,1,[ " + frame);
  object.DumpFrames(dump, false);  // nothing new to write
  EXPECT_EQ(dump.text, "[ [0,1,[ " + frame);
  object.DumpFrames(dump, true);
  // The last call writes the frame again although nothing changed, and then closes the list.
  EXPECT_EQ(dump.text, "[ [0,1,[ " + frame + frame + " ]3");
}

// The sizes are in quads per chunk, and draws is the expected result of Draw, which leaves out
// empty chunks.
struct ChunkCase {
  unsigned int quads;
  std::vector<unsigned int> sizes;
  int draws;
};

TEST_F(SpriteGeometryTest, QuadChunksTable) {
  // Chunks are filled to 16383 quads and the last takes the remainder: 40000 - 2 x 16383 = 7234.
  const ChunkCase cases[] = {
      {40000, {16383, 16383, 7234}, 3},
      {16383, {16383, 0}, 1},  // an exact multiple: one empty chunk more, not drawn
      {10, {10}, 1},
      {0, {0}, 0},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.quads);
    QuadChunkArray a;
    a.Resize(c.quads);
    EXPECT_EQ(a.quadCount, c.quads);
    ASSERT_EQ(a.chunks.size(), c.sizes.size());
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ(a.chunks[k].triangleCount / 2, c.sizes[k]) << k;
      EXPECT_EQ(a.chunks[k].vertexCount, 4 * c.sizes[k]) << k;
      // An empty chunk has no vertex buffer, so the lock, unlock and draw calls below must also
      // cope with a null one.
      EXPECT_EQ(a.chunks[k].vertexBuffer != nullptr, c.sizes[k] > 0) << k;
    }
    a.LockAll();
    a.UnlockAll();
    EXPECT_EQ(a.Draw(), c.draws);
  }
  QuadChunkArray a;
  a.Resize(40000);
  void* p = nullptr;
  ASSERT_EQ(a.chunks[0].indexBuffer->Lock(0, 0, &p, 0), D3D_OK);
  const auto* idx = static_cast<const WORD*>(p);
  WORD top = 0;
  // Six indices make one quad. The highest vertex of a full chunk is 4 x 16383 - 1 = 65531, which
  // still fits a 16-bit index.
  for (unsigned int i = 0; i < 6 * 16383; ++i) top = std::max(top, idx[i]);
  a.chunks[0].indexBuffer->Unlock();
  EXPECT_EQ(top, 65531);
  // Chunks share the texture of chunk 0.
  std::vector<DWORD> white(4, 0xFFFFFFFFu);
  IDirect3DTexture9* t = MakeTexture(2, 2, white.data());
  a.SetTexture(&t);
  // 20000 quads need a second chunk of 3617, which must still show the texture set before the
  // resize.
  a.Resize(20000);
  EXPECT_EQ(a.chunks[1].texture, t);
  t->Release();
}

}  // namespace
