// Painting into a window's canvas: fills, frames, clipping, text layout and measurement.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/win32_testing.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"

namespace {

using platform::testing::LayoutText;
using platform::testing::TextLine;

// Each character is 10 pixels wide.
int Fixed(std::u16string_view s) { return static_cast<int>(s.size()) * 10; }

// Drops the measured widths so that a layout can be compared with a plain list of strings.
std::vector<std::u16string> Texts(const std::vector<TextLine>& lines) {
  std::vector<std::u16string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// With 10 pixels per character, "one two" takes 70 and the whole of "one two three" takes 130. At
// a width of 100 the third word therefore moves down, while at 130 the text still fits, so the
// limit is inclusive.
TEST(Win32LayoutTest, BreaksAsDrawTextDoes) {
  struct Case {
    const char16_t* text;
    int width;
    bool wrap;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"one two three", 100, true, {u"one two", u"three"}},
      {u"one two three", 130, true, {u"one two three"}},
      {u"one two three", 1000, false, {u"one two three"}},
      {u"one two three", 10, false, {u"one two three"}},
      {u"a\nb\r\nc", 1000, true, {u"a", u"b", u"c"}},
      {u"averyveryverylongword x", 50, true, {u"averyveryverylongword", u"x"}},
      {u"x averyveryverylongword", 50, true, {u"x", u"averyveryverylongword"}},
      {u"one   two", 40, true, {u"one", u"two"}},
      {u"  lead", 1000, true, {u"  lead"}},
      {u"a\n\nb", 1000, true, {u"a", u"", u"b"}},
  };
  // Without wrapping the width is ignored. With it, a word wider than the limit stays whole on its
  // own line, and the spaces at a break are dropped, while leading spaces and empty lines are
  // kept.
  for (const auto& c : cases) EXPECT_EQ(Texts(LayoutText(c.text, c.width, c.wrap, Fixed)), c.lines);
  auto l = LayoutText(u"one two three", 100, true, Fixed);
  // Seven characters of 10 pixels: the space at the break is not counted.
  EXPECT_EQ(l[0].width, 70);
}

LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// Gives each test a visible 100 by 60 window with a black class brush. Its waiting messages are
// dispatched before the test body, so the first paint is over and the canvas starts out black and
// valid.
class Win32GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"GdiClass";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, u"GdiClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr, nullptr,
                           nullptr);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  void TearDown() override { platform::testing::ResetWindowSystem(); }
  HWND hwnd = nullptr;
};

TEST_F(Win32GdiTest, FillFrameAndExcludedClip) {
  // FALSE asks for no erase, so whatever the fill leaves out keeps the black of the first paint.
  InvalidateRect(hwnd, nullptr, FALSE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT all{0, 0, 100, 60};
  RECT box{20, 10, 60, 40};
  // What remains is a rectangle with a hole in it, which is no longer a simple region.
  EXPECT_EQ(ExcludeClipRect(dc, box.left, box.top, box.right, box.bottom), COMPLEXREGION);
  // Win32 accepts a system colour index plus one in place of a brush handle; there is no object to
  // delete.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  EndPaint(hwnd, &ps);
  // The exclusion belonged to the painting context. The frame lies inside the excluded box, so it
  // is drawn through a context obtained afresh.
  dc = GetDC(hwnd);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FrameRect(dc, &box, red);
  ReleaseDC(hwnd, dc);
  DeleteObject(red);
  auto img = platform::testing::ReadWindow(hwnd);
  // Pixels read back with alpha in the top byte and red in the lowest, so RGB(255, 0, 0) appears
  // below as 0xFF0000FF.
  EXPECT_EQ(img.Pixel(0, 0), 0xFFFFFFFFu);      // filled white outside the box
  EXPECT_EQ(img.Pixel(30, 20), 0xFF000000u);    // the box was excluded: still the black erase
  EXPECT_EQ(img.Pixel(20, 10), 0xFF0000FFu);    // the frame's corner
  EXPECT_EQ(img.Pixel(59, 39), 0xFF0000FFu);
  EXPECT_EQ(img.Pixel(60, 40), 0xFFFFFFFFu);    // right and bottom are outside
  // The frame is one pixel thick, so the next pixel in from the corner is untouched.
  EXPECT_EQ(img.Pixel(21, 11), 0xFF000000u);
}

TEST_F(Win32GdiTest, PaintingIsClippedToTheUpdateRegion) {
  RECT part{0, 0, 10, 10};
  InvalidateRect(hwnd, &part, FALSE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  EXPECT_EQ(ps.rcPaint.right, 10);
  RECT all{0, 0, 100, 60};
  // The fill covers the whole window, but only the invalidated 10 by 10 corner may turn white.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EndPaint(hwnd, &ps);
  auto img = platform::testing::ReadCanvas(hwnd);
  EXPECT_EQ(img.Pixel(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(50, 30), 0xFF000000u);
  // A presented frame is what the window shows until the canvas is shown again.
  std::vector<std::uint32_t> frame(100 * 60, 0xFF00FF00u);
  platform::SetWindowFrame(hwnd, 100, 60, frame.data());
  EXPECT_EQ(platform::testing::ReadWindow(hwnd).Pixel(5, 5), 0xFF00FF00u);
  // The invalidation below asks for an erase, which would bring back black. While the window is
  // marked as presenting, that paint must not replace the green frame on show.
  platform::SetDevicePresenting(hwnd, true);
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  EXPECT_EQ(platform::testing::ReadWindow(hwnd).Pixel(5, 5), 0xFF00FF00u);
}

TEST_F(Win32GdiTest, DrawTextMeasuresWrapsAndDraws) {
  int lh = platform::testing::FontLineHeight();
  if (lh == 0) GTEST_SKIP() << "no DejaVu Sans";
  const char16_t* text = u"Could not load required media. Please check the show.";
  HDC dc = GetDC(hwnd);
  // Only the width matters on entry; DT_CALCRECT draws nothing and writes the measured size back
  // into the rectangle.
  RECT r{0, 0, 100, 0};
  int h = DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  // Lays out the same text with the real font's widths, which gives the line count that the
  // measured height has to match.
  auto lines = LayoutText(text, 100, true, platform::testing::FontTextWidth);
  EXPECT_GT(lines.size(), 2u);
  EXPECT_EQ(h, static_cast<int>(lines.size()) * lh);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, 100);
  EXPECT_GT(r.right, 50);
  // A short line measures to its own width on one line.
  RECT one{10, 5, 300, 5};
  EXPECT_EQ(DrawTextW(dc, u"Hi", 2, &one, DT_CALCRECT | DT_SINGLELINE), lh);
  // The rectangle starts at x = 10, so the width is the difference of its sides and not the right
  // side alone.
  EXPECT_EQ(one.right - one.left, platform::testing::FontTextWidth(u"Hi"));
  // Drawn white on black, centred: ink appears in the middle and not at the far edges.
  SetTextColor(dc, RGB(255, 255, 255));
  // In the default opaque mode the cells behind the letters are filled with the background colour,
  // and the count below could take that for ink.
  SetBkMode(dc, TRANSPARENT);
  RECT box{0, 0, 100, 60};
  DrawTextW(dc, u"III", -1, &box, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  ReleaseDC(hwnd, dc);
  auto img = platform::testing::ReadWindow(hwnd);
  int ink_mid = 0, ink_edge = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      // White text on black is grey at its edges, so one channel is enough, and the threshold
      // passes over the faint pixels.
      bool ink = (img.Pixel(x, y) & 0xFF) > 128;
      // The middle band is columns 40 to 59 and the edges are those below 30 and from 70 up. The
      // columns between count for neither, which leaves room for fonts of different widths.
      if (x >= 40 && x < 60) ink_mid += ink;
      if (x < 30 || x >= 70) ink_edge += ink;
    }
  EXPECT_GT(ink_mid, 10);
  EXPECT_EQ(ink_edge, 0);
}

// The error box as the saver paints it: a framed white box with centred black text, and the rest
// of the monitor black, in one paint of a moved box.
TEST_F(Win32GdiTest, ErrorBoxOverBlack) {
  if (platform::testing::FontLineHeight() == 0) GTEST_SKIP() << "no DejaVu Sans";
  // The fixture's window is only 100 by 60, too small for the box.
  SetWindowPos(hwnd, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
  RECT box{50, 60, 350, 210};
  InvalidateRect(hwnd, nullptr, FALSE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  FillRect(dc, &box, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const char16_t* text = u"Could not find any compatible Direct3D devices.";
  RECT t = box;
  int h = DrawTextW(dc, text, -1, &t, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  // Measuring has overwritten the rectangle, so the full box is restored to centre the lines
  // across its whole width.
  t = box;
  // DT_VCENTER works only on a single line, so a wrapped text is centred by hand. For a height of
  // 40 the top is (60 + 210 - 40) / 2 = 115, and the text spans 115 to 155.
  t.top = (box.top + box.bottom - h) / 2;
  DrawTextW(dc, text, -1, &t, DT_WORDBREAK | DT_CENTER);
  // The box is finished at this point; excluding it lets the black fill cover the whole monitor
  // without painting over it.
  ExcludeClipRect(dc, box.left, box.top, box.right, box.bottom);
  RECT monitor{0, 0, 400, 300};
  FillRect(dc, &monitor, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EndPaint(hwnd, &ps);
  auto img = platform::testing::ReadWindow(hwnd);
  EXPECT_EQ(img.Pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(img.Pixel(50, 60), 0xFF000000u);    // the frame
  EXPECT_EQ(img.Pixel(52, 62), 0xFFFFFFFFu);    // inside the box, outside the text
  // Dark ink lies on the box's middle rows only.
  int top_ink = 300, bottom_ink = -1;
  for (int y = 61; y < 209; ++y)
    for (int x = 51; x < 349; ++x)
      if ((img.Pixel(x, y) & 0xFF) < 100) top_ink = std::min(top_ink, y), bottom_ink = std::max(bottom_ink, y);
  ASSERT_GE(bottom_ink, 0);
  int mid = (top_ink + bottom_ink) / 2;
  // The box's middle row is (60 + 210) / 2 = 135. The tolerance allows for letters that do not
  // fill their line evenly above and below.
  EXPECT_NEAR(mid, 135, 8);
}

TEST_F(Win32GdiTest, MessageBoxesAreCaptured) {
  // Headless, no provider is asked.
  static bool asked = false;
  // The provider answers IDCANCEL, so the IDOK expected below cannot have come from it. A plain
  // function pointer cannot carry captures, which is why the flag is static.
  platform::SetMessageBoxProvider([](HWND, LPCWSTR, LPCWSTR, UINT, bool* handled) {
    asked = true;
    *handled = true;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_ICONERROR), IDOK);
  platform::SetMessageBoxProvider(nullptr);
  EXPECT_FALSE(asked);
  // Taking the boxes also empties the record, as the last check confirms.
  auto boxes = platform::testing::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"text");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  EXPECT_TRUE(platform::testing::TakeMessageBoxes().empty());
}

}  // namespace
