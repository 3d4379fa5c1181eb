// The timing of a scene object: the selector of its timeline kind (the object itself is the kind
// parameter), the current timeline, the clock mode, and the clock of the live object.
#pragma once

#include "model/archive.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "model/timing.h"

class VKI_SmartTiming : public QM_IOF_Item, public MediaParamT<int> {
 public:
  // Kind 0 with the continuous timeline current.
  VKI_SmartTiming();
  // Copies the settings and the clock; the timelines are shared with the source.
  VKI_SmartTiming(const VKI_SmartTiming& other);
  VKI_SmartTiming& operator=(const VKI_SmartTiming&) = delete;
  ~VKI_SmartTiming() override;

  // Writes the whole part, class header included.
  bool Save(QM_IOF_Virtual& ar) override;
  // Reads the part after its class header, which the caller has read. A timeline class that is
  // not registered is a document error: the record has no length, so nothing after it can be
  // read in step.
  bool Load(QM_IOF_Virtual& ar);

  // Called when the kind value changes: the kind's timeline becomes current (made on first use),
  // then the attached controls are told.
  void Notify(MediaControl* source) override;

  // current := the timeline (the timing takes ownership); perKind[kind] := current.
  void SetTimeline(VKI_Timing* timeline);

  // A new default timeline of a kind (0 to 3) through the timeline registry; null for other
  // kinds.
  static VKI_Timing* CreateDefaultTimeline(int kind);

  int Kind() const { return value; }
  VKI_Timing* Current() const { return current.Get(); }
  // The current timeline's value; 1 (shown in full) without a timeline.
  float CurrentValue() const {
    VKI_Timing* timeline = current.Get();
    return timeline != nullptr ? timeline->GetValue() : 1.0f;
  }
  VKI_Timing* PerKind(int kind) const;

  MediaParamT<int> clockMode;
  QM_SafePtr<VKI_Timing> current;
  QM_SafePtr<VKI_Timing> perKind[4];
  // Bit 5 (0x20): the live object's clock ignores the timeline's value.
  int flags = 0;
  float defaultFadeIn = 0.5f;
  float defaultShown = 1.0f;
  float defaultFadeOut = 0.5f;
  // The live object's clock: slide time of the last advance, and the accumulated local time.
  float lastTime = 0.0f;
  float localTime = 0.0f;
};

inline constexpr int kTimingIgnoresValue = 0x20;

// The timing record of documents written before timelines existed; read only to be converted.
class QM_TimeLineControl : public QM_IOF_Item {
 public:
  QM_TimeLineControl();

  bool Save(QM_IOF_Virtual& ar) override;
  // Reads the part including its class header.
  bool Load(QM_IOF_Virtual& ar);

  MediaParamT<int> mode;
  MediaParamT<int> clockMode;
  DurationRange hidden;
  DurationRange shown;
  TimeParam fadeIn;
  TimeParam fadeOut;
  TimelineIntervalSet intervals;
  TimeParam period;
};

// Reads a timeline class header and the timeline; null when the class is not registered.
VKI_Timing* CreateTimelineFromArchive(QM_IOF_Virtual& ar);
// A new timeline of the named class with default settings; null when the class is not registered.
VKI_Timing* CreateTimelineByName(const vki_string& className);
