// A slide's live objects built from its constructors: all exist before any timeline looks for
// the object it follows; null entries give nothing; the constructors are deleted.
#include <gtest/gtest.h>

#include "model/render_obj.h"
#include "model/timing.h"
#include "shell/slide_container.h"
#include "shell/sound_object.h"

namespace {

int g_deleted = 0;

class CountedWav : public QM_WAV_Constructor {
 public:
  ~CountedWav() override { ++g_deleted; }
};

TEST(SlideInstantiate, LiveObjectsTimelinesAndConstructors) {
  RenderObjRegistry::Startup();
  const GUID followedGuid = {0x1234abcd, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  QM_SlideContainer slide;
  auto* follower = new CountedWav;
  follower->timing.Set(3);
  auto* depended = dynamic_cast<VKI_DependedTimeLine*>(follower->timing.Current());
  ASSERT_NE(depended, nullptr);
  depended->target.value = followedGuid;
  auto* followed = new CountedWav;
  followed->guid = followedGuid;
  // The follower comes first: the object it follows is created after it.
  slide.constructors = {follower, nullptr, followed};
  slide.slideConstructors = {new CountedWav, nullptr};
  g_deleted = 0;
  slide.Instantiate();

  EXPECT_EQ(g_deleted, 3);
  EXPECT_TRUE(slide.constructors.empty());
  EXPECT_TRUE(slide.slideConstructors.empty());
  ASSERT_EQ(slide.liveObjects.size(), 2u);
  ASSERT_EQ(slide.slideObjects.size(), 1u);
  auto* liveTimeline = dynamic_cast<VKI_DependedTimeLine*>(slide.liveObjects[0]->data->timing.Current());
  ASSERT_NE(liveTimeline, nullptr);
  EXPECT_EQ(liveTimeline->followed, &slide.liveObjects[1]->data->timing);

  // List 2 is switched with the slide.
  auto& sound = dynamic_cast<QM_Sound&>(*slide.slideObjects[0]);
  slide.EnableSlideObjects(false);
  EXPECT_FALSE(sound.soundEnabled);
  slide.EnableSlideObjects(true);
  EXPECT_TRUE(sound.soundEnabled);
}

}  // namespace
