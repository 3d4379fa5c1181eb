// The dialog layer headless: templates read from the resources, the dialog procedure's messages,
// the controls' messages and the driver acting as the user.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_resources.h"
#include "res/dialog_ids.h"
#include "testing/dialog_testing.h"
#include "testing/win32_testing.h"
#include "win32/commctrl.h"
#include "win32/dialogs.h"

namespace {

using platform::testing::DialogControl;

struct Seen {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// A dialog procedure that records its messages and calls the test's hooks.
struct Recorder {
  // Messages stay in order of arrival. Either hook may be empty, in which case the procedure uses
  // its default behaviour.
  std::vector<Seen> seen;
  std::function<void(HWND)> onInit;
  std::function<INT_PTR(HWND, WORD id, WORD code)> onCommand;
};
// The dialog procedure is a plain function and cannot capture anything, so it finds the current
// test's recorder here. The fixture sets it before a dialog runs and clears it afterwards.
Recorder* g_rec = nullptr;

// Records a message before acting on it, so messages sent from inside a hook come later in the
// list than the one that caused them.
INT_PTR RecordingProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  g_rec->seen.push_back({msg, wparam, lparam});
  if (msg == WM_INITDIALOG) {
    if (g_rec->onInit) g_rec->onInit(dlg);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    // A command hook replaces the default closing on OK and Cancel altogether; a test that
    // installs one has to call EndDialog itself if the dialog is to end through the procedure.
    if (g_rec->onCommand) return g_rec->onCommand(dlg, LOWORD(wparam), HIWORD(wparam));
    if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dlg, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

class DialogLayer : public ::testing::Test {
 protected:
  // Resets the window system before installing the templates, so nothing left by an earlier test
  // is carried over. If the resources cannot be read the test stops here.
  void SetUp() override {
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    ASSERT_TRUE(dialogs_test::InstallDialogResources());
    g_rec = &rec;
  }
  void TearDown() override {
    // The driver goes first, as it may hold references to locals of a test body that has already
    // returned.
    platform::testing::SetDialogDriver({});
    g_rec = nullptr;
    platform::testing::ResetWindowSystem();
  }
  // The driver must be installed before the call, because DialogBoxParamW returns only when the
  // dialog has ended. The driver thus runs inside that call, and the result is the value given to
  // EndDialog, or -1 if no dialog could be made.
  INT_PTR Run(int id, std::function<void(HWND)> driver, LPARAM param = 0) {
    platform::testing::SetDialogDriver([driver](HWND d, int) {
      if (driver) driver(d);
    });
    return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(id), nullptr, RecordingProc, param);
  }
  int Count(UINT msg) const {
    int n = 0;
    // Each comparison adds 0 or 1.
    for (const Seen& s : rec.seen) n += s.msg == msg;
    return n;
  }
  Recorder rec;
};

// The pointer refers into the caller's vector, so it is good only as long as that vector lives
// unchanged. An unknown id gives null.
const DialogControl* ById(const std::vector<DialogControl>& cs, int id) {
  for (const auto& c : cs)
    if (c.id == id) return &c;
  return nullptr;
}

TEST_F(DialogLayer, TheSettingsTemplateHoldsItsControlsInDialogUnits) {
  std::vector<DialogControl> controls;
  std::u16string caption;
  Run(IDD_SETTINGS, [&](HWND d) {
    // Takes a snapshot while the dialog is open; the checks below work on it after the dialog has
    // gone.
    controls = platform::testing::DialogControls(d);
    EXPECT_EQ(platform::testing::DialogTemplateId(d), IDD_SETTINGS);
  });
  struct Row {
    int id;
    const char* kind;
    const char16_t* text;
    RECT units;
  };
  // The rectangles hold edges, not sizes: OK runs from 184 to 234 and from 9 to 23, so it is 50
  // units wide and 14 high.
  const Row rows[] = {
      {IDOK, "default button", u"OK", {184, 9, 234, 23}},
      {IDCANCEL, "button", u"Cancel", {184, 32, 234, 46}},
      {IDC_PICTURE_POSITION, "combo box", u"", {97, 20, 151, 32}},
      {IDC_DISPLAY_SETTINGS, "button", u"&Display Settings...", {42, 60, 144, 74}},
      {IDC_SOUND_SETTINGS, "button", u"&Sound Settings...", {42, 102, 144, 116}},
      {IDC_WEBSITE, "button", u"Website", {184, 55, 234, 69}},
  };
  ASSERT_EQ(controls.size(), 12u);
  for (const Row& r : rows) {
    const DialogControl* c = ById(controls, r.id);
    ASSERT_NE(c, nullptr) << r.id;
    EXPECT_EQ(c->kind, r.kind) << r.id;
    EXPECT_EQ(c->text, r.text) << r.id;
    EXPECT_EQ(c->units.left, r.units.left) << r.id;
    EXPECT_EQ(c->units.top, r.units.top) << r.id;
    EXPECT_EQ(c->units.right, r.units.right) << r.id;
    EXPECT_EQ(c->units.bottom, r.units.bottom) << r.id;
    EXPECT_TRUE(c->visible && c->enabled) << r.id;
  }
  int groups = 0;
  for (const auto& c : controls) groups += c.kind == "group box";
  EXPECT_EQ(groups, 4);
  EXPECT_EQ(controls.back().kind, "static");  // the centred credit line
  EXPECT_FALSE(controls.back().text.empty());
}

TEST_F(DialogLayer, HiddenStaticsOfTheDisplayTemplateKeepTheirTexts) {
  Run(IDD_DISPLAY, [&](HWND d) {
    auto cs = platform::testing::DialogControls(d);
    const DialogControl* automatic = ById(cs, IDC_AUTOMATIC_TEXT);
    const DialogControl* format = ById(cs, IDC_MODE_FORMAT);
    ASSERT_TRUE(automatic && format);
    EXPECT_FALSE(automatic->visible);
    EXPECT_FALSE(format->visible);
    WCHAR buf[64];
    // The result counts characters without the terminator; the format string has 22.
    EXPECT_EQ(GetDlgItemTextW(d, IDC_MODE_FORMAT, buf, 64), 22u);
    EXPECT_EQ(std::u16string(buf), u"%d by %d, %d bit color");
    // A buffer of 5 holds four characters and the terminator, so the text is cut to "Auto".
    EXPECT_EQ(GetDlgItemTextW(d, IDC_AUTOMATIC_TEXT, buf, 5), 4u);  // truncated, terminated
    EXPECT_EQ(std::u16string(buf), u"Auto");
    EXPECT_EQ(ById(cs, IDC_DISABLE_HARDWARE)->kind, "auto check box");
  });
}

TEST_F(DialogLayer, WithoutDisplayOrDriverNothingIsShown) {
  // Headless and with no driver, nobody could ever close the dialog. The call has to fail at once,
  // before the procedure sees a single message.
  platform::testing::SetDialogDriver({});
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SOUND), nullptr, RecordingProc, 0), -1);
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(DialogLayer, AMissingTemplateGivesMinusOne) {
  bool driven = false;
  // The driver flag and the empty message list together show that the failure comes before a
  // dialog exists.
  EXPECT_EQ(Run(IDD_INFO, [&](HWND) { driven = true; }), -1);
  EXPECT_FALSE(driven);
  EXPECT_TRUE(rec.seen.empty());
}

TEST_F(DialogLayer, InitDialogGetsTheParameterAndEndDialogThereSkipsTheDriver) {
  // Ending the dialog during initialisation must still return the given value, yet the driver
  // never gets its turn.
  rec.onInit = [](HWND d) { EndDialog(d, 42); };
  bool driven = false;
  EXPECT_EQ(Run(IDD_SOUND, [&](HWND) { driven = true; }, 1234), 42);
  EXPECT_FALSE(driven);
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(Count(WM_INITDIALOG), 1);
  for (const Seen& s : rec.seen) {
    if (s.msg == WM_INITDIALOG) {
      EXPECT_EQ(s.lparam, 1234);
    }
  }
}

TEST_F(DialogLayer, ButtonsSendCommandsWithTheirIdNotificationAndWindow) {
  HWND ok_window = nullptr;
  INT_PTR r = Run(IDD_SOUND, [&](HWND d) {
    // The handle is kept only to be compared with the message's lparam after the dialog has
    // closed.
    ok_window = GetDlgItem(d, IDOK);
    EXPECT_EQ(GetDlgCtrlID(ok_window), IDOK);
    platform::testing::ClickButton(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  bool found = false;
  for (const Seen& s : rec.seen)
    if (s.msg == WM_COMMAND) {
      // The low word of wparam is the control's id and the high word the notification code; lparam
      // carries the control's window.
      EXPECT_EQ(LOWORD(s.wparam), IDOK);
      EXPECT_EQ(HIWORD(s.wparam), BN_CLICKED);
      EXPECT_EQ(reinterpret_cast<HWND>(s.lparam), ok_window);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(DialogLayer, EnterPressesTheDefaultButtonAndEscapeCancels) {
  // Settings has OK as its default button, so Enter arrives as that button's command, and the
  // recording procedure closes with the id it receives.
  EXPECT_EQ(Run(IDD_SETTINGS, [](HWND d) { platform::testing::PressEnter(d); }), IDOK);
  EXPECT_EQ(Run(IDD_SETTINGS, [](HWND d) { platform::testing::PressEscape(d); }), IDCANCEL);
}

TEST_F(DialogLayer, ADriverThatLeavesTheDialogOpenClosesItAsCancel) {
  // The driver returns without doing anything. The layer then closes the dialog itself, so a
  // forgetful test cannot hang.
  EXPECT_EQ(Run(IDD_SOUND, [](HWND) {}), IDCANCEL);
  // A procedure that ignores Cancel still ends.
  rec.onCommand = [](HWND, WORD, WORD) -> INT_PTR { return TRUE; };
  // Here the hook swallows the command without calling EndDialog, and the call must still return
  // IDCANCEL.
  EXPECT_EQ(Run(IDD_SOUND, [](HWND) {}), IDCANCEL);
}

TEST_F(DialogLayer, AutoCheckBoxesToggleWhenClickedAndDisabledControlsTakeNoInput) {
  Run(IDD_SOUND, [&](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_UNCHECKED);
    platform::testing::ClickButton(d, IDC_MUTE);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_CHECKED);
    platform::testing::ClickButton(d, IDC_MUTE);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_UNCHECKED);
    // Sets the state directly instead of toggling it, which leaves the box checked for the
    // disabled-control checks below.
    CheckDlgButton(d, IDC_MUTE, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_CHECKED);

    HWND mute = GetDlgItem(d, IDC_MUTE);
    // EnableWindow reports the earlier state, not success: nonzero means that the window was
    // already disabled.
    EXPECT_FALSE(EnableWindow(mute, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(mute));
    EXPECT_TRUE(EnableWindow(mute, FALSE));   // was disabled
    // A click on the disabled box must change neither its state nor the number of recorded
    // messages, so both are compared.
    std::size_t before = g_rec->seen.size();
    platform::testing::ClickButton(d, IDC_MUTE);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_CHECKED);
    EXPECT_EQ(g_rec->seen.size(), before);
    EnableWindow(mute, TRUE);
    EXPECT_TRUE(IsWindowEnabled(mute));
    EndDialog(d, 7);
  });
}

TEST_F(DialogLayer, ComboBoxesKeepItemsSelectionAndItemData) {
  std::vector<std::pair<WORD, WORD>> commands;
  // Only OK closes the dialog here; other commands are just noted, so the test can tell which
  // actions notify.
  rec.onCommand = [&](HWND d, WORD id, WORD code) -> INT_PTR {
    commands.emplace_back(id, code);
    if (id == IDOK) EndDialog(d, IDOK);
    return TRUE;
  };
  Run(IDD_SETTINGS, [&](HWND d) {
    const int id = IDC_PICTURE_POSITION;
    // A fresh list has no selection, which is reported as CB_ERR and not as index 0.
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0), CB_ERR);
    // Adding returns the new item's index. The results 0, 1, 2 also show that the strings keep
    // their order of arrival instead of being sorted.
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Stretch")), 0);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Fit")), 1);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Fill")), 2);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_SETCURSEL, 2, 0), 2);
    // An index outside the list clears the selection.
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_SETITEMDATA, 0, 0xFFFFFFFF), TRUE);
    // Data with all 32 bits set must come back unchanged, although the same bits read as a signed
    // 32-bit value would equal CB_ERR. The next line shows the real error, for index 3 in a list
    // of three.
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETITEMDATA, 0, 0), 0xFFFFFFFF);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETITEMDATA, 3, 0), CB_ERR);
    WCHAR buf[16];
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 3);
    EXPECT_EQ(std::u16string(buf), u"Fit");
    EXPECT_TRUE(commands.empty());  // setting by message notifies nothing

    // Acts as the user would, so unlike CB_SETCURSEL it must send exactly one CBN_SELCHANGE.
    platform::testing::SelectComboItem(d, id, 1);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0), 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(static_cast<WORD>(id), CBN_SELCHANGE));
    platform::testing::SelectComboItem(d, id, 9);  // no such item: nothing happens
    EXPECT_EQ(commands.size(), 1u);

    // Clearing the list has to drop the selection too, or it would point at an item that no longer
    // exists.
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(platform::testing::ComboItems(d, id).size(), 0u);
    platform::testing::ClickButton(d, IDOK);
  });
}

TEST_F(DialogLayer, TrackbarsClampTheirPositionAndReportMoves) {
  std::vector<Seen> scrolls;
  Run(IDD_SOUND, [&](HWND d) {
    const int id = IDC_VOLUME;
    SendDlgItemMessageW(d, id, TBM_SETTICFREQ, 10, 0);
    // The range travels in one value with the minimum in the low word and the maximum in the high
    // word.
    SendDlgItemMessageW(d, id, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    // Positions outside the range are clamped, not refused: 130 becomes 100 and -4 becomes 0.
    SendDlgItemMessageW(d, id, TBM_SETPOS, TRUE, 130);
    EXPECT_EQ(SendDlgItemMessageW(d, id, TBM_GETPOS, 0, 0), 100);
    SendDlgItemMessageW(d, id, TBM_SETPOS, TRUE, -4);
    EXPECT_EQ(SendDlgItemMessageW(d, id, TBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(d, id, TBM_GETRANGEMAX, 0, 0), 100);
    // Marks where the move's messages begin, so that nothing recorded during the setup is taken
    // for a scroll.
    std::size_t before = g_rec->seen.size();
    platform::testing::MoveTrackbar(d, id, 70);
    EXPECT_EQ(SendDlgItemMessageW(d, id, TBM_GETPOS, 0, 0), 70);
    for (std::size_t i = before; i < g_rec->seen.size(); ++i)
      if (g_rec->seen[i].msg == WM_VSCROLL) scrolls.push_back(g_rec->seen[i]);
    platform::testing::MoveTrackbar(d, id, 500);
    EXPECT_EQ(SendDlgItemMessageW(d, id, TBM_GETPOS, 0, 0), 100);
    EndDialog(d, 1);
  });
  ASSERT_FALSE(scrolls.empty());
  // The low word holds the kind of scroll and the high word the new position. The vector was
  // filled inside the driver and is checked after the dialog has ended.
  EXPECT_EQ(LOWORD(scrolls[0].wparam), TB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(scrolls[0].wparam), 70);
}

TEST_F(DialogLayer, DialogsNestAndTheInnerOneEndsFirst) {
  std::vector<int> order;
  rec.onCommand = [&](HWND d, WORD id, WORD) -> INT_PTR {
    if (id == IDC_SOUND_SETTINGS) {
      // Runs a second modal dialog from within the first one's command handler, with the first as
      // its owner. The outer handler waits here, so the inner result is noted before the outer
      // dialog goes on.
      INT_PTR inner = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SOUND), d, RecordingProc, 0);
      order.push_back(static_cast<int>(inner));
    } else if (id == IDOK || id == IDCANCEL) {
      EndDialog(d, id);
    }
    return TRUE;
  };
  // Installed directly instead of through Run, because one driver serves both dialogs and needs
  // the template id to tell them apart.
  platform::testing::SetDialogDriver([&](HWND d, int tid) {
    order.push_back(tid);
    if (tid == IDD_SETTINGS) {
      platform::testing::ClickButton(d, IDC_SOUND_SETTINGS);
      // Reached only after the inner dialog has closed, and shows that its end did not take the
      // outer one with it.
      EXPECT_TRUE(platform::testing::IsDialogOpen(d));
      platform::testing::ClickButton(d, IDOK);
    } else {
      platform::testing::ClickButton(d, IDCANCEL);
    }
  });
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SETTINGS), nullptr, RecordingProc, 0), IDOK);
  // The outer driver notes its template, its click opens the inner dialog whose driver notes the
  // second, and the inner result IDCANCEL comes last.
  EXPECT_EQ(order, (std::vector<int>{IDD_SETTINGS, IDD_SOUND, IDCANCEL}));
}

TEST_F(DialogLayer, TheCaptionIsTheDialogWindowsText) {
  // The text is set during initialisation, so the driver, which runs afterwards, must already find
  // it.
  rec.onInit = [](HWND d) { SetWindowTextW(d, u"Orvalis"); };
  Run(IDD_SETTINGS, [](HWND d) {
    WCHAR buf[32];
    GetWindowTextW(d, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"Orvalis");
    EXPECT_TRUE(IsWindow(d));
  });
}

}  // namespace
