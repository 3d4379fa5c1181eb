/*
 * Compares the runtime and platform layer with fixed values: random numbers, GUID text, reference
 * counting, number and text conversion, thread slots and clocks. The tests are independent of each
 * other, but some of what they touch belongs to the whole process. The random tests therefore seed
 * the generator before drawing, and the clock test installs its own clock before it reads a
 * counter. Edge inputs such as NaN, broken UTF-8 or a short buffer have exact expected results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "crt/wstr.h"
#include "win32/objbase.h"
#include "win32/perfcounter.h"
#include "win32/tls.h"

TEST(Rand, SequenceOfTheOriginalRuntime) {
  // The known Microsoft recurrence is state * 214013 + 2531011, returning bits 16 to 30. From seed
  // 1 the state becomes 2745024, and 2745024 / 65536 gives 41.
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 41);
  EXPECT_EQ(crt::rand(), 18467);
  EXPECT_EQ(crt::rand(), 6334);
  EXPECT_EQ(crt::rand(), 26500);
  crt::srand(0);
  EXPECT_EQ(crt::rand(), 38);
  EXPECT_EQ(crt::rand(), 7719);
}

TEST(Rand, OneStateForTheProcessAndAlwaysInRange) {
  crt::srand(12345);
  int a = crt::rand();
  // Saved after the first draw, so restoring it must replay the second one.
  std::uint32_t saved = crt::RandState();
  int b = crt::rand();
  crt::SetRandState(saved);
  EXPECT_EQ(crt::rand(), b);
  EXPECT_NE(a, b);
  int lo = crt::kRandMax, hi = 0;
  // The seed is fixed, so the run is the same each time and reaching both ends of the range is not
  // left to chance.
  for (int i = 0; i < 100000; ++i) {
    int v = crt::rand();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, crt::kRandMax);
}

TEST(Guid, TextRoundTrip) {
  GUID g{};
  ASSERT_EQ(CoCreateGuid(&g), S_OK);
  // The top four bits of Data3 hold the GUID version; 4 means random.
  EXPECT_EQ((g.Data3 >> 12) & 0xF, 4);
  WCHAR buf[64];
  // 38 characters plus the terminating null; the return value counts both.
  ASSERT_EQ(StringFromGUID2(g, buf, 64), 39);
  EXPECT_EQ(buf[0], u'{');
  EXPECT_EQ(buf[37], u'}');
  for (int i = 1; i < 37; ++i) EXPECT_FALSE(buf[i] >= u'a' && buf[i] <= u'f') << "upper case only";
  GUID back{};
  ASSERT_EQ(CLSIDFromString(buf, &back), S_OK);
  EXPECT_EQ(back, g);
}

TEST(Guid, KnownTextAndFormatting) {
  const GUID fg = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  WCHAR buf[39];
  ASSERT_EQ(StringFromGUID2(fg, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
  EXPECT_EQ(StringFromGUID2(fg, buf, 38), 0) << "too small a buffer writes nothing";
  GUID g{};
  ASSERT_EQ(CLSIDFromString(u"{e436ebb3-524f-11ce-9f53-0020af0ba770}", &g), S_OK);
  EXPECT_EQ(g, fg);
}

TEST(Guid, MalformedTextGivesNullGuid) {
  // In order: a digit short, a digit too many, no braces, a non-hex digit, and a wrong separator.
  const char16_t* bad[] = {u"", u"{E436EBB3-524F-11CE-9F53-0020AF0BA77}", u"{E436EBB3-524F-11CE-9F53-0020AF0BA7700}",
                           u"E436EBB3-524F-11CE-9F53-0020AF0BA770", u"{E436EBB3-524F-11CE-9F53-0020AF0BA77G}",
                           u"{E436EBB3+524F-11CE-9F53-0020AF0BA770}"};
  for (auto* text : bad) {
    // Filled beforehand so that clearing it on failure can be seen.
    GUID g{1, 2, 3, {4}};
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, GUID_NULL);
  }
}

TEST(Guid, StrictOrder) {
  // a and b differ only in the last byte. An order that ignored it would make the set drop one of
  // them.
  GUID a{1, 0, 0, {0}}, b{1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, c{2, 0, 0, {0}};
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_FALSE(b < a);
  std::set<GUID> s{c, a, b, a};
  EXPECT_EQ(s.size(), 3u);
}

namespace {
struct ITest : IUnknown {
  static constexpr IID kIID = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  virtual int Value() = 0;
};
struct TestObj : platform::ComObject<ITest> {
  explicit TestObj(int* deleted) : deleted_(deleted) {}
  ~TestObj() override { ++*deleted_; }
  int Value() override { return 7; }
  // Points to the test's counter, which must outlive the object because the destructor writes to
  // it.
  int* deleted_;
};
}  // namespace

TEST(Com, ReferenceCountAndQueryInterface) {
  int deleted = 0;
  auto* obj = new TestObj(&deleted);
  void* p = nullptr;
  EXPECT_EQ(obj->QueryInterface(ITest::kIID, &p), S_OK);
  EXPECT_EQ(static_cast<ITest*>(p)->Value(), 7);
  // A refused query must also null the pointer. The reference taken by the first query stays open
  // and is counted below.
  EXPECT_EQ(obj->QueryInterface(GUID{9, 9, 9, {9}}, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ITest* held = nullptr;
  platform::ComAssign<ITest>(held, obj);
  platform::ComAssign<ITest>(held, held);  // self-assignment changes nothing
  EXPECT_EQ(obj->RefCount(), 3u);  // creation + QueryInterface + assignment
  // These two calls give back the creation and query references, leaving `held` as the last owner.
  EXPECT_EQ(obj->Release(), 2u);
  EXPECT_EQ(obj->Release(), 1u);
  EXPECT_EQ(deleted, 0);
  platform::SafeRelease(held);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(held, nullptr);
}

TEST(Checked, FloatToIntTable) {
  struct Case {
    double in;
    // 64 bits wide so that both the signed minimum and the unsigned maximum fit.
    std::int64_t i32, u32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are cut towards zero, values out of range stop at the nearest limit, and NaN gives
  // 0.
  const Case cases[] = {
      {0.0, 0, 0},
      {1.9, 1, 1},
      {-1.9, -1, 0},
      {std::nan(""), 0, 0},
      {inf, 2147483647, 4294967295},
      {-inf, -2147483647 - 1, 0},
      {3e9, 2147483647, 3000000000},
      {5e9, 2147483647, 4294967295},
      {-3e9, -2147483647 - 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crt::CheckedFloatToInt<std::int32_t>(c.in), c.i32) << c.in;
    EXPECT_EQ(crt::CheckedFloatToInt<std::uint32_t>(c.in), c.u32) << c.in;
  }
  EXPECT_EQ(crt::CheckedFloatToInt<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(crt::CheckedFloatToInt<std::int16_t>(-1e9f), -32768);
}

TEST(WideStrings, Utf8RoundTripAndRepair) {
  const std::u16string s = u"Bild \u00e4\u20ac \U0001F600";
  EXPECT_EQ(crt::Utf16FromUtf8(crt::Utf8FromUtf16(s)), s);
  EXPECT_EQ(crt::Utf8FromUtf16(u"\u00e4"), "\xC3\xA4");
  std::u16string lone;
  // A high surrogate without its partner becomes U+FFFD, and the x after it must survive.
  lone += static_cast<char16_t>(0xD800);
  lone += u'x';
  EXPECT_EQ(crt::Utf8FromUtf16(lone), "\xEF\xBF\xBDx");
  EXPECT_EQ(crt::Utf16FromUtf8("a\xC3"), u"a\uFFFD");       // truncated sequence
  EXPECT_EQ(crt::Utf16FromUtf8("\xC0\xAF"), u"\uFFFD");     // overlong
  // The literal is split because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(crt::Utf16FromUtf8("\xFF" "b"), u"\uFFFD" u"b");
}

TEST(WideStrings, LowerCopyAndFormat) {
  EXPECT_EQ(crt::AsciiToLower(u"PICTURE.GIF \u00C4"), u"picture.gif \u00C4");
  WCHAR buf[5];
  // The size includes the terminator, so 5 leaves room for 4 characters.
  EXPECT_EQ(crt::WcsCopyTruncate(buf, 5, u"abcdefg"), 4u);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(crt::WcsCopyTruncate(buf, 0, u"abc"), 0u);
  EXPECT_EQ(crt::FormatW("%d by %d, %d bit color", 1920, 1080, 32), u"1920 by 1080, 32 bit color");
  EXPECT_EQ(crt::WcsLen(u"abc"), 3u);
  EXPECT_EQ(crt::WcsLen(nullptr), 0u);
}

TEST(Tls, SlotsArePerThreadAndStartNull) {
  DWORD a = TlsAlloc();
  ASSERT_NE(a, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(a), nullptr);
  int x = 0, y = 0;
  EXPECT_TRUE(TlsSetValue(a, &x));
  // Starts non-null, so only a real read in the other thread can make it null.
  LPVOID seen = &y;
  std::thread([&] { seen = TlsGetValue(a); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TlsGetValue(a), &x);
  EXPECT_TRUE(TlsFree(a));
  EXPECT_FALSE(TlsFree(a));
  DWORD b = TlsAlloc();
  EXPECT_EQ(TlsGetValue(b), nullptr) << "a reused slot starts null again";
  TlsFree(b);
}

TEST(Clock, TestClockDrivesCounterAndTimer) {
  platform::TestClock clock(5'000'000'000);
  LARGE_INTEGER f{}, c{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  ASSERT_TRUE(QueryPerformanceCounter(&c));
  EXPECT_EQ(f.QuadPart, 1000000000);
  EXPECT_EQ(c.QuadPart, 5'000'000'000);
  EXPECT_EQ(timeGetTime(), 5000u);
  clock.AdvanceSeconds(0.25);
  EXPECT_EQ(timeGetTime(), 5250u);
  // 2^32 ms plus 7 ms, expressed in nanoseconds.
  clock.Set((std::int64_t{1} << 32) * 1'000'000 + 7'000'000);
  EXPECT_EQ(timeGetTime(), 7u) << "the millisecond timer wraps at 32 bits";
}

TEST(Clock, SystemClockIsMonotonic) {
  LARGE_INTEGER a{}, b{};
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_LE(a.QuadPart, b.QuadPart);
}
