/*
 * Keeps a scene object's current timeline in step with its kind value, and stores timing records.
 * A kind change goes through Notify, which takes the timeline from the per-kind table or makes one
 * by class name. Loading bypasses that path and installs the timeline class named in the archive.
 * The second record type only holds settings, read and written in one fixed order.
 */
#include "model/smart_timing.h"

// ---------------------------------------------------------------------------------------------
// VKI_SmartTiming

VKI_SmartTiming::VKI_SmartTiming() : MediaParamT<int>(0), clockMode(0) { Notify(nullptr); }

VKI_SmartTiming::VKI_SmartTiming(const VKI_SmartTiming& other)
    : QM_IOF_Item(other),
      MediaParamT<int>(other),
      clockMode(other.clockMode),
      current(other.current),
      perKind{other.perKind[0], other.perKind[1], other.perKind[2], other.perKind[3]},
      flags(other.flags),
      defaultFadeIn(other.defaultFadeIn),
      defaultShown(other.defaultShown),
      defaultFadeOut(other.defaultFadeOut),
      lastTime(other.lastTime),
      localTime(other.localTime) {}

VKI_SmartTiming::~VKI_SmartTiming() = default;

VKI_Timing* VKI_SmartTiming::CreateDefaultTimeline(int kind) {
  if (kind < 0 || kind > 3) return nullptr;
  return CreateTimelineByName(kTimelineClassNames[kind]);
}

VKI_Timing* VKI_SmartTiming::PerKind(int kind) const {
  if (kind < 0 || kind > 3) return nullptr;
  return perKind[kind].Get();
}

void VKI_SmartTiming::Notify(MediaControl* source) {
  const int kind = value;
  // The kind table holds kinds 0 to 3; any other kind keeps the current timeline.
  if (kind >= 0 && kind <= 3) {
    if (perKind[kind].Get() != nullptr) {
      current = perKind[kind];
    } else {
      // AttachTo runs only for a timeline made here, so the owner's default times are handed over
      // once. Switching back to a kind later finds its timeline in the table with its settings as
      // they were left.
      VKI_Timing* t = CreateDefaultTimeline(kind);
      current = QM_SafePtr<VKI_Timing>(t);
      perKind[kind] = current;
      t->AttachTo(this);
    }
  }
  // Comes last so that the attached controls, when told of the new kind, already find its timeline
  // in current.
  MediaParamT<int>::Notify(source);
}

void VKI_SmartTiming::SetTimeline(VKI_Timing* timeline) {
  current = QM_SafePtr<VKI_Timing>(timeline);
  if (value >= 0 && value <= 3) perKind[value] = current;
}

bool VKI_SmartTiming::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"VKI_SmartTiming", 1);
  ar.WriteInt(value);
  ar.WriteInt(clockMode.value);
  ar.WriteInt(flags);
  if (VKI_Timing* t = current.Get()) return t->Save(ar);
  return false;
}

bool VKI_SmartTiming::Load(QM_IOF_Virtual& ar) {
  // Reading straight into value raises no notification, so no default timeline is made for the
  // kind; the record that follows supplies the current one.
  ar.ReadInt(value);
  ar.ReadInt(clockMode.value);
  ar.ReadInt(flags);
  VKI_Timing* t = CreateTimelineFromArchive(ar);
  if (t == nullptr) throw DocumentError("unknown timeline class");
  current = QM_SafePtr<VKI_Timing>(t);
  // Must follow the load: a random timeline draws its first shown duration at reset, from the
  // range just read.
  t->Reset();
  return true;
}

// ---------------------------------------------------------------------------------------------
// QM_TimeLineControl

QM_TimeLineControl::QM_TimeLineControl()
    : mode(0), clockMode(0), hidden(100, 100), shown(100, 100), fadeIn(50), fadeOut(50), period(1000) {}

bool QM_TimeLineControl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_TimeLineControl", 2);
  ar.WriteInt(mode.value);
  ar.WriteInt(clockMode.value);
  WriteDurationRange(ar, hidden);
  WriteDurationRange(ar, shown);
  WriteFadeTimes(ar, fadeIn, fadeOut);
  WriteIntervalTable(ar, intervals);
  ar.WriteUInt(period.value);
  return true;
}

bool QM_TimeLineControl::Load(QM_IOF_Virtual& ar) {
  const ClassHeader header = ReadClassHeader(ar);
  ar.ReadInt(mode.value);
  ar.ReadInt(clockMode.value);
  ReadDurationRange(ar, hidden);
  ReadDurationRange(ar, shown);
  ReadFadeTimes(ar, fadeIn, fadeOut);
  ReadIntervalTable(ar, intervals);
  // A record below version 2 ends before the period, which then keeps its constructor value of
  // 1000 hundredths, 10 seconds.
  if (header.version >= 2) {
    ar.ReadUInt(period.value);
    period.Recompute();
  }
  return true;
}
