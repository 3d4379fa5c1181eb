// Timelines over slide time: state and value of each kind through fade-in, display, fade-out
// and hiding, the dependent kind following another object, and the timing selector.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "crt/msrand.h"
#include "scene_test_util.h"

using namespace scene_test;

namespace {

// One expected sample: the slide time fed in, then the state and value the timeline must report
// after that update.
struct Row {
  float t;
  int state;
  float value;
};

// Wraps the raw pointer from the factory so that the test owns it. Tests that need a concrete kind
// call the factory themselves, cast first, and then hand the same pointer to a unique_ptr.
std::unique_ptr<VKI_Timing> ByName(const char16_t* name) {
  return std::unique_ptr<VKI_Timing>(CreateTimelineByName(name));
}

}  // namespace

TEST(SceneTimeline, ContinuousIsAlwaysShownAtFullValue) {
  auto t = ByName(u"VKI_ContinuesTimeLine");
  ASSERT_NE(t, nullptr);
  // The last time goes backwards, from 100 to 2, so the answer cannot depend on slide time moving
  // forward.
  for (float s : {0.0f, 0.3f, 100.0f, 2.0f}) {
    t->Update(s);
    EXPECT_EQ(t->GetState(), kTimelineShown);
    EXPECT_EQ(t->GetValue(), 1.0f);
    EXPECT_EQ(t->GetLength(), 0.0f);
  }
}

TEST(SceneTimeline, RandomDefaultsCycleFadeInShownFadeOutHidden) {
  VKI_SmartTiming timing;
  timing.Set(1);  // random kind, defaults attached from the timing
  VKI_Timing* t = timing.Current();
  ASSERT_NE(dynamic_cast<VKI_RandomTimeLine*>(t), nullptr);
  // Reset fixes the durations for the cycle before the first update. With the timing's defaults
  // they are 0.5 s for either fade and 1 s each for shown and hidden.
  t->Reset();
  // A phase is timed from the update that enters it, not from its ideal boundary. The fade-in
  // starts at 0.01, so 0.26 gives 0.25 / 0.5 = 0.5, and 0.51 is still fading at 1.0. Shown starts
  // at 0.52 and has ended by 1.53, which starts the fade-out at 1.0. At 1.78 the value is down to
  // 0.5. Hidden runs from 2.04 until 3.05 starts the next fade-in at 0.
  const Row rows[] = {
      {0.01f, kTimelineFadingIn, 0.0f}, {0.26f, kTimelineFadingIn, 0.5f}, {0.51f, kTimelineFadingIn, 1.0f},
      {0.52f, kTimelineShown, 1.0f},    {1.0f, kTimelineShown, 1.0f},     {1.53f, kTimelineFadingOut, 1.0f},
      {1.78f, kTimelineFadingOut, 0.5f}, {2.04f, kTimelineHidden, 0.0f},  {3.0f, kTimelineHidden, 0.0f},
      {3.05f, kTimelineFadingIn, 0.0f},  {3.3f, kTimelineFadingIn, 0.5f},
  };
  for (const Row& r : rows) {
    t->Update(r.t);
    EXPECT_EQ(t->GetState(), r.state) << "t=" << r.t;
    EXPECT_NEAR(t->GetValue(), r.value, 1e-4) << "t=" << r.t;
  }
  // 0.5 + 0.5 + 1.0 = 2.0; the hidden second is not counted.
  EXPECT_FLOAT_EQ(t->GetLength(), 2.0f);  // fade-out + fade-in + shown
}

TEST(SceneTimeline, RandomMakesOneTransitionPerUpdate) {
  auto t = ByName(u"VKI_RandomTimeLine");
  // A jump far past every boundary still moves one state at a time.
  t->Update(50.0f);
  EXPECT_EQ(t->GetState(), kTimelineFadingIn);
  t->Update(60.0f);
  EXPECT_EQ(t->GetState(), kTimelineShown);
  t->Update(70.0f);
  EXPECT_EQ(t->GetState(), kTimelineFadingOut);
  t->Update(80.0f);
  EXPECT_EQ(t->GetState(), kTimelineHidden);
}

TEST(SceneTimeline, RandomZeroFadesAndFullRangeDurations) {
  // The concrete pointer is kept for access to the fields, while the unique_ptr below owns the
  // same object through its base.
  auto* r = static_cast<VKI_RandomTimeLine*>(CreateTimelineByName(u"VKI_RandomTimeLine"));
  std::unique_ptr<VKI_Timing> own(r);
  r->fadeIn.Set(0);
  r->fadeOut.Set(0);
  // The widest range spans 2^32 hundredths; drawing from it is well defined.
  r->hidden.minimum.Set(0);
  // In 32 bits maximum - minimum + 1 wraps to 0 here, which cannot be used as a divisor when
  // drawing.
  r->hidden.maximum.Set(0xFFFFFFFFu);
  r->shown.minimum.Set(0);
  r->shown.maximum.Set(0xFFFFFFFFu);
  // A fixed seed makes the drawn durations the same in each run.
  crt::srand(1);
  r->Reset();
  float t = 0.0f;
  // The states depend on the drawn durations, so the loop checks just the range. With both fades
  // at 0 a value worked out as elapsed time over fade time would be 0 / 0, which the finite check
  // would catch.
  for (int i = 0; i < 12; ++i) {
    t += 1.0f;
    r->Update(t);
    EXPECT_TRUE(std::isfinite(r->GetValue()));
    EXPECT_GE(r->GetValue(), 0.0f);
    EXPECT_LE(r->GetValue(), 1.0f);
  }
}

TEST(SceneTimeline, RandomMinimumAboveMaximumGivesMinimum) {
  auto* r = static_cast<VKI_RandomTimeLine*>(CreateTimelineByName(u"VKI_RandomTimeLine"));
  std::unique_ptr<VKI_Timing> own(r);
  r->shown.minimum.Set(300);
  r->shown.maximum.Set(100);
  // The generator is seeded twice with the same number. The first pass records what the next draw
  // should be; if Reset took a number in the second pass, the final rand() would return a later
  // one.
  crt::srand(5);
  const int before = crt::rand();
  crt::srand(5);
  r->Reset();
  // 300 hundredths are 3.0 s: when the bounds are reversed, the minimum wins.
  EXPECT_FLOAT_EQ(r->shownDuration, 3.0f);
  EXPECT_EQ(crt::rand(), before);  // nothing drawn
}

namespace {

// Feeds slide times in steps of 0.05 s (the own clock limits a step to 0.2 s) up to `until`.
class ManualDriver {
 public:
  // The timeline is borrowed, so its owner must outlive the driver.
  explicit ManualDriver(VKI_Timing* t) : t_(t) {}
  // Continues from the step after the last one fed, so successive calls form one unbroken run.
  // Times are multiples of 0.05 rather than a running sum, which avoids drift. The small margin
  // keeps the target itself: 1.9f lies just below 1.9, and without the margin step 38 would be
  // left out.
  void RunTo(float until) {
    while (k_ * 0.05 <= until + 1e-6) {
      t_->Update(static_cast<float>(k_ * 0.05));
      ++k_;
    }
  }

 private:
  VKI_Timing* t_;
  // Index of the next step to feed; starting at 0 makes the first update slide time 0.
  int k_ = 0;
};

}  // namespace

TEST(SceneTimeline, ManualIntervalThroughOnePeriodAndTheNext) {
  auto* m = static_cast<VKI_ManualTimeLine*>(CreateTimelineByName(u"VKI_ManualTimeLine"));
  std::unique_ptr<VKI_Timing> own(m);
  EXPECT_EQ(m->GetState(), kTimelineHidden);
  EXPECT_EQ(m->GetValue(), 0.0f);
  // The fields are start, end, end of fade-in and start of fade-out. Between 2 and 3 the value
  // rises, so 2.5 gives 0.5; between 5 and 6 it falls, so 5.9 gives 0.1. The length is 6 - 2 = 4.
  ASSERT_TRUE(m->intervals.Insert({2.0f, 6.0f, 3.0f, 5.0f}));
  // The length is reported before the interval begins, as at 0.0, but drops to 0 once it is past.
  // At 9.9 the next start is 2.1 s away in the following period, yet the length is still 0, so the
  // search does not run over the period's end. The period is 10 s: 12.5 behaves like 2.5.
  const struct {
    float t;
    int state;
    float value;
    float length;
  } rows[] = {
      {0.0f, kTimelineHidden, 0.0f, 4.0f},    {1.9f, kTimelineHidden, 0.0f, 4.0f},
      {2.5f, kTimelineFadingIn, 0.5f, 4.0f},  {4.0f, kTimelineShown, 1.0f, 4.0f},
      {5.5f, kTimelineFadingOut, 0.5f, 4.0f}, {5.9f, kTimelineFadingOut, 0.1f, 4.0f},
      {6.5f, kTimelineHidden, 0.0f, 0.0f},    {9.9f, kTimelineHidden, 0.0f, 0.0f},
      {10.5f, kTimelineHidden, 0.0f, 4.0f},   {12.5f, kTimelineFadingIn, 0.5f, 4.0f},
  };
  ManualDriver drive(m);
  for (const auto& r : rows) {
    drive.RunTo(r.t);
    EXPECT_EQ(m->GetState(), r.state) << "t=" << r.t;
    // The tolerance is wider than for the random kind because this timeline runs on its own clock,
    // which takes 250 steps to reach 12.5.
    EXPECT_NEAR(m->GetValue(), r.value, 2e-3) << "t=" << r.t;
    EXPECT_FLOAT_EQ(m->GetLength(), r.length) << "t=" << r.t;
  }
}

TEST(SceneTimeline, ManualIntervalMoreThanThreeSecondsAheadIsNotFound) {
  auto* m = static_cast<VKI_ManualTimeLine*>(CreateTimelineByName(u"VKI_ManualTimeLine"));
  std::unique_ptr<VKI_Timing> own(m);
  m->intervals.Insert({5.0f, 7.0f, 6.0f, 6.5f});
  ManualDriver drive(m);
  // At 1.5 the start is 3.5 s ahead, so no interval is found. At 2.5 it is 2.5 s ahead and the
  // length becomes 7 - 5 = 2, although the state stays hidden until 5.
  drive.RunTo(1.5f);
  EXPECT_EQ(m->GetLength(), 0.0f);
  drive.RunTo(2.5f);
  EXPECT_FLOAT_EQ(m->GetLength(), 2.0f);
  EXPECT_EQ(m->GetState(), kTimelineHidden);
}

TEST(SceneTimeline, ManualDegenerateIntervalsAndPeriodStayInRange) {
  auto* m = static_cast<VKI_ManualTimeLine*>(CreateTimelineByName(u"VKI_ManualTimeLine"));
  std::unique_ptr<VKI_Timing> own(m);
  // The fade-out starts where the interval ends: nothing is left to show there.
  m->intervals.Insert({1.0f, 2.0f, 1.0f, 2.0f});
  ManualDriver drive(m);
  drive.RunTo(2.0f);
  EXPECT_TRUE(std::isfinite(m->GetValue()));
  EXPECT_GE(m->GetValue(), 0.0f);
  EXPECT_LE(m->GetValue(), 1.0f);
  // A period of zero has no cycle: hidden, value 0, and no NaN.
  m->SetPeriod(0);
  drive.RunTo(3.0f);
  EXPECT_EQ(m->GetState(), kTimelineHidden);
  EXPECT_EQ(m->GetValue(), 0.0f);
  EXPECT_EQ(m->cycleTime, 0.0f);
}

TEST(SceneTimelineIntervals, OverlapsAndUnorderedIntervalsAreRefused) {
  TimelineIntervalSet set;
  EXPECT_TRUE(set.Insert({4.0f, 5.0f, 4.2f, 4.8f}));
  // Fade-in end and fade-out start may coincide. This earlier interval is inserted second, so the
  // set has to order by start.
  EXPECT_TRUE(set.Insert({1.0f, 2.0f, 1.5f, 1.5f}));
  EXPECT_FALSE(set.Insert({1.5f, 3.0f, 2.0f, 2.5f}));  // overlaps the second
  EXPECT_FALSE(set.Insert({0.0f, 9.0f, 1.0f, 8.0f}));  // covers both
  EXPECT_FALSE(set.Insert({3.0f, 2.5f, 2.8f, 2.9f}));  // ends before it starts
  EXPECT_FALSE(set.Insert({NAN, 3.5f, 3.0f, 3.0f}));
  EXPECT_FALSE(set.Insert({2.5f, INFINITY, 3.0f, 3.0f}));
  // Fits the gap between 2 and 4. That it is accepted shows that the refused intervals left
  // nothing behind in the set.
  EXPECT_TRUE(set.Insert({2.5f, 3.5f, 3.0f, 3.0f}));
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[0].start, 1.0f);
  EXPECT_EQ(set[1].start, 2.5f);
  EXPECT_EQ(set[2].start, 4.0f);
  // The first interval ended at 2.0, before 2.2, so the answer is the one that starts at 2.5, even
  // though it has not begun.
  EXPECT_EQ(set.FirstEndingNotBefore(2.2f)->start, 2.5f);
  EXPECT_EQ(set.FirstEndingNotBefore(5.5f), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The timing selector

TEST(SceneSmartTiming, StartsContinuousAndSwitchingKindsKeepsEachKindsTimeline) {
  VKI_SmartTiming timing;
  EXPECT_EQ(timing.Kind(), 0);
  ASSERT_NE(dynamic_cast<VKI_ContinuesTimeLine*>(timing.Current()), nullptr);
  // A kind has no timeline until it is first selected.
  EXPECT_EQ(timing.PerKind(1), nullptr);

  timing.Set(2);
  auto* manual = dynamic_cast<VKI_ManualTimeLine*>(timing.Current());
  ASSERT_NE(manual, nullptr);
  // Marks this timeline, so that the return to kind 2 can be told from a newly made one with
  // default settings.
  manual->period.Set(400);
  timing.Set(0);
  EXPECT_NE(timing.Current(), manual);
  timing.Set(2);
  EXPECT_EQ(timing.Current(), manual);
  EXPECT_EQ(manual->period.value, 400u);

  timing.Set(3);
  EXPECT_NE(dynamic_cast<VKI_DependedTimeLine*>(timing.Current()), nullptr);
  // A kind outside the table keeps the current timeline.
  VKI_Timing* before = timing.Current();
  timing.Set(9);
  EXPECT_EQ(timing.Current(), before);
  timing.Set(-1);
  EXPECT_EQ(timing.Current(), before);
}

TEST(SceneSmartTiming, RandomTimelineTakesTheTimingsDefaults) {
  VKI_SmartTiming timing;
  timing.Set(1);
  auto* r = dynamic_cast<VKI_RandomTimeLine*>(timing.Current());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fadeIn.value, 50u);
  EXPECT_EQ(r->fadeOut.value, 50u);
  EXPECT_EQ(r->shown.minimum.value, 100u);
  EXPECT_EQ(r->shown.maximum.value, 100u);
  EXPECT_EQ(r->hidden.minimum.value, 100u);

  VKI_SmartTiming other;
  // The defaults are in seconds and are set before the random kind is selected. The timeline holds
  // hundredths, so 0.25 becomes 25. Shown minimum and maximum get the same number, which makes the
  // shown time constant.
  other.defaultFadeIn = 0.25f;
  other.defaultShown = 2.5f;
  other.defaultFadeOut = 1.0f;
  other.Set(1);
  auto* r2 = static_cast<VKI_RandomTimeLine*>(other.Current());
  EXPECT_EQ(r2->fadeIn.value, 25u);
  EXPECT_EQ(r2->fadeOut.value, 100u);
  EXPECT_EQ(r2->shown.minimum.value, 250u);
  EXPECT_EQ(r2->shown.maximum.value, 250u);
}

TEST(SceneSmartTiming, ACopySharesItsTimelines) {
  VKI_SmartTiming timing;
  timing.Set(1);
  timing.clockMode.Set(2);
  timing.flags = 0x20;
  timing.localTime = 3.0f;
  VKI_SmartTiming copy(timing);
  EXPECT_EQ(copy.Kind(), 1);
  EXPECT_EQ(copy.clockMode.value, 2);
  EXPECT_EQ(copy.flags, 0x20);
  EXPECT_EQ(copy.localTime, 3.0f);
  EXPECT_EQ(copy.Current(), timing.Current());
  EXPECT_EQ(copy.PerKind(0), timing.PerKind(0));
  // Plain settings are copied by value but the timelines are shared pointers to the same objects,
  // so an update through the copy moves the original's state too.
  copy.Current()->Update(0.2f);
  EXPECT_EQ(timing.Current()->GetState(), kTimelineFadingIn);
}

// ---------------------------------------------------------------------------------------------
// The dependent timeline

namespace {

struct Pair {
  // `leader` is followed by `follower` through the live-object registry.
  TestConstructor leaderDoc, followerDoc;
  // Declared after the constructors, so the live objects are destroyed before them.
  std::unique_ptr<QM_ABObj> leader, follower;
  // Not owned. CreateObject copies the constructor, and a copied timing shares its timelines, so
  // this is also the timeline that the live follower runs.
  VKI_DependedTimeLine* dep = nullptr;

  // Both objects are created before either is prepared, so that the follower's lookup by GUID can
  // find the leader. Callers pass a newly made timeline and do not delete it; it belongs to the
  // leader's timing.
  Pair(int mode, VKI_Timing* leaderTimeline) {
    leaderDoc.guid = MakeGuid(0xA1);
    followerDoc.guid = MakeGuid(0xB2);
    leaderDoc.timing.SetTimeline(leaderTimeline);
    followerDoc.timing.Set(3);
    dep = static_cast<VKI_DependedTimeLine*>(followerDoc.timing.Current());
    dep->target.Set(leaderDoc.guid);
    dep->mode.Set(mode);
    leader.reset(leaderDoc.CreateObject());
    follower.reset(followerDoc.CreateObject());
    leader->PrepareTiming();
    follower->PrepareTiming();
  }
  // The leader goes first, so the follower sees the leader's state for this frame and not the
  // previous one.
  void Frame(float t) {
    leader->Advance(t);
    follower->Advance(t);
  }
  VKI_Timing* Lead() const { return leader->data->timing.Current(); }
};

}  // namespace

TEST(SceneDependedTimeline, ModeZeroMirrorsTheFollowedObject) {
  Pair p(0, CreateTimelineByName(u"VKI_RandomTimeLine"));
  p.leader->Restart();
  for (int k = 1; k <= 60; ++k) {
    p.Frame(k * 0.05f);
    EXPECT_EQ(p.dep->GetState(), p.Lead()->GetState()) << k;
    // Compared exactly, since the follower passes on the leader's value and does not work out its
    // own.
    EXPECT_EQ(p.dep->GetValue(), p.Lead()->GetValue()) << k;
  }
}

TEST(SceneDependedTimeline, ModeOneRunsItsOwnCycleWhenTheOtherAppears) {
  auto* m = static_cast<VKI_ManualTimeLine*>(CreateTimelineByName(u"VKI_ManualTimeLine"));
  // The start lies between the frames at 1.00 and 1.05, so the leader is first seen to appear at
  // 1.05.
  m->intervals.Insert({1.02f, 4.0f, 1.52f, 3.5f});
  Pair p(1, m);
  // From t1 = 1.05 the follower uses a 0.5 s fade, 1 s shown and a 0.5 s fade. At 2.8 the value is
  // (3.05 - 2.8) / 0.5 = 0.5. It is hidden at 3.1 while the leader is still shown, and the
  // leader's fade-out at 3.6 starts no new cycle.
  const Row rows[] = {
      {0.5f, kTimelineHidden, 0.0f},  {1.05f, kTimelineHidden, 0.0f},  // the leader appears: t1 = 1.05
      {1.3f, kTimelineFadingIn, 0.5f}, {2.0f, kTimelineShown, 1.0f},   // t2 = 1.55, t3 = 2.55
      {2.8f, kTimelineFadingOut, 0.5f}, {3.1f, kTimelineHidden, 0.0f},  // t4 = 3.05
      {3.6f, kTimelineHidden, 0.0f},
  };
  float t = 0.0f;
  for (const Row& r : rows) {
    // Small steps are needed because the leader's own clock limits a step to 0.2 s, and the rows
    // are up to 0.8 s apart. The margin avoids an extra frame almost on top of the row's time.
    while (t + 0.05f < r.t - 1e-4f) {
      t += 0.05f;
      p.Frame(t);
    }
    t = r.t;
    p.Frame(t);
    EXPECT_EQ(p.dep->GetState(), r.state) << "t=" << r.t;
    EXPECT_NEAR(p.dep->GetValue(), r.value, 1e-3) << "t=" << r.t;
  }
  EXPECT_EQ(p.dep->running, 0);
}

TEST(SceneDependedTimeline, MissingTargetIsHidden) {
  TestConstructor doc;
  doc.timing.Set(3);
  auto* dep = static_cast<VKI_DependedTimeLine*>(doc.timing.Current());
  dep->target.Set(MakeGuid(0xDEAD));
  std::unique_ptr<QM_ABObj> obj(doc.CreateObject());
  obj->PrepareTiming();
  obj->Advance(1.0f);
  VKI_Timing* live = obj->data->timing.Current();
  EXPECT_EQ(live->GetState(), kTimelineHidden);
  EXPECT_EQ(live->GetValue(), 0.0f);
}

TEST(SceneDependedTimeline, ChangingTheTargetLooksItUpAgain) {
  // A value of 0.25 while fading out cannot be mistaken for the hidden answer of 0, so reading it
  // back below proves that the leader was found.
  Pair p(0, new FixedTimeline(kTimelineFadingOut, 0.25f));
  EXPECT_EQ(p.dep->followed, &p.leader->data->timing);
  p.dep->target.Set(MakeGuid(0x777));
  EXPECT_EQ(p.dep->followed, nullptr);
  p.dep->target.Set(p.leader->data->guid);
  // No frame runs in between: asking for the value is enough to look up the new target.
  EXPECT_EQ(p.dep->GetValue(), 0.25f);
}

TEST(SceneDependedTimeline, CyclesAndSelfFollowingEndHidden) {
  // A follows B and B follows A, both mirroring.
  TestConstructor a, b, self;
  a.guid = MakeGuid(1);
  b.guid = MakeGuid(2);
  self.guid = MakeGuid(3);
  for (TestConstructor* c : {&a, &b, &self}) c->timing.Set(3);
  // Asking A for its value asks B, which asks A again. The query has to stop by itself and answer
  // hidden, or it would recurse without end.
  static_cast<VKI_DependedTimeLine*>(a.timing.Current())->target.Set(b.guid);
  static_cast<VKI_DependedTimeLine*>(b.timing.Current())->target.Set(a.guid);
  static_cast<VKI_DependedTimeLine*>(self.timing.Current())->target.Set(self.guid);
  std::unique_ptr<QM_ABObj> la(a.CreateObject()), lb(b.CreateObject()), ls(self.CreateObject());
  for (QM_ABObj* o : {la.get(), lb.get(), ls.get()}) o->PrepareTiming();
  for (QM_ABObj* o : {la.get(), lb.get(), ls.get()}) {
    o->data->timing.clockMode.Set(2);
    o->Advance(0.5f);  // clock mode 2 asks the value every frame
    VKI_Timing* t = o->data->timing.Current();
    EXPECT_EQ(t->GetState(), kTimelineHidden);
    EXPECT_EQ(t->GetValue(), 0.0f);
    // With the value at 0, local time does not move either.
    EXPECT_EQ(o->data->timing.localTime, 0.0f);
  }
}

TEST(SceneDependedTimeline, LongChainsOfMirrorsAnswer) {
  // 300 objects, each mirroring the next; the last is always shown.
  constexpr int kCount = 300;
  std::vector<TestConstructor> docs(kCount);
  for (int i = 0; i < kCount; ++i) docs[i].guid = MakeGuid(1000 + i);
  // The last object is skipped and keeps the continuous timeline that a timing starts with, which
  // gives the chain its value of 1.
  for (int i = 0; i + 1 < kCount; ++i) {
    docs[i].timing.Set(3);
    static_cast<VKI_DependedTimeLine*>(docs[i].timing.Current())->target.Set(docs[i + 1].guid);
  }
  std::vector<std::unique_ptr<QM_ABObj>> live;
  for (auto& d : docs) live.emplace_back(d.CreateObject());
  for (auto& o : live) o->PrepareTiming();
  VKI_Timing* first = live[0]->data->timing.Current();
  const float v = first->GetValue();
  // Either answer is accepted across 299 links; what matters is that the query returns. The object
  // ten from the end has 9 links to follow and must get the real value.
  EXPECT_TRUE(v == 0.0f || v == 1.0f);
  VKI_Timing* near = live[kCount - 10]->data->timing.Current();
  EXPECT_EQ(near->GetValue(), 1.0f);
  EXPECT_EQ(near->GetState(), kTimelineShown);
}
