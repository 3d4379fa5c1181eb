// Document-side scene objects and their live objects: GUIDs and the shared registry, the
// object clock, restart, and the forwarding of the live object to its constructor.
#include <gtest/gtest.h>

#include <memory>

#include "scene_test_util.h"

using namespace scene_test;

namespace {

// The lookup goes straight through Get(), which returns null after RenderObjRegistry::Shutdown(),
// so this helper may be called only while the registry exists. A null result means that no object
// is entered under g.
VKI_RenderObj* Registered(const GUID& g) { return RenderObjRegistry::Get()->Find(g); }

}  // namespace

TEST(SceneObject, DefaultsOfTheConstructor) {
  TestConstructor c;
  EXPECT_EQ(c.depth.value, 100u);
  EXPECT_EQ(c.depth.UndoControl().History().Size(), 1u);
  EXPECT_TRUE(c.name.empty());
  EXPECT_EQ(c.tag, 0);
  EXPECT_EQ(c.guid, GUID_NULL);
  EXPECT_EQ(c.keepGuid, 1);
  EXPECT_EQ(c.GetObjectKind(), 3);
  EXPECT_TRUE(c.IsNotBrush());
  EXPECT_FALSE(c.OnMouseMove(1, 2));
  // The fields start with values that differ from the ones expected below, so finding 0 in value1
  // and 1.0 in scale proves that the call wrote them.
  PreviewImageInfo info{nullptr, 7, 8, 3.0f};
  EXPECT_EQ(c.GetPreviewImage(info, true), &info);
  EXPECT_EQ(info.value1, 0u);
  EXPECT_EQ(info.scale, 1.0f);
}

TEST(SceneObject, CopyKeepsSettingsAndSharesTimelines) {
  TestConstructor c;
  c.guid = MakeGuid(42);
  c.keepGuid = 0;
  c.name = u"sparkles";
  c.tag = 6;
  c.depth.Set(50);
  c.timing.Set(2);
  TestConstructor copy(c);
  EXPECT_EQ(copy.guid, c.guid);
  EXPECT_EQ(copy.keepGuid, 0);
  EXPECT_EQ(copy.name, u"sparkles");
  EXPECT_EQ(copy.tag, 6);
  EXPECT_EQ(copy.depth.value, 50u);
  // This compares pointers: both timings refer to one timeline object, so a deep copy of it would
  // fail here even with equal settings.
  EXPECT_EQ(copy.timing.Current(), c.timing.Current());
}

// The rows fit 100 / depth - 1: a depth of 50 gives 2 - 1 = 1, and 200 gives 0.5 - 1 = -0.5. Depth
// 0 yields 99, the same as depth 1, so there is no division by zero. The largest depth comes
// within the tolerance of -1.
TEST(SceneObject, ParallaxFactorOfTheDepth) {
  const struct {
    unsigned depth;
    float factor;
  } rows[] = {{100, 0.0f}, {50, 1.0f}, {200, -0.5f}, {0, 99.0f}, {1, 99.0f}, {0xFFFFFFFFu, -1.0f}};
  for (const auto& r : rows) {
    TestConstructor c;
    c.depth.Set(r.depth);
    EXPECT_NEAR(c.ParallaxFactor(), r.factor, 1e-6) << r.depth;
  }
}

TEST(SceneObject, CoverRectIsTheScreen) {
  TestConstructor c;
  CoverRectList rects;
  SetScreenSizeQuery(nullptr);
  // With no screen size query set, the call still succeeds and adds a rectangle of zeros. The list
  // isn't cleared between calls, so the live object's rectangle below lands behind it at index 1.
  EXPECT_TRUE(c.GetCoverRects(rects));
  SetScreenSizeQuery([](float* w, float* h) {
    *w = 800.0f;
    *h = 600.0f;
    return true;
  });
  std::unique_ptr<QM_ABObj> live(c.CreateObject());
  EXPECT_TRUE(live->GetCoverRects(rects));
  // The query outlives this test's locals, so it is removed before the ASSERT, which would leave
  // the test early on failure and let later tests see an 800 x 600 screen.
  SetScreenSizeQuery(nullptr);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (CoverRect{0, 0, 0, 0}));
  EXPECT_EQ(rects[1], (CoverRect{0, 0, 800, 600}));
  EXPECT_EQ(live->GetObjectKind(), 3);
  EXPECT_EQ(live->QueryConstructor(), 0);
}

TEST(SceneRegistry, LiveObjectsGetAGuidAndRegister) {
  // A new GUID is expected when the document's one is null or keepGuid is 0; only the last row, a
  // real GUID with keepGuid 1, passes it on unchanged.
  const struct {
    GUID guid;
    BYTE keep;
    bool fresh;
  } rows[] = {{GUID_NULL, 1, true}, {MakeGuid(7), 0, true}, {MakeGuid(8), 1, false}};
  for (const auto& r : rows) {
    TestConstructor doc;
    doc.guid = r.guid;
    doc.keepGuid = r.keep;
    std::unique_ptr<QM_ABObj> live(doc.CreateObject());
    // This is a copy because live->data can't be reached after the reset below, while the GUID is
    // still needed to show that the entry is gone.
    const GUID g = live->data->guid;
    EXPECT_EQ(g != r.guid, r.fresh);
    EXPECT_NE(g, GUID_NULL);
    EXPECT_EQ(doc.guid, r.guid);  // the document's constructor keeps its GUID
    EXPECT_EQ(Registered(g), live.get());
    EXPECT_EQ(live->data, live->Constructor());
    EXPECT_EQ(live->enabled, 1);
    live.reset();
    EXPECT_EQ(Registered(g), nullptr);
  }
}

TEST(SceneRegistry, TwoUnitsCopiesOfOneProjectShareTheRegistry) {
  // Each render unit loads its own copy of the project: the same GUID twice.
  TestConstructor unit1, unit2;
  unit1.guid = unit2.guid = MakeGuid(99);
  // keepGuid has its default of 1, so both live objects keep GUID 99 and compete for a single
  // entry. Removal therefore has to check that the entry maps to the object being destroyed;
  // matching the GUID alone would drop the newer object's entry.
  std::unique_ptr<QM_ABObj> a(unit1.CreateObject());
  std::unique_ptr<QM_ABObj> b(unit2.CreateObject());
  EXPECT_EQ(Registered(MakeGuid(99)), b.get());  // the last built wins
  a.reset();  // the older one goes: the newer keeps its entry
  EXPECT_EQ(Registered(MakeGuid(99)), b.get());
  b.reset();
  EXPECT_EQ(Registered(MakeGuid(99)), nullptr);

  // Destroyed the other way round, the entry goes with the one it maps to.
  std::unique_ptr<QM_ABObj> c(unit1.CreateObject());
  std::unique_ptr<QM_ABObj> d(unit2.CreateObject());
  d.reset();
  // c is still alive here, but building d overwrote its entry, and the end of d doesn't bring it
  // back.
  EXPECT_EQ(Registered(MakeGuid(99)), nullptr);
  c.reset();
  EXPECT_EQ(Registered(MakeGuid(99)), nullptr);
}

TEST(SceneRegistry, LiveObjectWithoutConstructorLeavesTheRegistry) {
  TestConstructor doc;
  doc.guid = MakeGuid(123);
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  {
    // The inner scope destroys the orphan before the check, so both its construction and its
    // destruction have to cope with null data and leave other entries alone.
    TestObj orphan(nullptr);
    EXPECT_EQ(orphan.data, nullptr);
  }
  EXPECT_EQ(Registered(MakeGuid(123)), live.get());
}

// Only clock mode 2 without flag 0x20 scales each step by the timeline's value: with 0.5, the
// steps 0.4 and 0.6 add 0.2 + 0.3 = 0.5. Otherwise local time follows the full 1.0. The row with
// ~0x20 sets all the other bits to show that none of them turns the scaling off.
TEST(SceneObjectClock, AdvanceByClockModeFlagsAndTimelineValue) {
  const struct {
    int clockMode;
    int flags;
    float value;
    float local;
  } rows[] = {
      {0, 0, 0.5f, 1.0f},    {1, 0, 0.5f, 1.0f}, {2, 0, 0.0f, 0.0f},
      {2, 0, 0.5f, 0.5f},    {2, 0x20, 0.0f, 1.0f}, {2, 0x20 | 1, 0.25f, 1.0f},
      {2, ~0x20, 0.25f, 0.25f},
  };
  for (const auto& r : rows) {
    TestConstructor doc;
    doc.timing.clockMode.Set(r.clockMode);
    doc.timing.flags = r.flags;
    // The raw pointer is kept only to read the update count later. That count is visible here
    // because the live object's timing shares this timeline with the document's.
    auto* fixed = new FixedTimeline(kTimelineFadingIn, r.value);
    doc.timing.SetTimeline(fixed);
    std::unique_ptr<QM_ABObj> live(doc.CreateObject());
    auto* obj = static_cast<TestObj*>(live.get());
    obj->Advance(0.4f);
    obj->Advance(1.0f);
    EXPECT_FLOAT_EQ(obj->data->timing.localTime, r.local) << r.clockMode << " " << r.flags;
    EXPECT_FLOAT_EQ(obj->lastLocalTime, r.local);
    EXPECT_FLOAT_EQ(obj->data->timing.lastTime, 1.0f);
    EXPECT_EQ(fixed->updates, 2);
    EXPECT_EQ(obj->updates, 2);
  }
}

TEST(SceneObjectClock, LargeStepsAreNotLimitedAndASlideRestartStepsBack) {
  TestConstructor doc;
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  live->Restart();
  live->Advance(5.0f);  // no upper limit on the step
  EXPECT_FLOAT_EQ(live->data->timing.localTime, 5.0f);
  // The slide is shown again: its time starts over, and the first step is negative.
  live->Restart();
  live->Advance(0.5f);
  // The step is 0.5 - 5.0 = -4.5, which takes local time from 5.0 back to 0.5; a clock that
  // ignored negative steps would stay at 5.0.
  EXPECT_FLOAT_EQ(live->data->timing.localTime, 0.5f);
  EXPECT_EQ(static_cast<TestConstructor*>(live->Constructor())->resets, 2);
}

TEST(SceneObjectClock, RestartResetsTheCurrentTimeline) {
  TestConstructor doc;
  doc.timing.Set(2);
  auto* m = static_cast<VKI_ManualTimeLine*>(doc.timing.Current());
  m->intervals.Insert({0.0f, 5.0f, 0.5f, 4.5f});
  std::unique_ptr<QM_ABObj> live(doc.CreateObject());
  // Ten steps end at 1.0 s, inside the fully shown stretch from 0.5 to 4.5. The timeline m belongs
  // to the document's timing, yet it moves with the live object because they share it.
  for (int k = 1; k <= 10; ++k) live->Advance(k * 0.1f);
  EXPECT_EQ(m->GetState(), kTimelineShown);
  live->Restart();
  EXPECT_EQ(m->GetState(), kTimelineHidden);
  EXPECT_EQ(m->cycleTime, 0.0f);
  EXPECT_EQ(m->speed.lastTime, 0.0f);
}

TEST(SceneRegistry, ObjectsOutlivingTheRegistryAtExit) {
  TestConstructor doc;
  doc.guid = MakeGuid(555);
  auto* live = doc.CreateObject();
  RenderObjRegistry::Shutdown();  // exit: the registry goes first
  EXPECT_EQ(RenderObjRegistry::Get(), nullptr);
  delete live;  // leaves nothing to unregister
  // Without a registry an object can still be built and keeps its GUID. It is destroyed before
  // Startup, so its destructor runs without a registry too.
  std::unique_ptr<QM_ABObj> late(doc.CreateObject());
  EXPECT_EQ(late->data->guid, MakeGuid(555));
  late.reset();
  // The registry is restored for the tests that run later in the same process, since Registered()
  // would otherwise go through a null pointer. It has to come back empty, with no trace of the
  // earlier objects.
  RenderObjRegistry::Startup();
  ASSERT_NE(RenderObjRegistry::Get(), nullptr);
  EXPECT_EQ(RenderObjRegistry::Get()->size(), 0u);
}
