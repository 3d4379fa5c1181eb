// Parameters and controls: notification order, the three ways of writing a value, copies,
// lifetimes in either order, callback controls and their owning list, shared pointers.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/media_controls.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "tests/model/param_probe.h"

namespace {

// The names of the probes told, in order.
std::vector<std::string> Names(const ProbeLog& log) {
  std::vector<std::string> out;
  for (const ProbeEvent& e : log) out.push_back(e.who);
  return out;
}

TEST(MediaParamNotify, OwnUndoControlFirstThenAttachmentOrder) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log), b("b", &log);
  a.Attach(&p);
  b.Attach(&p);
  // The parameter brings its own undo control, in slot 0, so two attached probes make three.
  ASSERT_EQ(p.ControlCount(), 3u);
  EXPECT_EQ(p.ControlAt(0), &p.UndoControl());
  // When the others are told, the undo control already follows the new value.
  int savedSeenByA = -1;
  // Reads the undo control from inside the notification, which is the only moment that shows it
  // was told before a.
  a.onChange = [&](MediaControl*) { savedSeenByA = p.UndoControl().Saved(); };
  EXPECT_TRUE(p.Set(7));
  EXPECT_EQ(savedSeenByA, 7);
  EXPECT_EQ(log, (ProbeLog{{"a", nullptr}, {"b", nullptr}}));
}

TEST(MediaParamNotify, SourceIsSkippedAndPassedToTheOthers) {
  struct Case {
    const char* source;  // probe name, or "" for a null source
    std::vector<std::string> told;
  };
  // The source already knows the value it has just set, so it is left out; the others still learn
  // who it was.
  const Case cases[] = {
      {"", {"a", "b", "c"}},
      {"a", {"b", "c"}},
      {"b", {"a", "c"}},
      {"c", {"a", "b"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.source);
    MediaParamTB<unsigned int> p;
    ProbeLog log;
    Probe a("a", &log), b("b", &log), c("c", &log);
    a.Attach(&p);
    b.Attach(&p);
    c.Attach(&p);
    MediaControl* source = nullptr;
    if (std::string(tc.source) == "a") source = &a;
    if (std::string(tc.source) == "b") source = &b;
    if (std::string(tc.source) == "c") source = &c;
    p.Set(5, source);
    EXPECT_EQ(Names(log), tc.told);
    for (const ProbeEvent& e : log) EXPECT_EQ(e.source, source);
  }
}

TEST(MediaParamNotify, EqualValueNotifiesNobody) {
  MediaParamT<vki_string> s(u"abc");
  MediaParamT<float> f(1.5f);
  ProbeLog log;
  Probe ps("s", &log), pf("f", &log);
  ps.Attach(&s);
  pf.Attach(&f);
  EXPECT_FALSE(s.Set(u"abc"));
  EXPECT_FALSE(f.Set(1.5f));
  EXPECT_TRUE(log.empty());
  // The new text starts with the old one, so comparing only the common length would miss the
  // change.
  EXPECT_TRUE(s.Set(u"abcd"));  // lengths take part in the comparison
  EXPECT_EQ(Names(log), (std::vector<std::string>{"s"}));
}

TEST(MediaParamNotify, ControlAttachedTwiceIsToldTwiceAndRemovedOnce) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log);
  a.Attach(&p);
  a.Attach(&p);
  // Attaching does not look for an existing entry, so the list now holds a twice.
  EXPECT_EQ(p.CountOf(&a), 2u);
  p.Set(1);
  EXPECT_EQ(a.count, 2);
  // One call removes both entries, leaving only the undo control.
  p.RemoveControl(&a);
  EXPECT_EQ(p.CountOf(&a), 0u);
  EXPECT_EQ(p.ControlCount(), 1u);
  p.Set(2);
  EXPECT_EQ(a.count, 2);
}

TEST(MediaParamWrite, ThreeWaysOfWritingAValue) {
  MediaParamT<int> p(3), other(9);
  ProbeLog log;
  Probe a("a", &log);
  a.Attach(&p);

  // Direct store: nobody is told, not even the undo control.
  p.value = 4;
  // The undo control still holds 3, because nothing ran when the member was written.
  EXPECT_EQ(p.UndoControl().Saved(), 3);
  EXPECT_TRUE(log.empty());

  // Assignment: the value is copied and only the own undo control follows it.
  p = other;
  EXPECT_EQ(p.value, 9);
  EXPECT_EQ(p.UndoControl().Saved(), 9);
  EXPECT_TRUE(log.empty());
  // The two entries are still p's undo control and a; other's controls are not taken over.
  EXPECT_EQ(p.ControlCount(), 2u);  // the assignment leaves the list alone

  // The notifying set tells everyone.
  p.Set(10);
  EXPECT_EQ(p.UndoControl().Saved(), 10);
  EXPECT_EQ(log.size(), 1u);
}

TEST(MediaParamCopy, CopyCarriesTheValueOnly) {
  MediaParamT<int> p(5);
  Probe a("a", nullptr);
  a.Attach(&p);
  p.Set(6);
  p.PushHistory();
  p.Set(7);
  // Confirms that the original has a history, so that the empty one in the copy means something.
  ASSERT_EQ(p.UndoControl().History().Size(), 1u);

  MediaParamT<int> copy(p);
  EXPECT_EQ(copy.value, 7);
  ASSERT_EQ(copy.ControlCount(), 1u);
  EXPECT_EQ(copy.ControlAt(0), &copy.UndoControl());
  // The copy's undo control must refer to the copy; pointing at the original, it would save and
  // restore the wrong value.
  EXPECT_EQ(copy.UndoControl().Owner(), &copy);
  EXPECT_EQ(copy.UndoControl().Saved(), 7);
  EXPECT_TRUE(copy.UndoControl().History().Empty());
  const int told = a.count;
  copy.Set(8);
  EXPECT_EQ(a.count, told);  // a is not attached to the copy
  EXPECT_EQ(p.value, 7);

  MediaParamTB<int> tb(4);
  Probe b("b", nullptr);
  b.Attach(&tb);
  MediaParamTB<int> tbCopy(tb);
  EXPECT_EQ(tbCopy.value, 4);
  // MediaParamTB has no undo control of its own, so its copy starts with an empty list.
  EXPECT_EQ(tbCopy.ControlCount(), 0u);
}

TEST(MediaParamInit, ScalarsAndVectorsStartAtZeroOthersAtTheirDefaults) {
  MediaParamT<int> i;
  MediaParamT<unsigned int> u;
  MediaParamT<float> f;
  MediaParamT<vki_string> s;
  MediaParamT<GUID> g;
  MediaParamTB<POINT> pt;
  EXPECT_EQ(i.value, 0);
  EXPECT_EQ(u.value, 0u);
  EXPECT_EQ(f.value, 0.0f);
  EXPECT_TRUE(s.value.empty());
  EXPECT_EQ(g.value, GUID_NULL);
  EXPECT_EQ(pt.value.x, 0);
  EXPECT_EQ(pt.value.y, 0);
}

TEST(MediaParamEquality, GuidsComparedByteWiseNaNAlwaysDiffers) {
  const GUID a = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID b = a;
  MediaParamT<GUID> g(a);
  Probe pg("g", nullptr);
  pg.Attach(&g);
  EXPECT_FALSE(g.Set(b));
  // Only the very last byte differs, so the comparison has to cover the whole GUID.
  b.Data4[7] = 12;
  EXPECT_TRUE(g.Set(b));

  MediaParamT<float> f(std::numeric_limits<float>::quiet_NaN());
  Probe pf("f", nullptr);
  pf.Attach(&f);
  // NaN is unequal even to itself, so setting it again counts as a change each time and notifies.
  EXPECT_TRUE(f.Set(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(pf.count, 1);
}

// ---- lifetimes and changes of the list during a notification ----

TEST(MediaParamLifetime, ParameterDestroyedFirstDetachesItsControls) {
  auto p = std::make_unique<MediaParamT<int>>(1);
  auto a = std::make_unique<Probe>("a", nullptr);
  auto bound = std::make_unique<MediaControlT<MediaParamT<int>>>();
  a->Attach(p.get());
  bound->SetParam(p.get());
  // The parameter dies with two controls attached and has to clear the back pointer in both, since
  // each control uses it in its own destructor.
  p.reset();
  EXPECT_EQ(a->Param(), nullptr);
  EXPECT_EQ(bound->GetParam(), nullptr);
  a.reset();  // must not touch the destroyed parameter
  bound.reset();
}

TEST(MediaParamLifetime, ControlDestroyedFirstLeavesItsParameter) {
  MediaParamT<int> p(1);
  {
    Probe a("a", nullptr);
    a.Attach(&p);
    MediaControlT<MediaParamT<int>> bound;
    bound.SetParam(&p);
    // The undo control, the probe and the bound control. Both of the latter take themselves off
    // the list when the scope ends.
    EXPECT_EQ(p.ControlCount(), 3u);
  }
  EXPECT_EQ(p.ControlCount(), 1u);
  p.Set(2);  // only the undo control is left to tell
  EXPECT_EQ(p.UndoControl().Saved(), 2);
}

TEST(MediaParamLifetime, ControlRemovesItselfDuringNotification) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log), b("b", &log), c("c", &log);
  a.Attach(&p);
  b.Attach(&p);
  c.Attach(&p);
  // Shortens the list while it is being walked. c has to be told all the same, although it moves
  // up into the slot that b leaves.
  b.onChange = [&](MediaControl*) { p.RemoveControl(&b); };
  p.Set(1);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(p.CountOf(&b), 0u);
  log.clear();
  p.Set(2);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "c"}));
}

TEST(MediaParamLifetime, ControlDestroysAnotherDuringNotification) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log);
  auto b = std::make_unique<Probe>("b", &log);
  Probe c("c", &log);
  a.Attach(&p);
  b->Attach(&p);
  c.Attach(&p);
  // b is destroyed after a is told and before its own turn, so the walk may not keep a pointer to
  // it.
  a.onChange = [&](MediaControl*) { b.reset(); };
  p.Set(1);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(p.ControlCount(), 3u);  // undo, a, c
}

TEST(MediaParamLifetime, ControlAppendedDuringNotificationIsToldToo) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log), late("late", &log);
  a.Attach(&p);
  a.onChange = [&](MediaControl*) {
    // Without the test, each later change would attach late once more and it would be told
    // repeatedly.
    if (late.Param() == nullptr) late.Attach(&p);
  };
  p.Set(1);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "late"}));
}

TEST(MediaParamLifetime, ControlDestroysTheNotifyingParameter) {
  auto p = std::make_unique<MediaParamT<int>>();
  ProbeLog log;
  Probe a("a", &log), b("b", &log);
  a.Attach(p.get());
  b.Attach(p.get());
  // The parameter is deleted inside its own Set. The walk has to end there without touching its
  // members, so b is not told, and the checks below use only the log and the probes.
  a.onChange = [&](MediaControl*) { p.reset(); };
  p->Set(1);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a"}));
  EXPECT_EQ(a.Param(), nullptr);
  EXPECT_EQ(b.Param(), nullptr);
}

TEST(MediaParamLifetime, NestedSetInsideNotification) {
  MediaParamT<int> p;
  ProbeLog log;
  Probe a("a", &log), b("b", &log);
  a.Attach(&p);
  b.Attach(&p);
  // a clamps the value: the nested set notifies everyone but a again, then the outer walk ends.
  a.onChange = [&](MediaControl*) {
    // Passing a as the source keeps the nested set from calling a again. Set(50) tells a, which
    // sets 10; that tells b, which removes itself, and the outer walk then finds nobody left. So b
    // is told once, with 10 already stored.
    if (p.value > 10) p.Set(10, &a);
  };
  b.onChange = [&](MediaControl*) { p.RemoveControl(&b); };
  p.Set(50);
  EXPECT_EQ(p.value, 10);
  EXPECT_EQ(p.UndoControl().Saved(), 10);
  EXPECT_EQ(Names(log), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.ControlCount(), 2u);  // undo and a
}

TEST(MediaControlT, SetParamMovesAndReactsOnce) {
  struct Counting : MediaControlT<MediaParamT<int>> {
    int calls = 0;
    void OnParamChanged(MediaControl*) override { ++calls; }
  };
  MediaParamT<int> p1, p2;
  Counting c;
  c.SetParam(&p1);
  EXPECT_EQ(c.calls, 1);
  c.SetParam(&p1);  // the same parameter again: a single entry at the end
  // Setting the same parameter detaches and attaches again, so there is still one entry, but the
  // reaction runs a second time.
  EXPECT_EQ(p1.CountOf(&c), 1u);
  EXPECT_EQ(c.calls, 2);
  c.SetParam(&p2);
  EXPECT_EQ(p1.CountOf(&c), 0u);
  EXPECT_EQ(p2.CountOf(&c), 1u);
  EXPECT_EQ(p2.ControlAt(1), &c);
  EXPECT_EQ(c.calls, 3);
}

// ---- callback controls and MediaControlList ----

struct Owner {
  // Counts destructor calls across all instances, so tests that look at it set it to 0 first.
  static int destroyed;
  virtual ~Owner() { ++destroyed; }
  // Takes the new value, while OnAny takes nothing: the two kinds of callback the list can create.
  void OnCount(unsigned int v) { seen.push_back(v); }
  void OnAny() { ++anyCalls; }
  std::vector<unsigned int> seen;
  int anyCalls = 0;
};
int Owner::destroyed = 0;

TEST(MediaControlList, FunLightFiresAtOnceCallbackWaits) {
  Owner owner;
  MediaParamT<unsigned int> count(3);
  MediaParamT<int> other(0);
  {
    MediaControlList<Owner> list;
    list.object = &owner;
    list.ownsObject = false;
    // Calls OnCount at once with the current 3, so the owner starts in step. The plain callback
    // below waits for the first change.
    list.AddFunLightCtrl(&Owner::OnCount, &count);
    list.AddCallbackCtrl(&Owner::OnAny, &other);
    EXPECT_EQ(owner.seen, (std::vector<unsigned int>{3}));
    EXPECT_EQ(owner.anyCalls, 0);
    count.Set(4);
    other.Set(1);
    EXPECT_EQ(owner.seen, (std::vector<unsigned int>{3, 4}));
    EXPECT_EQ(owner.anyCalls, 1);
    EXPECT_EQ(list.Size(), 2u);
    // The parameter's undo control and the list's callback.
    EXPECT_EQ(count.ControlCount(), 2u);
  }
  // The list deleted its controls, which left their parameters.
  EXPECT_EQ(count.ControlCount(), 1u);
  EXPECT_EQ(other.ControlCount(), 1u);
  count.Set(5);
  EXPECT_EQ(owner.seen.size(), 2u);
}

TEST(MediaControlList, DestructorDeletesTheObjectOnlyWhenOwned) {
  struct Case {
    bool setObject;
    bool owns;
    int deleted;
  };
  // Deletion needs both an object and ownership: with no object set, the owning flag alone deletes
  // nothing.
  const Case cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const Case& tc : cases) {
    Owner::destroyed = 0;
    auto* o = new Owner;
    {
      MediaControlList<Owner> list;
      if (tc.setObject) list.object = o;
      list.ownsObject = tc.owns;
    }
    EXPECT_EQ(Owner::destroyed, tc.deleted) << tc.setObject << tc.owns;
    // Frees the object the list left alone. This raises the counter again, which is why each case
    // resets it.
    if (tc.deleted == 0) delete o;
  }
}

TEST(MediaControlList, ParameterDestroyedBeforeTheList) {
  Owner owner;
  MediaControlList<Owner> list;
  list.object = &owner;
  list.ownsObject = false;
  {
    MediaParamT<unsigned int> count(1);
    MediaParamT<int> other(0);
    list.AddFunLightCtrl(&Owner::OnCount, &count);
    // Both parameters end before the list does, so its controls remain but no longer point at a
    // parameter.
    list.AddCallbackCtrl(&Owner::OnAny, &other);
  }
  list.Clear();  // the controls were detached: deleting them touches no parameter
  EXPECT_EQ(list.Size(), 0u);
}

TEST(MediaControlList, CopiedListStartsEmpty) {
  Owner owner;
  MediaParamT<unsigned int> count(1);
  MediaControlList<Owner> list;
  list.object = &owner;
  list.ownsObject = false;
  list.AddFunLightCtrl(&Owner::OnCount, &count);
  MediaControlList<Owner> copy(list);
  EXPECT_EQ(copy.Size(), 0u);
  EXPECT_EQ(copy.object, nullptr);
  // Ownership is back at its default, which does no harm while the object is null: the copy has
  // nothing to delete, and owner lives on the stack.
  EXPECT_TRUE(copy.ownsObject);
}

TEST(SmartCalbackCtrl, MemberControlInEitherDestructionOrder) {
  Owner owner;
  auto p = std::make_unique<MediaParamT<int>>();
  auto c = std::make_unique<SmartCalbackCtrl<Owner>>(&Owner::OnAny, &owner, p.get());
  EXPECT_EQ(owner.anyCalls, 0);
  p->Set(1);
  EXPECT_EQ(owner.anyCalls, 1);
  // First order: the parameter goes before the control, which then reports no parameter. The block
  // below covers the other order, where the control leaves q's list.
  p.reset();
  EXPECT_EQ(c->GetParam(), nullptr);
  c.reset();

  MediaParamT<int> q;
  { SmartCalbackCtrl<Owner> d(&Owner::OnAny, &owner, &q); }
  EXPECT_EQ(q.ControlCount(), 1u);
}

// ---- QM_SafePtr ----

struct Counted {
  // Live instances, raised by the constructor and lowered by the destructor; 0 at the end means
  // that nothing leaked.
  static int alive;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(QM_SafePtr, DefaultHolderIsNullWithCountOne) {
  QM_SafePtr<Counted> p;
  // A default pointer has a holder with a count of 1 around a null object, which is not the same
  // as having no holder at all. Release leads to the second state, where the count reads 0.
  EXPECT_TRUE(p.HasHolder());
  EXPECT_EQ(p.Get(), nullptr);
  EXPECT_EQ(p.UseCount(), 1);
  p.Release();
  EXPECT_FALSE(p.HasHolder());
  QM_SafePtr<Counted> copyOfNull(p);  // a null holder stays null
  EXPECT_FALSE(copyOfNull.HasHolder());
  EXPECT_EQ(copyOfNull.UseCount(), 0);
}

TEST(QM_SafePtr, LastReleaseDeletesTheObject) {
  Counted::alive = 0;
  QM_SafePtr<Counted> a(new Counted);
  QM_SafePtr<Counted> b(a);
  EXPECT_EQ(a.UseCount(), 2);
  EXPECT_TRUE(a.SharesWith(b));
  b.Release();  // releasing a copy first leaves the object alive with count 1
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(a.UseCount(), 1);
  a.Release();
  EXPECT_EQ(Counted::alive, 0);
}

TEST(QM_SafePtr, VectorCopyRaisesEveryCount) {
  Counted::alive = 0;
  {
    QM_SafePtrVector<Counted> v;
    for (int i = 0; i < 3; ++i) v.emplace_back(new Counted);
    // Copying the vector copies the pointers, not the objects, so three objects are now shared by
    // two vectors.
    QM_SafePtrVector<Counted> w = v;
    for (const auto& e : v) EXPECT_EQ(e.UseCount(), 2);
    v.clear();
    // Clearing v lowers each count from 2 to 1, so the objects survive until w is destroyed at the
    // end of the scope.
    EXPECT_EQ(Counted::alive, 3);
    for (const auto& e : w) EXPECT_EQ(e.UseCount(), 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
