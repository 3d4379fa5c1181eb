/*
 * Turns slide time into a state and a visibility value, and reads and writes the timelines'
 * records. The random and manual kinds store both results in Update; the dependent kind works them
 * out when asked, either from the timeline it follows or from four times fixed when its own cycle
 * began, and it needs its target looked up first. A record holds the class header, the kind's own
 * settings and the closing base part, so Save and Load must keep the same order. The registry at
 * the end maps class names to the readers that build each kind.
 */
#include "model/timing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "crt/checked.h"
#include "model/render_obj.h"
#include "model/smart_timing.h"

// The index is the kind number. The same strings are written by Save and used as registry keys, so
// changing one would leave documents that hold the old name without a reader.
const char16_t* const kTimelineClassNames[4] = {
    u"VKI_ContinuesTimeLine",
    u"VKI_RandomTimeLine",
    u"VKI_ManualTimeLine",
    u"VKI_DependedTimeLine",
};

namespace {

float Clamp01(float v) {
  if (!(v > 0.0f)) return 0.0f;  // NaN included
  if (v > 1.0f) return 1.0f;
  return v;
}

// Seconds times 100, truncated to an unsigned number of hundredths.
unsigned int ToHundredths(float seconds) { return crt::CheckedFloatToInt<unsigned int>(seconds * 100.0f); }

}  // namespace

void WriteDurationRange(QM_IOF_Virtual& ar, const DurationRange& r) {
  ar.WriteUInt(r.minimum.value);
  ar.WriteUInt(r.maximum.value);
}

void ReadDurationRange(QM_IOF_Virtual& ar, DurationRange& r) {
  ar.ReadUInt(r.minimum.value);
  ar.ReadUInt(r.maximum.value);
}

void ReadFadeTimes(QM_IOF_Virtual& ar, TimeParam& fadeIn, TimeParam& fadeOut) {
  ar.ReadUInt(fadeIn.value);
  ar.ReadUInt(fadeOut.value);
  // Reading into value bypasses the notification that refreshes the view; without these calls the
  // fades would still run with the earlier seconds. A stored 50 becomes 0.5.
  fadeIn.Recompute();
  fadeOut.Recompute();
}

void WriteFadeTimes(QM_IOF_Virtual& ar, const TimeParam& fadeIn, const TimeParam& fadeOut) {
  ar.WriteUInt(fadeIn.value);
  ar.WriteUInt(fadeOut.value);
}

// ---------------------------------------------------------------------------------------------
// VKI_Timing

VKI_Timing::VKI_Timing() = default;
VKI_Timing::~VKI_Timing() = default;

bool VKI_Timing::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"VKI_Timing", 1);
  return true;
}

void VKI_Timing::LoadTimingPart(QM_IOF_Virtual& ar) { ReadClassHeader(ar); }

float VKI_Timing::ClockStep(float t) {
  speed.Advance(t);
  return speed.step;
}

void VKI_Timing::Prepare() {}

// Only the clock moves here. State and value stay as they were set, which is all the continuous
// timeline needs.
float VKI_Timing::Update(float t) {
  ClockStep(t);
  return t;
}

void VKI_Timing::Reset() {
  speed.localTime = 0.0f;
  speed.lastTime = 0.0f;
}

float VKI_Timing::GetValue() { return value; }
float VKI_Timing::GetLength() { return 0.0f; }
int VKI_Timing::GetState() { return state; }
void VKI_Timing::Reserved8(int, int) {}
void VKI_Timing::SetPeriod(int) {}
void VKI_Timing::AttachTo(VKI_SmartTiming*) {}

// ---------------------------------------------------------------------------------------------
// VKI_ContinuesTimeLine

VKI_ContinuesTimeLine::VKI_ContinuesTimeLine() {
  state = kTimelineShown;
  value = 1.0f;
}

bool VKI_ContinuesTimeLine::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kTimelineClassNames[0], 1);
  return VKI_Timing::Save(ar);
}

bool VKI_ContinuesTimeLine::Load(QM_IOF_Virtual& ar, int) {
  LoadTimingPart(ar);
  return true;
}

// ---------------------------------------------------------------------------------------------
// VKI_RandomTimeLine

VKI_RandomTimeLine::VKI_RandomTimeLine() : hidden(100, 100), shown(100, 100), fadeIn(50), fadeOut(50) {
  state = kTimelineHidden;
  value = 1.0f;
}

bool VKI_RandomTimeLine::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kTimelineClassNames[1], 1);
  WriteDurationRange(ar, hidden);
  WriteDurationRange(ar, shown);
  WriteFadeTimes(ar, fadeIn, fadeOut);
  return VKI_Timing::Save(ar);
}

bool VKI_RandomTimeLine::Load(QM_IOF_Virtual& ar, int) {
  ReadDurationRange(ar, hidden);
  ReadDurationRange(ar, shown);
  ReadFadeTimes(ar, fadeIn, fadeOut);
  LoadTimingPart(ar);
  return true;
}

// With the boundary at 0 and the state hidden, the first update with t above 0 starts the fade-in
// at once, with no hidden time before it. The shown duration is drawn here because that first
// cycle reaches the shown state before any hidden state has drawn one.
void VKI_RandomTimeLine::Reset() {
  VKI_Timing::Reset();
  boundary = 0.0f;
  rate = 0.0f;
  state = kTimelineHidden;
  shownDuration = shown.Draw();
}

// Moves on by at most one state per call. Each new boundary is counted from t, not from the old
// boundary, so a late call shifts the rest of the cycle. With a fade-in of 0.5 s begun at t = 2
// the boundary is 2.5; if the next call comes at 2.6 and shownDuration is 1, the shown state ends
// at 3.6.
float VKI_RandomTimeLine::Update(float t) {
  ClockStep(t);
  if (t > boundary) {
    switch (state) {
      case kTimelineHidden:
        state = kTimelineFadingIn;
        value = 0.0f;
        boundary = t + fadeIn.scaled;
        // A fade of zero length, or one too short to change t in single precision, leaves the
        // boundary at t; the test keeps the division from being by zero. The next later call then
        // moves on to the following state.
        if (boundary != t) rate = 1.0f / (boundary - t);
        break;
      case kTimelineFadingIn:
        state = kTimelineShown;
        value = 1.0f;
        rate = 0.0f;
        boundary = t + shownDuration;
        break;
      case kTimelineShown:
        state = kTimelineFadingOut;
        value = 1.0f;
        boundary = t + fadeOut.scaled;
        if (boundary != t) rate = 1.0f / (boundary - t);
        break;
      case kTimelineFadingOut:
      default:
        state = kTimelineHidden;
        value = 0.0f;
        rate = 0.0f;
        boundary = t + hidden.Draw();
        // Drawn as the hidden state begins, so GetLength already covers the coming appearance
        // while the object is still hidden.
        shownDuration = shown.Draw();
        break;
    }
  } else if (state == kTimelineFadingIn) {
    // Both fades follow from the time left, not from a running sum, so uneven calls add up no
    // error. With boundary 2.5 and rate 2, t = 2.125 gives 0.25 when fading in and 0.75 when
    // fading out.
    value = 1.0f - (boundary - t) * rate;
  } else if (state == kTimelineFadingOut) {
    value = (boundary - t) * rate;
  }
  return t;
}

float VKI_RandomTimeLine::GetLength() { return fadeOut.scaled + fadeIn.scaled + shownDuration; }

void VKI_RandomTimeLine::AttachTo(VKI_SmartTiming* owner) {
  if (owner == nullptr) return;
  fadeIn.Set(ToHundredths(owner->defaultFadeIn));
  fadeOut.Set(ToHundredths(owner->defaultFadeOut));
  // The maximum is set first because the minimum is copied from it. Equal ends leave the shown
  // time no spread: a default of 1.0 s gives the range 100 to 100. The hidden range is not
  // touched.
  shown.maximum.Set(ToHundredths(owner->defaultShown));
  shown.maximum.PushHistory();
  shown.minimum.Set(shown.maximum.value);
  shown.minimum.PushHistory();
}

// ---------------------------------------------------------------------------------------------
// Interval set

bool TimelineIntervalSet::IsOrdered(const TimelineInterval& iv) {
  return std::isfinite(iv.start) && std::isfinite(iv.end) && std::isfinite(iv.fadeInEnd) &&
         std::isfinite(iv.fadeOutStart) && !(iv.end < iv.start);
}

bool TimelineIntervalSet::Insert(const TimelineInterval& iv) {
  if (!IsOrdered(iv)) return false;
  // Held intervals are disjoint and sorted, so their ends ascend: the first whose end is not
  // before the new start is the only one that can overlap it from the left or the inside.
  auto it = std::lower_bound(items_.begin(), items_.end(), iv,
                             [](const TimelineInterval& a, const TimelineInterval& b) { return a.end < b.start; });
  // Checking this one neighbour is enough, since the later ones start after it ends. Touching
  // counts as overlapping: with 1 to 2 held, 2 to 3 is refused, while 2.5 to 3 goes in behind it.
  if (it != items_.end() && !(iv.end < it->start)) return false;  // overlaps *it
  items_.insert(it, iv);
  return true;
}

// The binary search relies on the order that Insert keeps. The pointer leads into the vector, so
// it must not be kept across an insertion or a clear.
const TimelineInterval* TimelineIntervalSet::FirstEndingNotBefore(float t) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), t,
                             [](const TimelineInterval& a, float x) { return a.end < x; });
  return it == items_.end() ? nullptr : &*it;
}

void ReadIntervalTable(QM_IOF_Virtual& ar, TimelineIntervalSet& set) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, 16);
  // All four floats are read before Insert decides, so a refused interval does not put the
  // following ones out of step. The set is not emptied first: intervals it already holds stay and
  // can cause new ones to be refused.
  for (std::size_t i = 0; i < n; ++i) {
    TimelineInterval iv;
    ar.ReadFloat(iv.start);
    ar.ReadFloat(iv.end);
    ar.ReadFloat(iv.fadeInEnd);
    ar.ReadFloat(iv.fadeOutStart);
    set.Insert(iv);
  }
}

void WriteIntervalTable(QM_IOF_Virtual& ar, const TimelineIntervalSet& set) {
  ar.WriteInt(static_cast<int>(set.size()));
  for (const TimelineInterval& iv : set) {
    ar.WriteFloat(iv.start);
    ar.WriteFloat(iv.end);
    ar.WriteFloat(iv.fadeInEnd);
    ar.WriteFloat(iv.fadeOutStart);
  }
}

// ---------------------------------------------------------------------------------------------
// VKI_ManualTimeLine

VKI_ManualTimeLine::VKI_ManualTimeLine() : period(1000) {
  state = kTimelineHidden;
  value = 0.0f;
}

bool VKI_ManualTimeLine::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kTimelineClassNames[2], 1);
  ar.WriteUInt(period.value);
  WriteIntervalTable(ar, intervals);
  return VKI_Timing::Save(ar);
}

bool VKI_ManualTimeLine::Load(QM_IOF_Virtual& ar, int) {
  ar.ReadUInt(period.value);
  period.Recompute();
  ReadIntervalTable(ar, intervals);
  LoadTimingPart(ar);
  return true;
}

void VKI_ManualTimeLine::Reset() {
  VKI_Timing::Reset();
  state = kTimelineHidden;
  value = 0.0f;
  currentLength = 0.0f;
  cycleTime = 0.0f;
}

float VKI_ManualTimeLine::Update(float t) {
  const float step = ClockStep(t);
  const float periodSeconds = period.scaled;
  if (!(periodSeconds > 0.0f) || !std::isfinite(periodSeconds)) {
    // A period of zero has no cycle: the object stays hidden.
    cycleTime = 0.0f;
    state = kTimelineHidden;
    value = 0.0f;
    currentLength = 0.0f;
    return t;
  }
  const float advanced = cycleTime + step;
  // The position grows by the clock's scaled steps, not by t, so the speed factor also sets the
  // pace of the cycle. The remainder wraps it even when a step passes the end of the period: with
  // a period of 10 s, 9.9 plus a step of 0.2 lands at about 0.1.
  cycleTime = static_cast<float>(std::fmod(static_cast<double>(advanced), static_cast<double>(periodSeconds)));
  const float c = cycleTime;
  // An interval is taken up only if it starts no more than three seconds after the position. Until
  // its start the state remains hidden, but currentLength already gives its length. At position 4
  // an interval starting at 6.5 is taken up and one starting at 8 is not.
  float ahead = c;
  ahead += 1.0f;
  ahead += 1.0f;
  ahead += 1.0f;
  const TimelineInterval* iv = intervals.FirstEndingNotBefore(c);
  if (iv == nullptr || !(iv->start <= ahead)) {
    state = kTimelineHidden;
    value = 0.0f;
    currentLength = 0.0f;
    return t;
  }
  if (c < iv->start) {
    state = kTimelineHidden;
    value = 0.0f;
  } else if (c < iv->fadeInEnd) {
    state = kTimelineFadingIn;
    // Here start <= c < fadeInEnd, so the divisor is above zero. An interval whose fade-in ends at
    // its start never enters this branch.
    value = Clamp01((c - iv->start) / (iv->fadeInEnd - iv->start));
  } else if (c < iv->fadeOutStart) {
    state = kTimelineShown;
    value = 1.0f;
  } else {
    // The search returned an interval that ends at or after c, so c cannot lie beyond its end.
    // With a fade-out from 6 to 8, position 7 gives 0.5.
    state = kTimelineFadingOut;
    // An interval that ends where its fade-out starts has nothing left to show.
    value = iv->end > iv->fadeOutStart ? Clamp01(1.0f - (c - iv->fadeOutStart) / (iv->end - iv->fadeOutStart)) : 0.0f;
  }
  currentLength = iv->end - iv->start;
  return t;
}

float VKI_ManualTimeLine::GetLength() { return currentLength; }

void VKI_ManualTimeLine::SetPeriod(int hundredths) { period.Set(static_cast<unsigned int>(hundredths)); }

// ---------------------------------------------------------------------------------------------
// VKI_DependedTimeLine

namespace {
// Nesting of followed timelines being asked for their value or state; a chain longer than this
// answers hidden, which no real document reaches.
thread_local int g_followDepth = 0;
constexpr int kMaxFollowDepth = 256;

// Covers one question put to a followed timeline; callers must check ok() before asking. It raises
// the asker's flag and adds one level of depth, and the destructor takes back both only if they
// were taken. A scope refused because the flag was already up must leave it up, since the outer
// call is still answering.
class FollowScope {
 public:
  explicit FollowScope(bool& answering) : answering_(answering) {
    ok_ = !answering_ && g_followDepth < kMaxFollowDepth;
    if (ok_) {
      answering_ = true;
      ++g_followDepth;
    }
  }
  ~FollowScope() {
    if (ok_) {
      answering_ = false;
      --g_followDepth;
    }
  }
  bool ok() const { return ok_; }

 private:
  bool& answering_;
  bool ok_ = false;
};
}  // namespace

// Members are destroyed in reverse order of declaration, so the watcher, declared after target,
// goes before the parameter whose address it was given.
VKI_DependedTimeLine::VKI_DependedTimeLine()
    : target(GUID_NULL),
      mode(0),
      delay(0, 0),
      shown(100, 100),
      fadeIn(50),
      fadeOut(50),
      targetWatcher(&VKI_DependedTimeLine::FindFollowed, this, &target) {
  state = kTimelineHidden;
  value = 0.0f;
}

VKI_DependedTimeLine::~VKI_DependedTimeLine() = default;

bool VKI_DependedTimeLine::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kTimelineClassNames[3], 2);
  SaveGuid(ar, target.value);
  ar.WriteInt(mode.value);
  WriteDurationRange(ar, delay);
  WriteDurationRange(ar, shown);
  WriteFadeTimes(ar, fadeIn, fadeOut);
  return VKI_Timing::Save(ar);
}

bool VKI_DependedTimeLine::Load(QM_IOF_Virtual& ar, int version) {
  LoadGuid(ar, &target.value);
  // A version 1 record has only the GUID before the closing part. The rest then keeps its
  // constructor values, including mode 0, which mirrors the target.
  if (version >= 2) {
    ar.ReadInt(mode.value);
    ReadDurationRange(ar, delay);
    ReadDurationRange(ar, shown);
    ReadFadeTimes(ar, fadeIn, fadeOut);
  }
  LoadTimingPart(ar);
  return true;
}

void VKI_DependedTimeLine::FindFollowed() {
  // Cleared first, so a failed lookup leaves no pointer to an earlier target; the timeline then
  // answers hidden with value 0. The pointer leads into the found object's data and is not owned
  // here.
  followed = nullptr;
  RenderObjRegistry* reg = RenderObjRegistry::Get();
  if (reg == nullptr) return;
  VKI_RenderObj* obj = reg->Find(target.value);
  if (obj != nullptr && obj->data != nullptr) followed = &obj->data->timing;
}

void VKI_DependedTimeLine::Prepare() {
  FindFollowed();
  running = 0;
  // Counting the target as hidden before the first update lets one that is already in view start a
  // cycle in mode 1.
  previousState = kTimelineHidden;
}

float VKI_DependedTimeLine::Update(float t) {
  // Mirroring needs no work here, as it is done when the value or state is asked for. The own
  // cycle is measured in slide time and does not advance the speed clock.
  if (mode.value != 1 || followed == nullptr) return t;
  VKI_Timing* other = followed->Current();
  lastTime = t;
  // A finished cycle is closed before the check below, so a new one can start in the same call.
  if (running && t > t4) running = 0;
  int otherState = kTimelineHidden;
  if (other != nullptr) {
    FollowScope scope(answering_);
    if (scope.ok()) otherState = other->GetState();
  }
  // Only the change from hidden to any other state starts a cycle. A target that stays in view
  // does not start a second one, and an appearance during a running cycle starts none, because
  // previousState moves on regardless.
  if (!running && otherState != kTimelineHidden && previousState == kTimelineHidden) {
    running = 1;
    // The whole cycle is fixed at its start, with the durations drawn once. At t = 5 with no
    // delay, fades of 0.5 s and 1 s shown, the four times are 5, 5.5, 6.5 and 7.
    t1 = t + delay.Draw();
    t2 = t1 + fadeIn.scaled;
    t3 = t2 + shown.Draw();
    t4 = t3 + fadeOut.scaled;
  }
  previousState = otherState;
  return t;
}

float VKI_DependedTimeLine::GetValue() {
  if (followed == nullptr) return 0.0f;
  if (mode.value == 0) {
    VKI_Timing* other = followed->Current();
    // The flag stays up while the other timeline answers, so a circle that leads back here is
    // refused instead of recursing without end.
    FollowScope scope(answering_);
    if (other == nullptr || !scope.ok()) return 0.0f;
    return other->GetValue();
  }
  // Testing from the latest time down with strict comparisons keeps both divisors above zero; a
  // fade of zero length is simply passed over. With t3 = 6.5 and t4 = 7, a last time of 6.75 gives
  // 0.5.
  const float l = lastTime;
  if (l > t4) return 0.0f;
  if (l > t3) return 1.0f - (l - t3) / (t4 - t3);
  if (l > t2) return 1.0f;
  if (l > t1) return (l - t1) / (t2 - t1);
  return 0.0f;
}

int VKI_DependedTimeLine::GetState() {
  if (followed == nullptr) return kTimelineHidden;
  if (mode.value == 0) {
    VKI_Timing* other = followed->Current();
    FollowScope scope(answering_);
    if (other == nullptr || !scope.ok()) return kTimelineHidden;
    return other->GetState();
  }
  // Uses the same limits as GetValue, so state and value agree; a change to one ladder belongs in
  // the other.
  const float l = lastTime;
  if (l > t4) return kTimelineHidden;
  if (l > t3) return kTimelineFadingOut;
  if (l > t2) return kTimelineShown;
  if (l > t1) return kTimelineFadingIn;
  return kTimelineHidden;
}

// ---------------------------------------------------------------------------------------------
// Timeline registry

namespace {

template <class X>
class TimelineReaderT final : public TimelineReader {
 public:
  VKI_Timing* Create(QM_IOF_Virtual& ar, int version) const override {
    // Held by the unique_ptr while the record is read, so an exception from Load frees the
    // half-read timeline. On success ownership passes to the caller.
    std::unique_ptr<X> t(new X());
    t->Load(ar, version);
    return t.release();
  }
  VKI_Timing* CreateDefault() const override {
    X* t = new X();
    // The random timeline draws its first shown duration at reset; the other kinds are
    // constructed in their reset state.
    if constexpr (std::is_same_v<X, VKI_RandomTimeLine>) t->Reset();
    return t;
  }
};

const TimelineReaderT<VKI_ContinuesTimeLine> g_continuousReader;
const TimelineReaderT<VKI_RandomTimeLine> g_randomReader;
const TimelineReaderT<VKI_ManualTimeLine> g_manualReader;
const TimelineReaderT<VKI_DependedTimeLine> g_dependedReader;

// Assigning through the index replaces an existing entry, so filling the map again leaves one
// reader for each name.
void FillTimelineRegistry(TimelineRegistryMap& map) {
  map[kTimelineClassNames[0]] = &g_continuousReader;
  map[kTimelineClassNames[1]] = &g_randomReader;
  map[kTimelineClassNames[2]] = &g_manualReader;
  map[kTimelineClassNames[3]] = &g_dependedReader;
}

}  // namespace

TimelineRegistryMap& TimelineReaderRegistry() {
  // Filled when first asked for, so that no reader depends on the order of start-up.
  static TimelineRegistryMap map = [] {
    TimelineRegistryMap m;
    FillTimelineRegistry(m);
    return m;
  }();
  return map;
}

void RegisterTimelineReaders() { FillTimelineRegistry(TimelineReaderRegistry()); }

VKI_Timing* CreateTimelineFromArchive(QM_IOF_Virtual& ar) {
  RecordScope scope(ar);
  const ClassHeader header = ReadClassHeader(ar);
  const TimelineRegistryMap& map = TimelineReaderRegistry();
  auto it = map.find(header.name);
  // The class header has been consumed by now, so a caller that gets null cannot read the record
  // another way from here; VKI_SmartTiming::Load turns it into a document error.
  if (it == map.end()) return nullptr;
  return it->second->Create(ar, header.version);
}

VKI_Timing* CreateTimelineByName(const vki_string& className) {
  const TimelineRegistryMap& map = TimelineReaderRegistry();
  auto it = map.find(className);
  return it == map.end() ? nullptr : it->second->CreateDefault();
}
