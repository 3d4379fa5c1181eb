// Undo histories: sequences of sets, pushes, undos and redos, the 20-entry limit, and who is
// told of a restore.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "tests/model/param_probe.h"

namespace {

// Runs a sequence of operations on a fresh MediaParamT<int> (value 0) watched by one probe:
//   sN  notifying set to N     dN  direct store of N
//   p   push                   u   undo             r   redo
struct Outcome {
  int value;
  std::size_t historySize;
  // Counts what the probe was told, from sets and from restores alike.
  int notifications;
};

// The probe counts notifications while the parameter runs the operations in order, separated by
// spaces. A direct store tells nobody, so saved falls behind the value until the next set or
// restore, and the check is skipped for it.
Outcome RunOps(const std::string& ops) {
  MediaParamT<int> p(0);
  Probe probe("probe", nullptr);
  probe.Attach(&p);
  std::istringstream in(ops);
  std::string op;
  while (in >> op) {
    switch (op[0]) {
      case 's': p.Set(std::stoi(op.substr(1))); break;
      case 'd': p.value = std::stoi(op.substr(1)); break;
      case 'p': p.PushHistory(); break;
      case 'u': p.Undo(); break;
      case 'r': p.Redo(); break;
      default: ADD_FAILURE() << "unknown op " << op;
    }
    // The undo control follows every notification; after any restore saved is the value.
    if (op[0] != 'd') {
      EXPECT_EQ(p.UndoControl().Saved(), p.value) << "after " << op;
    }
  }
  return {p.value, p.UndoControl().History().Size(), probe.count};
}

// Sets 1..n, pushing after each.
std::string SetAndPush(int n) {
  // For n = 2 this gives "s1 p s2 p ".
  std::string s;
  for (int i = 1; i <= n; ++i) s += "s" + std::to_string(i) + " p ";
  return s;
}

std::string Repeat(const std::string& op, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += op + " ";
  return s;
}

TEST(UndoCtrlT, OperationSequences) {
  struct Case {
    const char* what;
    std::string ops;
    Outcome expected;
  };
  // A restore that leaves the value unchanged notifies nobody: "s5 p u" counts just the set. In
  // the capped case, 21 sets notify 21 times. The first undo restores 21 again, the next 19 go
  // down to 2, and the last five change nothing, so the total is 21 + 19 = 40. The way back adds
  // 19 more, giving 59.
  const Case cases[] = {
      {"undo on a fresh parameter", "u", {0, 0, 0}},
      {"redo on a fresh parameter", "r", {0, 0, 0}},
      {"first undo after a push restores the same value", "s5 p u", {5, 1, 1}},
      {"undo restores the pushed value", "s1 p s2 u", {1, 1, 3}},
      {"undo then redo returns to the value before the undo", "s1 p s2 u r", {2, 1, 4}},
      {"undo, redo, undo", "s1 p s2 u r u", {1, 1, 5}},
      {"push, push, undo, push leaves nothing to redo", "s1 p s2 p s3 u p r", {2, 2, 4}},
      {"redo branch erased by the push", "s1 p s2 p s3 p u u p r r", {2, 2, 4}},
      {"undo with an empty history writes saved back", "d7 u", {0, 0, 1}},
      {"undo at the end of the history writes saved back", "s1 p u d9 u", {1, 1, 2}},
      {"21 pushes keep 20", SetAndPush(21), {21, 20, 21}},
      {"undo through the whole capped history", SetAndPush(21) + Repeat("u", 25), {2, 20, 40}},
      {"and back again", SetAndPush(21) + Repeat("u", 25) + Repeat("r", 25), {21, 20, 59}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    const Outcome got = RunOps(tc.ops);
    EXPECT_EQ(got.value, tc.expected.value);
    EXPECT_EQ(got.historySize, tc.expected.historySize);
    EXPECT_EQ(got.notifications, tc.expected.notifications);
  }
}

TEST(UndoCtrlT, RestoreNotifiesTheOthersWithTheUndoControlAsSource) {
  MediaParamT<vki_string> p(u"one");
  ProbeLog log;
  Probe a("a", &log), b("b", &log);
  a.Attach(&p);
  b.Attach(&p);
  p.PushHistory();
  p.Set(u"two");
  // Drops the entries made by Set, so that the log holds the restore alone.
  log.clear();
  p.Undo();
  EXPECT_EQ(p.value, u"one");
  // The probes are told in the order they were attached, and the source lets them tell a restore
  // from an ordinary set.
  EXPECT_EQ(log, (ProbeLog{{"a", &p.UndoControl()}, {"b", &p.UndoControl()}}));
  log.clear();
  p.Redo();
  EXPECT_EQ(p.value, u"two");
  EXPECT_EQ(log.size(), 2u);
}

TEST(UndoCtrlT, HistoryIsNewestFirstAndCursorMoves) {
  MediaParamT<unsigned int> p(0);
  for (unsigned int v : {10u, 20u, 30u}) {
    p.Set(v);
    p.PushHistory();
  }
  // A reference, so the later checks see the history as the undos move it.
  const auto& h = p.UndoControl().History();
  ASSERT_EQ(h.Size(), 3u);
  EXPECT_EQ(h.At(0), 30u);
  EXPECT_EQ(h.At(2), 10u);
  EXPECT_EQ(h.Cursor(), 0u);
  EXPECT_TRUE(h.CanUndo());
  EXPECT_FALSE(h.CanRedo());
  p.Undo();
  p.Undo();
  // The first undo lands on 30, which was already the value, and the second on 20. The cursor has
  // then passed two entries.
  EXPECT_EQ(p.value, 20u);
  EXPECT_EQ(h.Cursor(), 2u);
  EXPECT_TRUE(h.CanRedo());
}

TEST(UndoCtrlT, DetachedUndoControlWritesNothing) {
  MediaParamT<int> p(1);
  p.PushHistory();
  p.Set(2);
  p.UndoControl().Detach();
  p.Undo();  // no owner: the history moves, the parameter is left alone
  EXPECT_EQ(p.value, 2);
}

// Keeps the pointers for comparison and never follows them.
struct Recorder : UndoRecorder {
  std::vector<std::pair<UndoCtrl*, MediaControl*>> seen;
  void Record(UndoCtrl* c, MediaControl* s) override { seen.emplace_back(c, s); }
};

// Works as a change source that asks to be left out of undo recording.
struct Bypassing : Probe {
  using Probe::Probe;
  bool BypassesUndo() override { return true; }
};

TEST(UndoRecorder, NoneInstalledByDefaultReportsOnlyChangesWithASource) {
  EXPECT_EQ(GetUndoRecorder(), nullptr);
  Recorder rec;
  SetUndoRecorder(&rec);
  MediaParamT<int> p;
  Probe src("src", nullptr);
  Bypassing quiet("quiet", nullptr);
  p.Set(1);  // no source: nothing reported
  p.Set(2, &src);
  p.Set(3, &quiet);
  // The recorder lives on this test's stack, so it must be uninstalled before the test ends or
  // later changes would reach a dead object.
  SetUndoRecorder(nullptr);
  p.Set(4, &src);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].first, &p.UndoControl());
  EXPECT_EQ(rec.seen[0].second, &src);
  // Saved follows each set, whether or not it was reported.
  EXPECT_EQ(p.UndoControl().Saved(), 4);
}

// A path of shared points with its vector history control, as the paths hold it.
struct Pt {
  // Number of points in existence, which shows when the last reference to a point has gone.
  static int alive;
  explicit Pt(int i) : id(i) { ++alive; }
  virtual ~Pt() { --alive; }
  int id;
};
int Pt::alive = 0;

struct FakePath : MediaParam {
  FakePath() {
    undo.SetOwner(this);
    AddControl(&undo);
    // Takes the empty path as the saved state, before any point is added.
    undo.OnParamChanged(nullptr);
  }
  // Must come before the members are destroyed, or the base would still list a control that no
  // longer exists.
  ~FakePath() override { RemoveControl(&undo); }
  // The point is added before the notification, because that is when the undo control copies the
  // list into saved.
  void Append(int id) {
    points.emplace_back(new Pt(id));
    Notify(nullptr);
  }
  std::vector<int> Ids() const {
    std::vector<int> out;
    for (const auto& p : points) out.push_back(p->id);
    return out;
  }
  std::vector<QM_SafePtr<Pt>> points;
  UndoVectorCtrl<QM_SafePtr<Pt>, FakePath> undo;
};

TEST(UndoVectorCtrl, RestoresWhichPointsFormThePath) {
  Pt::alive = 0;
  {
    FakePath path;
    Probe probe("probe", nullptr);
    probe.Attach(&path);
    path.Append(1);
    path.undo.PushHistory();
    path.Append(2);
    EXPECT_EQ(path.undo.Saved().size(), 2u);
    EXPECT_EQ(path.points[0].UseCount(), 3);  // path, saved, history entry
    probe.count = 0;

    path.undo.Undo();
    EXPECT_EQ(path.Ids(), (std::vector<int>{1}));
    EXPECT_EQ(path.undo.Saved().size(), 1u);
    EXPECT_EQ(probe.count, 1);
    // The undone list of two points is kept for redo, and that reference keeps point 2 alive.
    EXPECT_EQ(Pt::alive, 2);  // point 2 lives on in the history

    path.undo.Redo();
    EXPECT_EQ(path.Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(probe.count, 2);

    path.undo.Redo();  // nothing to redo: the others are told all the same
    EXPECT_EQ(probe.count, 3);

    path.undo.Undo();
    path.undo.PushHistory();  // erases the redo branch that held point 2
    EXPECT_EQ(Pt::alive, 1);
    EXPECT_EQ(path.undo.History().Size(), 1u);
  }
  // Checked outside the inner scope, after the path, saved and the history have let go of their
  // references.
  EXPECT_EQ(Pt::alive, 0);
}

TEST(UndoVectorCtrl, CappedAtTwentyEntries) {
  FakePath path;
  for (int i = 0; i < 25; ++i) {
    path.Append(i);
    path.undo.PushHistory();
  }
  EXPECT_EQ(path.undo.History().Size(), 20u);
  EXPECT_EQ(path.undo.History().At(0).size(), 25u);
  // The 25 pushes hold 1 to 25 points. The oldest five are dropped, so the entries run from 25
  // points down to 6.
  EXPECT_EQ(path.undo.History().At(19).size(), 6u);
}

}  // namespace
