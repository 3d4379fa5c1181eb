// Composite setting types: HSB colour, colour with transparency, rectangle, font, duration
// range and the GUID parameter with its saved text form.
#include <gtest/gtest.h>

#include <cstdint>

#include "crt/msrand.h"
#include "model/guid_text.h"
#include "model/value_types.h"
#include "tests/model/param_probe.h"

namespace {

// ---- SmartColorHSB ----

TEST(SmartColorHSB, ConversionTable) {
  struct Case {
    unsigned int h, s, b;
    float red, green, blue;
  };
  // The hue is split into sectors of 60 degrees. At 30 the green channel is halfway up, giving
  // 0.5. With saturation 50 the lower channels stop at 1 - 0.5 = 0.5. Hue 360 is not wrapped to 0:
  // it gives the same colour as 300, not the red of hue 0.
  const Case cases[] = {
      {0, 0, 50, 0.5f, 0.5f, 0.5f},     // no saturation: grey whatever the hue
      {200, 0, 100, 1.0f, 1.0f, 1.0f},
      {0, 100, 100, 1.0f, 0.0f, 0.0f},
      {30, 100, 100, 1.0f, 0.5f, 0.0f},
      {60, 100, 100, 1.0f, 1.0f, 0.0f},
      {120, 100, 100, 0.0f, 1.0f, 0.0f},
      {180, 100, 100, 0.0f, 1.0f, 1.0f},
      {240, 100, 100, 0.0f, 0.0f, 1.0f},
      {300, 100, 100, 1.0f, 0.0f, 1.0f},
      {330, 100, 100, 1.0f, 0.0f, 0.5f},
      {360, 100, 100, 1.0f, 0.0f, 1.0f},  // 360 and above take the last sector's formula
      {720, 100, 100, 1.0f, 0.0f, 1.0f},
      {0, 50, 100, 1.0f, 0.5f, 0.5f},
      {0, 100, 200, 2.0f, 0.0f, 0.0f},    // brightness above 100 gives floats above 1
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.h << "," << tc.s << "," << tc.b);
    // Through the notifying sets of the three parameters...
    SmartColorHSB c;
    c.hue.Set(tc.h);
    c.saturation.Set(tc.s);
    c.brightness.Set(tc.b);
    EXPECT_FLOAT_EQ(c.red, tc.red);
    EXPECT_FLOAT_EQ(c.green, tc.green);
    EXPECT_FLOAT_EQ(c.blue, tc.blue);
    EXPECT_EQ(c.alpha, 1.0f);
    // ...and through Set.
    SmartColorHSB d;
    d.Set(tc.h, tc.s, tc.b);
    // Compared exactly: both routes must end in the same calculation on the same three numbers.
    EXPECT_EQ(d.red, c.red);
    EXPECT_EQ(d.green, c.green);
    EXPECT_EQ(d.blue, c.blue);
  }
}

TEST(SmartColorHSB, FreshObjectComputesNothingUntilAChange) {
  SmartColorHSB c;
  EXPECT_EQ(c.hue.ControlCount(), 2u);  // its undo control and the colour
  EXPECT_EQ(c.red, 0.0f);
  // Even alpha is 0 until the first computation, which sets it to 1, so the floats mean nothing
  // before a change.
  EXPECT_EQ(c.alpha, 0.0f);
  c.brightness.value = 100;  // direct store: no recompute
  EXPECT_EQ(c.red, 0.0f);
}

TEST(SmartColorHSB, SetTellsOnlyTheUndoControls) {
  SmartColorHSB c;
  Probe probe("probe", nullptr);
  probe.Attach(&c.hue);
  // Other controls on the parameters are not told, but the undo controls must be, or a later undo
  // would write an outdated number back.
  c.Set(120, 100, 50);
  EXPECT_EQ(probe.count, 0);
  EXPECT_EQ(c.hue.UndoControl().Saved(), 120u);
  EXPECT_EQ(c.brightness.UndoControl().Saved(), 50u);
  EXPECT_FLOAT_EQ(c.green, 0.5f);
}

TEST(SmartColorHSB, CopyRecomputesWithFreshControls) {
  SmartColorHSB c;
  c.Set(240, 100, 100);
  c.red = 0.25f;  // a stale float, as a saved form may hold
  SmartColorHSB copy(c);
  EXPECT_EQ(copy.hue.value, 240u);
  // The floats are worked out again from hue, saturation and brightness, so the altered red of the
  // source is not carried over.
  EXPECT_EQ(copy.red, 0.0f);
  EXPECT_EQ(copy.blue, 1.0f);
  // The copy has its own two controls; those of the source are not copied along.
  EXPECT_EQ(copy.hue.ControlCount(), 2u);
  copy.hue.Set(0);
  EXPECT_EQ(copy.red, 1.0f);
  EXPECT_EQ(c.red, 0.25f);  // the source is not attached to the copy's parameters
}

// ---- SmartCOLORREF and SmartColorAlpha ----

TEST(SmartColorAlpha, DefaultsAndCopy) {
  // Colours are held as 32-bit numbers, which a type based on unsigned long would not guarantee on
  // a platform where long has 8 bytes.
  static_assert(sizeof(COLORREF) == 4);
  SmartColorAlpha c;
  EXPECT_EQ(c.value, 0xFFFFFFu);
  EXPECT_EQ(c.transparency.value, 0u);
  EXPECT_EQ(c.Alpha(), 255);
  c.Set(0x00123456u);
  c.transparency.Set(50);
  SmartColorAlpha copy(c);
  EXPECT_EQ(copy.value, 0x00123456u);
  EXPECT_EQ(copy.transparency.value, 50u);
  // Half of 255 is 127.5, and the fraction is cut off.
  EXPECT_EQ(copy.Alpha(), 127);
  EXPECT_EQ(copy.ControlCount(), 1u);
  EXPECT_EQ(copy.transparency.ControlCount(), 2u);

  SmartCOLORREF red(0x0000FFu);
  EXPECT_EQ(red.value, 0x0000FFu);
}

// ---- MediaRectangle ----

TEST(MediaRectangle, ContainsWithoutARenderContextIsFalse) {
  SetRectPointMapper(nullptr);
  MediaRectangle r;
  r.xMin.value = -10;
  r.xMax.value = 10;
  r.yMin.value = -10;
  r.yMax.value = 10;
  // The point lies inside the rectangle, so the false answer comes from the missing mapping and
  // not from the bounds.
  EXPECT_FALSE(r.Contains(0.0f, 0.0f));
  SetRectPointMapper([](float, float, float*, float*) { return false; });
  EXPECT_FALSE(r.Contains(0.0f, 0.0f));
  // The mapper is shared by all rectangles, so it is cleared again to keep it out of the tests
  // that follow.
  SetRectPointMapper(nullptr);
}

TEST(MediaRectangle, SidesAreInclusive) {
  MediaRectangle r;
  r.xMin.value = 10;
  r.xMax.value = 20;
  r.yMin.value = 100;
  r.yMax.value = 200;
  struct Case {
    float x, y;
    bool inside;
  };
  const Case cases[] = {{10, 100, true},   {20, 200, true},  {15, 150, true},
                        {9.99f, 150, false}, {20.01f, 150, false}, {15, 99.5f, false},
                        {15, 200.5f, false}};
  for (const Case& tc : cases) EXPECT_EQ(r.ContainsViewPoint(tc.x, tc.y), tc.inside) << tc.x << "," << tc.y;

  // Contains maps the point first (here a shift by (5, 50)).
  SetRectPointMapper([](float x, float y, float* vx, float* vy) {
    *vx = x + 5.0f;
    *vy = y + 50.0f;
    return true;
  });
  // (5, 50) becomes (10, 100), the inclusive corner. Next, (10, 160) becomes (15, 210), above
  // yMax. Without the mapping both answers would be the other way round.
  EXPECT_TRUE(r.Contains(5.0f, 50.0f));
  EXPECT_FALSE(r.Contains(10.0f, 160.0f));
  SetRectPointMapper(nullptr);
}

TEST(MediaRectangle, CopyCarriesSixValues) {
  MediaRectangle r;
  // Six different numbers, so that a swapped or forgotten field in the copy would show.
  r.xMin.Set(1);
  r.xMax.Set(2);
  r.yMin.Set(3);
  r.yMax.Set(4);
  r.offsetX.value = 5;
  r.offsetY.value = 6;
  MediaRectangle c(r);
  EXPECT_EQ(c.xMin.value, 1);
  EXPECT_EQ(c.xMax.value, 2);
  EXPECT_EQ(c.yMin.value, 3);
  EXPECT_EQ(c.yMax.value, 4);
  EXPECT_EQ(c.offsetX.value, 5);
  EXPECT_EQ(c.offsetY.value, 6);
  EXPECT_EQ(c.xMin.ControlCount(), 1u);
}

// ---- FontData ----

TEST(FontData, DefaultsAndEquality) {
  FontMediaParam f;
  EXPECT_EQ(f.value.size, 32);
  EXPECT_EQ(f.value.weight, 700);
  EXPECT_EQ(f.value.extra, 0);
  EXPECT_EQ(f.value.face, u"Arial");
  Probe probe("probe", nullptr);
  probe.Attach(&f);
  // Setting an equal font returns false and notifies nobody, which is why the count below is 1 and
  // not 2.
  EXPECT_FALSE(f.Set(FontData{}));
  FontData other;
  other.extra = 1;  // the third int takes part in the comparison
  EXPECT_TRUE(f.Set(other));
  EXPECT_EQ(probe.count, 1);
}

// ---- DurationRange ----

TEST(DurationRange, DrawTable) {
  // srand(1) makes the first draw 41.
  struct Case {
    const char* what;
    unsigned int min, max;
    float seconds;
    bool draws;
  };
  // A draw is the minimum plus the random number modulo the span, maximum - minimum + 1, in
  // hundredths: 10 + 41 % 11 = 18 gives 0.18. The whole range has a span that wraps to 0 in 32
  // bits, and there the 41 is used as it is. From 5 the result is 46, or 0.46. Hexadecimal floats
  // state the exact bits, since the comparison allows no tolerance.
  const Case cases[] = {
      {"equal bounds", 100, 100, 1.0f, false},
      {"maximum below the minimum", 300, 200, 3.0f, false},
      {"small range", 10, 20, 0x1.70a3d6p-3f, true},          // 10 + 41 % 11
      {"the whole unsigned range", 0, 0xFFFFFFFFu, 0.41f, true},
      {"nearly the whole range", 5, 0xFFFFFFFFu, 0x1.d70a3cp-2f, true},
      {"range of one", 7, 8, 0.08f, true},             // 7 + 41 % 2
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    DurationRange r(tc.min, tc.max);
    // Seeded again for each case, so that every row starts from the same first number.
    crt::srand(1);
    EXPECT_EQ(r.Draw(), tc.seconds);
    // The next draw tells whether Draw took one.
    EXPECT_EQ(crt::rand(), tc.draws ? 18467 : 41);
  }
}

TEST(DurationRange, WideRangeReachesOnlyMinPlusRandMax) {
  DurationRange r(1000, 0xFFFFFFF0u);
  crt::srand(7);
  for (int i = 0; i < 2000; ++i) {
    const float s = r.Draw();
    EXPECT_GE(s, 10.0f);
    // The generator returns at most 32767, so even a far wider range ends at 33767 hundredths, or
    // 337.67 s.
    EXPECT_LE(s, (1000.0f + 32767.0f) * 0.01f);
  }
}

// ---- GUID parameter and its text form ----

struct StringArchive {
  // Holds the one string that was written, so a save can be read back or a test can supply its own
  // text.
  vki_string text;
  void WriteWString(const vki_string& s) { text = s; }
  void ReadWString(vki_string& s) { s = text; }
};

TEST(GuidText, RoundTripUpperCase) {
  const GUID g = {0x0123ABCDu, 0x45EF, 0x6a7b, {0x89, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}};
  MediaParamT<GUID> p(g);
  StringArchive ar;
  SaveGuid(ar, p.value);
  // The first two of the eight trailing bytes form the fourth group and the other six the last
  // one.
  EXPECT_EQ(ar.text, u"{0123ABCD-45EF-6A7B-89CD-EF0123456789}");
  MediaParamT<GUID> back;
  LoadGuid(ar, &back.value);
  EXPECT_EQ(back.value, g);
}

TEST(GuidText, ParseTable) {
  const GUID g = {0x0123ABCDu, 0x45EF, 0x6A7B, {0x89, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
  struct Case {
    vki_string text;
    bool parses;
  };
  // The refused texts are empty, lack the braces, have a character too many, contain a non-hex
  // digit or use a wrong separator. Letter case does not matter.
  const Case cases[] = {
      {u"{0123ABCD-45EF-6A7B-89CD-EF0123456789}", true},
      {u"{0123abcd-45ef-6a7b-89cd-ef0123456789}", true},
      {u"", false},
      {u"0123ABCD-45EF-6A7B-89CD-EF0123456789", false},
      {u"{0123ABCD-45EF-6A7B-89CD-EF0123456789} ", false},
      {u"{0123ABCD-45EF-6A7B-89CD-EF012345678G}", false},
      {u"{0123ABCD+45EF-6A7B-89CD-EF0123456789}", false},
  };
  for (const Case& tc : cases) {
    StringArchive ar{tc.text};
    // Starts as a valid GUID, so a refused text passes only if LoadGuid actually overwrites it
    // with GUID_NULL.
    GUID out = g;
    LoadGuid(ar, &out);
    EXPECT_EQ(out, tc.parses ? g : GUID_NULL) << crt::Utf8FromUtf16(tc.text);
  }
}

}  // namespace
