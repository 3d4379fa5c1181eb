// Fish, birds, ghosts, fog and lightning drawn headless by the picture layer over a dark grey
// picture: a fish and a bird where they were placed, a ghost dimmed by its timeline, a fog puff
// at half opacity, and a lightning flash the timeline does not dim.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/sprites/fish_ghost_birds.h"
#include "effects/sprites/fog_lightning.h"
#include "model/timing.h"
#include "tests/sprites/sprite_fixture.h"
#include "tests/sprites/sprite_pixel_fixture.h"

namespace {

class WanderingPixels : public sprites_test::SpritePixelTest {
 protected:
  d3dtest::Image DrawEffect(QM_ParticleSystemCtrl& doc) { return Draw(Live(doc)); }
  // One sprite of size 16 at (20, 30), still.
  static void PlaceOne(QM_BaseSpriteProp& doc) {
    doc.x0 = doc.x1 = 20.0f / 64.0f;
    doc.y0 = doc.y1 = 30.0f / 64.0f;
    doc.spriteSize.value = 16;
    doc.minScale = doc.maxScale = 1.0f;
  }
};

TEST_F(WanderingPixels, FishAndBirdsSwimWhereTheyArePlaced) {
  QM_FishConstructor fish;
  QM_BirdConstructor bird;
  for (QM_FishConstructor* doc : {static_cast<QM_FishConstructor*>(&fish), static_cast<QM_FishConstructor*>(&bird)}) {
    SCOPED_TRACE(doc == &fish ? "fish" : "bird");
    PlaceOne(*doc);
    doc->maxSpeedX = doc->maxSpeedY = 0.0f;
    doc->colour.value = 0x000000FF;  // red
    const d3dtest::Image img = DrawEffect(*doc);
    // Its centre and a point near its corner lit; beyond its right edge and below it not.
    struct Point {
      UINT x, y;
      int red;
    };
    for (const Point& p : {Point{20, 30, 255}, Point{26, 36, 255}, Point{32, 30, 0x40}, Point{20, 42, 0x40}}) {
      EXPECT_NEAR(R(img.At(p.x, p.y)), p.red, 3) << p.x << "," << p.y;
      EXPECT_NEAR(G(img.At(p.x, p.y)), p.red == 255 ? 0 : 0x40, 3);
    }
  }
}

TEST_F(WanderingPixels, AGhostIsDimmedByItsTimeline) {
  QM_GhostConstructor full;
  QM_GhostConstructor half;
  int lit[2] = {0, 0};
  for (QM_GhostConstructor* doc : {&full, &half}) {
    PlaceOne(*doc);
    doc->maxSpeedX = doc->maxSpeedY = 0.0f;
    doc->colour.value = 0x000000FF;
    doc->transparency.Set(0);
    auto* t = new VKI_Timing;
    t->value = doc == &full ? 1.0f : 0.5f;
    doc->timing.SetTimeline(t);
    lit[doc == &half] = static_cast<int>(R(DrawEffect(*doc).At(20, 30)));
  }
  EXPECT_NEAR(lit[0], 255, 3);
  EXPECT_LT(lit[1], 0x40 + (255 - 0x40) * 3 / 4);
  EXPECT_GT(lit[1], 0x40 + 8);
}

TEST_F(WanderingPixels, AFogPuffIsHalfOpaque) {
  QM_FogConstructor doc;
  PlaceOne(doc);
  doc.maxSpeedX = doc.maxSpeedY = 0.0f;
  doc.colour.value = 0x00FF0000;  // blue; transparency 50 by default
  const d3dtest::Image img = DrawEffect(doc);
  EXPECT_NEAR(B(img.At(20, 30)), 0x40 + (255 - 0x40) * 127 / 255, 4);
  EXPECT_NEAR(B(img.At(32, 30)), 0x40, 3);
}

TEST_F(WanderingPixels, ALightningFlashIsNotDimmedByTheTimeline) {
  // One white flash larger than the screen, added to it; the timeline at half.
  QM_LightingConstructor doc;
  doc.spriteSize.value = 200;
  doc.minScale = doc.maxScale = 1.0f;
  doc.colour.value = 0x00FFFFFF;
  auto* t = new VKI_Timing;
  t->value = 0.5f;
  doc.timing.SetTimeline(t);
  const d3dtest::Image img = DrawEffect(doc);
  EXPECT_NEAR(R(img.At(32, 32)), 255, 3);
  EXPECT_NEAR(G(img.At(32, 32)), 255, 3);
}

}  // namespace
