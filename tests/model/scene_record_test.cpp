// The saved forms of scene objects and timelines: the byte layout, every class and version
// read back, the conversion of the old timing record, and damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "model/guid_text.h"
#include "scene_test_util.h"

using namespace scene_test;

namespace {

// Each call has its own writer, so calls can be nested to build part of a record separately and
// then embed or alter its bytes.
std::vector<BYTE> Write(const std::function<void(QM_IOF_W&)>& f) {
  QM_IOF_W w;
  f(w);
  return w.Bytes();
}

// Writes the timing part of a timing.
std::vector<BYTE> SaveTiming(VKI_SmartTiming& t) {
  return Write([&](QM_IOF_W& w) { t.Save(w); });
}

// Reads a timing part (its header first) into a fresh timing.
std::unique_ptr<VKI_SmartTiming> LoadTiming(const std::vector<BYTE>& bytes) {
  BytesReader r(bytes);
  // The header is consumed here because Load starts with the fields behind it. The check for zero
  // remaining bytes then catches a Load that stops early, which comparing field values alone could
  // miss.
  const ClassHeader h = ReadClassHeader(r.ar());
  EXPECT_EQ(h.name, u"VKI_SmartTiming");
  auto t = std::make_unique<VKI_SmartTiming>();
  t->Load(r.ar());
  EXPECT_EQ(r.Remaining(), 0u);
  return t;
}

// This is the base class part, a name and a version with no fields. It closes the timeline records
// written by hand below, after the fields of the derived class.
void WriteTimingPart(QM_IOF_W& w) {
  w.WriteWString(u"VKI_Timing");
  w.WriteInt(1);
}

// The constructor part of a given version, written field by field.
std::vector<BYTE> ConstructorPart(int version, const std::function<void(QM_IOF_W&)>& tail) {
  // Depth is present only from version 3 on, and 60 is used because it differs from the default of
  // 100, which tells a value that was read from one left alone. The tail writes whatever the
  // version holds after that.
  return Write([&](QM_IOF_W& w) {
    w.WriteWString(u"QM_ABObj_Constructor");
    w.WriteInt(version);
    w.WriteWString(u"rain");
    if (version > 2) w.WriteUInt(60);
    tail(w);
  });
}

std::unique_ptr<TestConstructor> LoadConstructor(const std::vector<BYTE>& bytes, std::size_t size = SIZE_MAX) {
  BytesReader r(bytes, size);
  const ClassHeader h = ReadClassHeader(r.ar());
  auto c = std::make_unique<TestConstructor>();
  // Unlike a timing, the constructor's Load takes the version from the header, because the version
  // decides which fields follow.
  c->Load(r.ar(), h.version);
  EXPECT_EQ(r.Remaining(), 0u);
  return c;
}

}  // namespace

TEST(SceneRecord, TimingBytesFollowTheGrammar) {
  VKI_SmartTiming t;
  t.clockMode.Set(2);
  t.flags = 0x20;
  const auto expected = Write([](QM_IOF_W& w) {
    w.WriteWString(u"VKI_SmartTiming");
    w.WriteInt(1);
    // The three integers are the timeline kind, the clock mode and the flags, in that order. The
    // kind is 0 here because a fresh timing runs the continuous timeline, whose own record comes
    // next.
    w.WriteInt(0);
    w.WriteInt(2);
    w.WriteInt(0x20);
    w.WriteWString(u"VKI_ContinuesTimeLine");
    w.WriteInt(1);
    WriteTimingPart(w);
  });
  EXPECT_EQ(SaveTiming(t), expected);
}

TEST(SceneRecord, EveryTimelineClassRoundTrips) {
  const GUID target = MakeGuid(0xC0FFEE);
  // The position in this array is the timeline kind that the setup selects, and the loop below
  // relies on that when it compares Kind() with its index.
  const std::function<void(VKI_SmartTiming&)> setups[] = {
      [](VKI_SmartTiming& t) { t.Set(0); },
      [](VKI_SmartTiming& t) {
        t.Set(1);
        auto* r = static_cast<VKI_RandomTimeLine*>(t.Current());
        r->hidden.minimum.Set(10);
        r->hidden.maximum.Set(20);
        r->shown.minimum.Set(30);
        r->shown.maximum.Set(40);
        r->fadeIn.Set(5);
        r->fadeOut.Set(6);
      },
      [](VKI_SmartTiming& t) {
        t.Set(2);
        auto* m = static_cast<VKI_ManualTimeLine*>(t.Current());
        m->period.Set(2500);
        m->intervals.Insert({1.0f, 2.0f, 1.25f, 1.75f});
        m->intervals.Insert({3.0f, 8.5f, 4.0f, 8.0f});
      },
      [target](VKI_SmartTiming& t) {
        t.Set(3);
        auto* d = static_cast<VKI_DependedTimeLine*>(t.Current());
        d->target.Set(target);
        d->mode.Set(1);
        d->delay.minimum.Set(1);
        d->delay.maximum.Set(2);
        d->shown.minimum.Set(3);
        d->shown.maximum.Set(4);
        d->fadeIn.Set(7);
        d->fadeOut.Set(8);
      },
  };
  for (int kind = 0; kind < 4; ++kind) {
    VKI_SmartTiming t;
    setups[kind](t);
    // Clock mode and flags get values other than their defaults, so a load that skipped them would
    // be noticed.
    t.clockMode.Set(1);
    t.flags = 3;
    const auto bytes = SaveTiming(t);
    auto back = LoadTiming(bytes);
    EXPECT_EQ(back->Kind(), kind);
    EXPECT_EQ(back->clockMode.value, 1);
    EXPECT_EQ(back->flags, 3);
    // Saving the loaded timing again compares every saved field at once, including those that
    // aren't checked one by one.
    EXPECT_EQ(SaveTiming(*back), bytes) << kind;
    // The loaded timeline is current; the kind's slot keeps what construction made.
    EXPECT_NE(back->Current(), back->PerKind(kind));
    // Construction fills only the slot of kind 0. Loading installs the timeline as the current one
    // without entering it in a slot, so the slots of kinds 1 to 3 stay null.
    EXPECT_EQ(back->PerKind(kind) != nullptr, kind == 0);
  }
  // Field values of two of the classes, read back.
  VKI_SmartTiming t;
  setups[1](t);
  auto r = LoadTiming(SaveTiming(t));
  auto* random = dynamic_cast<VKI_RandomTimeLine*>(r->Current());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->hidden.maximum.value, 20u);
  // Times are stored in hundredths of a second, so 5 reads as 0.05 s.
  EXPECT_FLOAT_EQ(random->fadeIn.Seconds(), 0.05f);
  EXPECT_EQ(random->GetState(), kTimelineHidden);  // reset after reading
  VKI_SmartTiming t3;
  setups[3](t3);
  auto d = LoadTiming(SaveTiming(t3));
  auto* dep = dynamic_cast<VKI_DependedTimeLine*>(d->Current());
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->target.value, target);
  EXPECT_EQ(dep->mode.value, 1);
  EXPECT_FLOAT_EQ(dep->fadeOut.Seconds(), 0.08f);
}

TEST(SceneRecord, DependedVersionOneHoldsTheTargetOnly) {
  const GUID target = MakeGuid(5);
  const auto bytes = Write([&](QM_IOF_W& w) {
    w.WriteWString(u"VKI_SmartTiming");
    w.WriteInt(1);
    w.WriteInt(3);
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteWString(u"VKI_DependedTimeLine");
    // Version 1 goes from the target straight to the closing base part. A reader that expected the
    // later fields here would take the bytes of that part for them.
    w.WriteInt(1);
    SaveGuid(w, target);
    WriteTimingPart(w);
  });
  auto t = LoadTiming(bytes);
  auto* dep = dynamic_cast<VKI_DependedTimeLine*>(t->Current());
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->target.value, target);
  // Fields that the old version lacks keep the values given by construction: mode 0 and a minimum
  // shown time of 100, which is one second.
  EXPECT_EQ(dep->mode.value, 0);
  EXPECT_EQ(dep->shown.minimum.value, 100u);
}

TEST(SceneRecord, UnknownTimelineClassFailsTheLoad) {
  // The names are an unknown class, a real timeline in the wrong case, and a class that exists but
  // isn't a timeline. The rest of the record is well formed, so only the name can make the load
  // fail.
  for (const char16_t* name : {u"VKI_NoSuchTimeLine", u"vki_manualtimeline", u"QM_ABObj_Constructor"}) {
    const auto bytes = Write([&](QM_IOF_W& w) {
      w.WriteWString(u"VKI_SmartTiming");
      w.WriteInt(1);
      w.WriteInt(0);
      w.WriteInt(0);
      w.WriteInt(0);
      w.WriteWString(name);
      w.WriteInt(1);
      WriteTimingPart(w);
    });
    BytesReader r(bytes);
    ReadClassHeader(r.ar());
    VKI_SmartTiming t;
    EXPECT_THROW(t.Load(r.ar()), DocumentError);
    EXPECT_NE(t.Current(), nullptr);  // still a usable timeline
  }
}

TEST(SceneRecord, IntervalTableDropsOverlapsAndUnorderedIntervals) {
  const auto bytes = Write([](QM_IOF_W& w) {
    w.WriteWString(u"VKI_SmartTiming");
    w.WriteInt(1);
    w.WriteInt(2);
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteWString(u"VKI_ManualTimeLine");
    w.WriteInt(1);
    w.WriteUInt(1000);
    // The second row starts at 5, inside the accepted 2 to 6, and is dropped, so the earlier row
    // wins. The third ends before it starts. The fourth starts at NaN, for which every ordered
    // comparison is false, so a test that looks only for bad order would let it through. The last
    // is valid although its two inner times are equal.
    const float rows[][4] = {{2, 6, 3, 5}, {5, 7, 5.5f, 6.5f}, {8, 7, 7.5f, 7.6f}, {NAN, 9, 9, 9}, {0, 1, 0.5f, 0.5f}};
    w.WriteInt(5);
    for (const auto& r : rows)
      for (float f : r) w.WriteFloat(f);
    WriteTimingPart(w);
  });
  auto t = LoadTiming(bytes);
  auto* m = static_cast<VKI_ManualTimeLine*>(t->Current());
  ASSERT_EQ(m->intervals.size(), 2u);
  // This interval was read last but comes first, because the set is ordered by start time and not
  // by position in the record.
  EXPECT_EQ(m->intervals[0], (TimelineInterval{0, 1, 0.5f, 0.5f}));
  EXPECT_EQ(m->intervals[1], (TimelineInterval{2, 6, 3, 5}));
}

TEST(SceneRecord, IntervalCountBeyondTheBytesFails) {
  const auto bytes = Write([](QM_IOF_W& w) {
    // An interval takes four floats, or 16 bytes, so this count asks for 0x100000000 bytes, which
    // wraps to 0 in 32-bit arithmetic. The count has to be checked against the bytes left without
    // such a product, and here only 4 bytes follow.
    w.WriteInt(0x10000000);
    w.WriteFloat(1);
  });
  BytesReader r(bytes);
  TimelineIntervalSet set;
  EXPECT_THROW(ReadIntervalTable(r.ar(), set), DocumentError);
  // A failed read leaves the set empty, with no partly filled intervals.
  EXPECT_TRUE(set.empty());
}

TEST(SceneRecord, ConstructorVersions) {
  QM_TimeLineControl legacy;
  legacy.mode.Set(1);
  legacy.clockMode.Set(2);
  VKI_SmartTiming current;
  current.Set(2);
  const GUID guid = MakeGuid(77);
  // Versions 0 and 1 hold only the name, so timing and depth stay at their defaults. Version 2
  // adds the old timing record, version 3 puts the depth in front of it, and version 4 replaces
  // the old record with a GUID and the current timing. Version 9 stands for any later number and
  // is read like version 4.
  const struct {
    int version;
    unsigned depth;
    int kind;
    bool random;
  } rows[] = {{0, 100, 0, false}, {1, 100, 0, false}, {2, 100, 1, true},
              {3, 60, 1, true},   {4, 60, 2, false},  {9, 60, 2, false}};
  for (const auto& r : rows) {
    const auto bytes = ConstructorPart(r.version, [&](QM_IOF_W& w) {
      if (r.version == 2 || r.version == 3) legacy.Save(w);
      if (r.version >= 4) {
        w.WriteWString(u"VKI_RenderObjData");
        w.WriteInt(1);
        SaveGuid(w, guid);
        current.Save(w);
      }
    });
    auto c = LoadConstructor(bytes);
    EXPECT_EQ(c->name, u"rain") << r.version;
    EXPECT_EQ(c->depth.value, r.depth) << r.version;
    EXPECT_EQ(c->timing.Kind(), r.kind) << r.version;
    EXPECT_EQ(dynamic_cast<VKI_RandomTimeLine*>(c->timing.Current()) != nullptr, r.random) << r.version;
    EXPECT_EQ(c->guid, r.version >= 4 ? guid : GUID_NULL);
    // The old record was saved with clock mode 2, which has to survive the conversion. The current
    // timing was saved with its default of 0, and versions 0 and 1 have nothing to read.
    EXPECT_EQ(c->timing.clockMode.value, (r.version == 2 || r.version == 3) ? 2 : 0);
  }
}

TEST(SceneRecord, LegacyTimingConversion) {
  for (int legacyVersion : {1, 2}) {
    // Mode 7 is outside the known kinds. The number is kept as the kind, but the timeline that
    // actually runs is the continuous one, as for mode 0.
    for (int mode : {0, 1, 2, 7}) {
      QM_TimeLineControl legacy;
      legacy.mode.Set(mode);
      legacy.clockMode.Set(1);
      // The six times all differ, so a conversion that swaps two of them, such as minimum and
      // maximum, can't pass.
      legacy.hidden.minimum.Set(11);
      legacy.hidden.maximum.Set(12);
      legacy.shown.minimum.Set(13);
      legacy.shown.maximum.Set(14);
      legacy.fadeIn.Set(15);
      legacy.fadeOut.Set(16);
      legacy.intervals.Insert({1, 2, 1.5f, 1.5f});
      legacy.period.Set(3000);
      const auto bytes = ConstructorPart(3, [&](QM_IOF_W& w) {
        if (legacyVersion == 2) {
          legacy.Save(w);
          return;
        }
        // The first version has no period.
        auto full = Write([&](QM_IOF_W& x) { legacy.Save(x); });
        // The period is the last field and takes 4 bytes, so cutting the end of a version 2 record
        // gives the field layout of version 1.
        full.resize(full.size() - 4);
        const auto head = Write([](QM_IOF_W& x) {
          x.WriteWString(u"QM_TimeLineControl");
          x.WriteInt(2);
        });
        // The version is the last integer of the header, and its low byte comes first: 02 00 00 00
        // becomes 01 00 00 00. Writing the header separately gives its length, so the position
        // doesn't depend on counting the bytes of the name.
        full[head.size() - 4] = 1;
        w.WriteBytes(full.data(), static_cast<DWORD>(full.size()));
      });
      auto c = LoadConstructor(bytes);
      SCOPED_TRACE(testing::Message() << "legacy v" << legacyVersion << " mode " << mode);
      EXPECT_EQ(c->timing.Kind(), mode);
      EXPECT_EQ(c->timing.clockMode.value, 1);
      VKI_Timing* t = c->timing.Current();
      if (mode == 1) {
        auto* r = dynamic_cast<VKI_RandomTimeLine*>(t);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->hidden.minimum.value, 11u);
        EXPECT_EQ(r->hidden.maximum.value, 12u);
        EXPECT_EQ(r->shown.minimum.value, 13u);
        EXPECT_EQ(r->shown.maximum.value, 14u);
        EXPECT_EQ(r->fadeIn.value, 15u);
        EXPECT_EQ(r->fadeOut.value, 16u);
      } else if (mode == 2) {
        auto* m = dynamic_cast<VKI_ManualTimeLine*>(t);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->intervals, legacy.intervals);
        // Version 1 has no period to convert, so the new timeline keeps its default of 1000, or 10
        // s; version 2 carries 3000, or 30 s.
        EXPECT_EQ(m->period.value, legacyVersion == 2 ? 3000u : 1000u);
        EXPECT_FLOAT_EQ(m->period.Seconds(), legacyVersion == 2 ? 30.0f : 10.0f);
      } else {
        EXPECT_NE(dynamic_cast<VKI_ContinuesTimeLine*>(t), nullptr);
      }
    }
  }
}

TEST(SceneRecord, ConstructorRoundTripsAtTheCurrentVersion) {
  TestConstructor c;
  c.name = u"fish";
  c.depth.Set(150);
  c.guid = MakeGuid(3);
  c.timing.Set(2);
  static_cast<VKI_ManualTimeLine*>(c.timing.Current())->intervals.Insert({0, 1, 0.5f, 0.5f});
  const auto bytes = Write([&](QM_IOF_W& w) { c.Save(w); });
  auto back = LoadConstructor(bytes);
  EXPECT_EQ(back->name, u"fish");
  EXPECT_EQ(back->depth.value, 150u);
  EXPECT_EQ(back->guid, c.guid);
  EXPECT_EQ(Write([&](QM_IOF_W& w) { back->Save(w); }), bytes);
  // Old versions are written again at the current one.
  const auto v1 = ConstructorPart(1, [](QM_IOF_W&) {});
  auto old = LoadConstructor(v1);
  const auto again = Write([&](QM_IOF_W& w) { old->Save(w); });
  BytesReader r(again);
  EXPECT_EQ(ReadClassHeader(r.ar()).version, 4);
}

TEST(SceneRecord, EveryTruncationFailsCleanly) {
  TestConstructor c;
  c.name = u"stars";
  c.guid = MakeGuid(9);
  c.timing.Set(3);
  static_cast<VKI_DependedTimeLine*>(c.timing.Current())->target.Set(MakeGuid(10));
  // The bytes are taken before the timing is switched to kind 2, so that one constructor yields
  // records with two different timelines.
  const auto dependent = Write([&](QM_IOF_W& w) { c.Save(w); });
  c.timing.Set(2);
  static_cast<VKI_ManualTimeLine*>(c.timing.Current())->intervals.Insert({0, 1, 0.5f, 0.5f});
  const auto manual = Write([&](QM_IOF_W& w) { c.Save(w); });
  QM_TimeLineControl legacy;
  legacy.intervals.Insert({0, 1, 0.5f, 0.5f});
  const auto old = ConstructorPart(3, [&](QM_IOF_W& w) { legacy.Save(w); });
  for (const auto* bytes : {&dependent, &manual, &old}) {
    // The loop stops short of the full size, since the complete record loads without an error.
    // Starting at 0 also cuts inside the header, which is why the header is read within the
    // expected throw.
    for (std::size_t n = 0; n < bytes->size(); ++n) {
      BytesReader r(*bytes, n);
      EXPECT_THROW(
          {
            const ClassHeader h = ReadClassHeader(r.ar());
            TestConstructor x;
            x.Load(r.ar(), h.version);
          },
          DocumentError)
          << "prefix " << n;
    }
  }
}

TEST(SceneRecord, RegistryHoldsTheFourTimelines) {
  // Registration runs twice to show that repeating it neither fails nor adds entries: the map
  // still has four.
  RegisterTimelineReaders();
  RegisterTimelineReaders();
  const TimelineRegistryMap& map = TimelineReaderRegistry();
  ASSERT_EQ(map.size(), 4u);
  for (const char16_t* name : kTimelineClassNames) EXPECT_EQ(map.count(name), 1u) << "missing";
  std::unique_ptr<VKI_Timing> manual(CreateTimelineByName(u"VKI_ManualTimeLine"));
  ASSERT_NE(dynamic_cast<VKI_ManualTimeLine*>(manual.get()), nullptr);
  EXPECT_FLOAT_EQ(static_cast<VKI_ManualTimeLine*>(manual.get())->period.Seconds(), 10.0f);
  // Lookup by name is case-sensitive, and a name that isn't registered gives null instead of an
  // exception; the failure in loading is raised by the code that reads the record.
  EXPECT_EQ(CreateTimelineByName(u"VKI_MANUALTIMELINE"), nullptr);
  EXPECT_EQ(CreateTimelineByName(u"QM_2D_Light"), nullptr);
}

TEST(SceneRecord, DamagedBytesEitherReadOrFailCleanly) {
  TestConstructor c;
  c.name = u"moths";
  c.timing.Set(1);
  const auto random = Write([&](QM_IOF_W& w) { c.Save(w); });
  c.timing.Set(2);
  static_cast<VKI_ManualTimeLine*>(c.timing.Current())->intervals.Insert({0, 1, 0.5f, 0.5f});
  const auto manual = Write([&](QM_IOF_W& w) { c.Save(w); });
  QM_TimeLineControl legacy;
  legacy.intervals.Insert({0, 1, 0.5f, 0.5f});
  const auto old = ConstructorPart(3, [&](QM_IOF_W& w) { legacy.Save(w); });
  int failures = 0;
  for (const auto* original : {&random, &manual, &old}) {
    for (std::size_t i = 0; i < original->size(); ++i) {
      // The values cover the extremes of a byte and both sides of its top bit. In the high byte of
      // an integer they give huge or negative counts, and in a float they can give infinity or
      // NaN. A value may equal the original byte, in which case the record simply loads.
      for (BYTE v : {BYTE{0x00}, BYTE{0x01}, BYTE{0x7F}, BYTE{0x80}, BYTE{0xFE}, BYTE{0xFF}}) {
        auto bytes = *original;
        bytes[i] = v;
        BytesReader r(bytes);
        // Only DocumentError counts as a clean failure. Any other exception leaves the loop and
        // fails the test.
        try {
          const ClassHeader h = ReadClassHeader(r.ar());
          TestConstructor x;
          x.Load(r.ar(), h.version);
          // Whatever was read can be run.
          std::unique_ptr<QM_ABObj> live(x.CreateObject());
          live->PrepareTiming();
          live->Restart();
          for (int k = 1; k <= 5; ++k) live->Advance(k * 0.3f);
          // A damaged time or interval may be accepted by the load, so the timeline's value is
          // checked after running: infinity or NaN must not reach whoever uses it.
          const float value = live->data->timing.Current()->GetValue();
          EXPECT_TRUE(std::isfinite(value)) << i;
        } catch (const DocumentError&) {
          ++failures;
        }
      }
    }
  }
  // At least one change has to be rejected; otherwise the loop would prove nothing about the
  // failure path.
  EXPECT_GT(failures, 0);
}
