// Timelines: what turns the time since a slide started into a state (shown, hidden, fading in,
// fading out) and a visibility value from 0 to 1.
//
// Four kinds exist: the continuous timeline (always shown), the random one (fade in, shown,
// fade out, hidden, with drawn durations), the manual one (a repeating period with a table of
// intervals) and the dependent one (follows another live object found by GUID). Timelines are
// shared between the copies of a scene object through QM_SafePtr, so they are never copied.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "model/archive.h"
#include "model/class_registry.h"
#include "model/media_controls.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"
#include "model/value_types.h"
#include "win32/objbase.h"

class VKI_SmartTiming;

// States of every timeline.
enum TimelineState : int {
  kTimelineShown = 0,
  kTimelineHidden = 1,
  kTimelineFadingIn = 2,
  kTimelineFadingOut = 3,
};

class VKI_Timing : public QM_IOF_Item {
 public:
  VKI_Timing();
  VKI_Timing(const VKI_Timing&) = delete;
  VKI_Timing& operator=(const VKI_Timing&) = delete;
  ~VKI_Timing() override;

  // Writes the trailing "VKI_Timing" part that closes every timeline record.
  bool Save(QM_IOF_Virtual& ar) override;

  // Called once after all live objects of a slide exist.
  virtual void Prepare();
  // Advances the timeline to slide time t (seconds); returns t.
  virtual float Update(float t);
  virtual void Reset();
  virtual float GetValue();
  virtual float GetLength();
  virtual int GetState();
  virtual void Reserved8(int, int);
  // Sets the period of a periodic timeline, in hundredths of a second.
  virtual void SetPeriod(int hundredths);
  // Called when a timing selector creates this timeline for its kind.
  virtual void AttachTo(VKI_SmartTiming* owner);

  // Reads the trailing "VKI_Timing" class header (name and version, both ignored).
  static void LoadTimingPart(QM_IOF_Virtual& ar);

  int state = kTimelineShown;
  float value = 1.0f;
  // Speed factor and the timeline's own clock.
  MediaSpeedParam speed;

 protected:
  // The own clock's advance; returns the scaled step.
  float ClockStep(float t);
};

// Kind 0: always shown, value 1.
class VKI_ContinuesTimeLine : public VKI_Timing {
 public:
  VKI_ContinuesTimeLine();
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
};

// Kind 1: fade in, shown, fade out, hidden, and again, with drawn shown and hidden durations.
class VKI_RandomTimeLine : public VKI_Timing {
 public:
  VKI_RandomTimeLine();
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  float Update(float t) override;
  void Reset() override;
  float GetLength() override;
  void AttachTo(VKI_SmartTiming* owner) override;

  DurationRange hidden;
  DurationRange shown;
  TimeParam fadeIn;
  TimeParam fadeOut;
  // Slide time at which the current state ends.
  float boundary = 0.0f;
  // 1 / duration of the current fade.
  float rate = 0.0f;
  // Seconds of the next shown state.
  float shownDuration = 0.0f;
};

// One interval of a manual timeline, in seconds within the period. Expected
// start <= fadeInEnd <= fadeOutStart <= end.
struct TimelineInterval {
  float start = 0.0f;
  float end = 0.0f;
  float fadeInEnd = 0.0f;
  float fadeOutStart = 0.0f;

  friend bool operator==(const TimelineInterval&, const TimelineInterval&) = default;
};

// The intervals of a manual timeline: a precedes b when a.end < b.start, so overlapping intervals
// count as equal and the set never holds two that overlap. Kept sorted.
class TimelineIntervalSet {
 public:
  // Inserts the interval unless it overlaps one already held; returns whether it went in.
  // An interval that is not finite or whose end lies before its start is refused, since it
  // has no place in the order.
  bool Insert(const TimelineInterval& iv);
  // The first interval whose end is not before t, or null.
  const TimelineInterval* FirstEndingNotBefore(float t) const;

  static bool IsOrdered(const TimelineInterval& iv);

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  const TimelineInterval& operator[](std::size_t i) const { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  friend bool operator==(const TimelineIntervalSet&, const TimelineIntervalSet&) = default;

 private:
  std::vector<TimelineInterval> items_;
};

// A duration range as two uint32 hundredths, minimum first; read values are stored without
// notification.
void ReadDurationRange(QM_IOF_Virtual& ar, DurationRange& r);
void WriteDurationRange(QM_IOF_Virtual& ar, const DurationRange& r);
// The fade-in and fade-out times of a timeline as two uint32 hundredths, fade-in first;
// read values are recomputed.
void ReadFadeTimes(QM_IOF_Virtual& ar, TimeParam& fadeIn, TimeParam& fadeOut);
void WriteFadeTimes(QM_IOF_Virtual& ar, const TimeParam& fadeIn, const TimeParam& fadeOut);

// The interval table: int32 count, then count x {start, end, fadeInEnd, fadeOutStart}.
// Reading inserts every interval; an overlapping one and one that cannot be ordered are dropped.
void ReadIntervalTable(QM_IOF_Virtual& ar, TimelineIntervalSet& set);
void WriteIntervalTable(QM_IOF_Virtual& ar, const TimelineIntervalSet& set);

// Kind 2: a repeating period with a table of intervals in which the object is shown.
class VKI_ManualTimeLine : public VKI_Timing {
 public:
  VKI_ManualTimeLine();
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  float Update(float t) override;
  void Reset() override;
  float GetLength() override;
  void SetPeriod(int hundredths) override;

  TimeParam period;
  TimelineIntervalSet intervals;
  // end - start of the interval found by the last update, else 0.
  float currentLength = 0.0f;
  // Position within the period.
  float cycleTime = 0.0f;
};

// Kind 3: follows another live object found by GUID: mode 0 mirrors it, mode 1 runs an own cycle
// each time the other comes into view.
class VKI_DependedTimeLine : public VKI_Timing {
 public:
  VKI_DependedTimeLine();
  ~VKI_DependedTimeLine() override;
  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  void Prepare() override;
  float Update(float t) override;
  float GetValue() override;
  int GetState() override;

  // Looks the target up in the live-object registry.
  void FindFollowed();

  MediaParamT<GUID> target;
  MediaParamT<int> mode;
  DurationRange delay;
  DurationRange shown;
  TimeParam fadeIn;
  TimeParam fadeOut;
  BYTE running = 0;
  float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f, t4 = 0.0f;
  float lastTime = 0.0f;
  VKI_SmartTiming* followed = nullptr;
  int previousState = kTimelineHidden;
  SmartCalbackCtrl<VKI_DependedTimeLine> targetWatcher;

 private:
  // Guards against timelines that follow each other in a circle (or themselves): asked again
  // while it is answering, a timeline answers hidden with value 0.
  bool answering_ = false;
};

// Class names of the four kinds, indexed by kind.
extern const char16_t* const kTimelineClassNames[4];

// A reader of one timeline class: Create makes a timeline of the class and reads its record
// (the class header has been read); CreateDefault makes one with default settings and reads
// nothing.
using TimelineReader = IOF_Virtual_ReaderII<VKI_Timing>;

// The registry of timeline classes by exact class name, created on first use.
using TimelineRegistryMap = std::map<vki_string, const TimelineReader*>;
TimelineRegistryMap& TimelineReaderRegistry();

// Enters the four timeline readers into the timeline registry (start-up; running it again
// changes nothing).
void RegisterTimelineReaders();
