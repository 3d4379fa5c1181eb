// The command line: mode and parent window, as a table of cases.
#include <gtest/gtest.h>

#include <string>

#include "shell/d3d_screensaver.h"

namespace {

// One row pairs a raw command line with the mode and parent window number it must parse to. The
// parent is kept as an integer, so the table needs no casts to a window handle.
struct CommandCase {
  const char16_t* line;
  int mode;
  UINT_PTR parent;
};

// The rows pin these rules: with no switch the mode is settings, and an unlisted character after
// the dash or slash, or nothing at all, gives full screen. Letter case makes no difference, and
// the first switch wins. Dashes inside a quoted program path do not count, and an unclosed quote
// swallows the rest of the line. Leading non-digits before a number are skipped, so "/c:abc12"
// gives 12, while "/t 55" takes no parent.
const CommandCase kCases[] = {
    {u"prog", kSaverModeSettings, 0},
    {u"\"prog\"", kSaverModeSettings, 0},
    {u"prog ", kSaverModeSettings, 0},
    {u"prog x", kSaverModeSettings, 0},
    {u"prog /S", kSaverModeFullScreen, 0},
    {u"prog -s", kSaverModeFullScreen, 0},
    {u"prog /x", kSaverModeFullScreen, 0},
    {u"prog /z", kSaverModeFullScreen, 0},
    {u"prog /1", kSaverModeFullScreen, 0},
    {u"prog /[", kSaverModeFullScreen, 0},
    {u"prog /", kSaverModeFullScreen, 0},
    {u"prog /c:1234", kSaverModeSettings, 1234},
    {u"prog /C", kSaverModeSettings, 0},
    {u"prog /p", kSaverModePreview, 0},
    {u"prog /p 1234", kSaverModePreview, 1234},
    {u"prog /p:1234", kSaverModePreview, 1234},
    {u"prog /P 7", kSaverModePreview, 7},
    {u"prog /a 99", kSaverModePassword, 99},
    {u"prog /c:abc12", kSaverModeSettings, 12},
    {u"prog /r", kSaverModeNothing, 0},
    {u"prog /t", kSaverModeTest, 0},
    {u"prog /T", kSaverModeTest, 0},
    {u"prog /n", kSaverModeInfo, 0},
    {u"\"C:\\my-dir\\x.scr\" /p 5", kSaverModePreview, 5},
    {u"\"/unterminated /s", kSaverModeSettings, 0},
    {u"prog /s /c", kSaverModeFullScreen, 0},
    {u"prog /t 55", kSaverModeTest, 0},
    {u"prog /p 4294967295", kSaverModePreview, 4294967295u},
    // A window number beyond 32 bits names no window.
    {u"prog /p 4294967296", kSaverModePreview, 0},
    {u"prog /p 123456789012345678901234567890", kSaverModePreview, 0},
};

TEST(SaverCommandLine, ModesAndParents) {
  for (const CommandCase& c : kCases) {
    std::u16string line(c.line);
    SaverCommand cmd = ParseSaverCommandLine(line.c_str());
    // Narrowing each UTF-16 unit to a char loses nothing here, since the lines in the table are
    // plain ASCII.
    std::string shown(line.begin(), line.end());
    EXPECT_EQ(cmd.mode, c.mode) << shown;
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(cmd.parent), c.parent) << shown;
  }
}

TEST(SaverCommandLine, ReadCommandLineStoresTheParent) {
  CD3DScreensaver saver;
  EXPECT_EQ(saver.ReadCommandLine(u"prog /p 42"), kSaverModePreview);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(saver.parentWindow_), 42u);
  // The second line names no window, so the 42 left by the first call has to be cleared and not
  // kept.
  EXPECT_EQ(saver.ReadCommandLine(u"prog /s"), kSaverModeFullScreen);
  EXPECT_EQ(saver.parentWindow_, nullptr);
}

}  // namespace
