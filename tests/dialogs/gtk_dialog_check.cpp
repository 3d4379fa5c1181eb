// The settings dialog on a display (run under a virtual X server): shown with GTK, with its
// controls at their places, and acted on through the widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "crt/wstr.h"
#include "dialog_resources.h"
#include "res/dialog_ids.h"
#include "shell/settings_dialogs.h"
#include "testing/dialog_testing.h"
#include "testing/win32_testing.h"
#include "win32/commctrl.h"
#include "win32/dialogs.h"
#include "win32/window_backend.h"

namespace {

namespace pt = platform::testing;

class Saver : public CD3DScreensaver {
 public:
  Saver() : settings(*this) { crt::WcsCopyTruncate(title_, 200, u"Orvalis"); }
  void ShowSettingsDialog() override { settings.ShowSettingsDialog(); }
  INT_PTR SoundDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) override { return settings.SoundDialogProc(h, m, w, l); }
  SaverSettingsDialogs settings;
};

const pt::ShownWidget* ById(const std::vector<pt::ShownWidget>& ws, int id) {
  for (const auto& w : ws)
    if (w.id == id) return &w;
  return nullptr;
}

// ORVALIS_DIALOG_SHOTS=<folder> keeps a picture of every dialog shown (<id>.png).
void Shoot(HWND d, int id) {
  if (const char* dir = std::getenv("ORVALIS_DIALOG_SHOTS")) {
    std::string path = std::string(dir) + "/" + std::to_string(id) + ".png";
    EXPECT_TRUE(pt::SaveShownDialog(d, path.c_str()));
  }
}

TEST(DialogsOnDisplay, SettingsDialogShowsItsControls) {
  if (platform::IsHeadless()) GTEST_SKIP() << "no display";
  ASSERT_TRUE(dialogs_test::InstallDialogResources());
  Saver saver;
  std::vector<int> seen;
  std::vector<pt::ShownWidget> widgets;
  pt::SetDialogDriver([&](HWND d, int id) {
    seen.push_back(id);
    EXPECT_TRUE(pt::ShownWithToolkit(d));
    if (id == IDD_SETTINGS) {
      EXPECT_EQ(pt::ShownTitle(d), u"Orvalis");
      widgets = pt::ShownWidgets(d);
      Shoot(d, id);
      pt::SelectComboItem(d, IDC_PICTURE_POSITION, kPicPosFit);
      EXPECT_EQ(SendDlgItemMessageW(d, IDC_PICTURE_POSITION, CB_GETCURSEL, 0, 0), kPicPosFit);
      pt::ClickButton(d, IDC_SOUND_SETTINGS);  // nested, through the GTK button
      pt::ClickButton(d, IDC_DISPLAY_SETTINGS);
      pt::ClickButton(d, IDCANCEL);
    } else if (id == IDD_DISPLAY) {
      Shoot(d, id);
      auto shown = pt::ShownWidgets(d);
      const pt::ShownWidget* automatic = ById(shown, IDC_AUTOMATIC_TEXT);
      ASSERT_NE(automatic, nullptr);
      EXPECT_FALSE(automatic->visible);  // a hidden static
      pt::PressEscape(d);  // through the window's key handler
    } else if (id == IDD_SOUND) {
      Shoot(d, id);
      auto sound = pt::ShownWidgets(d);
      const pt::ShownWidget* bar = ById(sound, IDC_VOLUME);
      ASSERT_NE(bar, nullptr);
      EXPECT_TRUE(bar->visible);
      EXPECT_GT(bar->height, bar->width);  // vertical
      pt::MoveTrackbar(d, IDC_VOLUME, 40);
      EXPECT_EQ(SendDlgItemMessageW(d, IDC_VOLUME, TBM_GETPOS, 0, 0), 40);
      pt::ClickButton(d, IDC_MUTE);
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_CHECKED);
      pt::PressEnter(d);  // the default button: OK
      EXPECT_FALSE(pt::IsDialogOpen(d));
    }
  });
  saver.ShowSettingsDialog();
  pt::SetDialogDriver({});
  EXPECT_EQ(seen, (std::vector<int>{IDD_SETTINGS, IDD_SOUND, IDD_DISPLAY}));
  EXPECT_EQ(ReadSoundVolume(), 60);
  EXPECT_EQ(ReadMuteSound(), 1);

  ASSERT_EQ(widgets.size(), 12u);
  for (const auto& w : widgets) {
    EXPECT_TRUE(w.visible) << w.kind << " " << w.id;
    EXPECT_TRUE(w.sensitive) << w.id;
    EXPECT_GT(w.width, 0);
    EXPECT_GT(w.height, 0);
  }
  const pt::ShownWidget* ok = ById(widgets, IDOK);
  const pt::ShownWidget* cancel = ById(widgets, IDCANCEL);
  const pt::ShownWidget* combo = ById(widgets, IDC_PICTURE_POSITION);
  const pt::ShownWidget* display = ById(widgets, IDC_DISPLAY_SETTINGS);
  ASSERT_TRUE(ok && cancel && combo && display);
  EXPECT_EQ(ok->text, u"OK");
  EXPECT_EQ(display->text, u"_Display Settings...");
  EXPECT_EQ(combo->text, u"Fill");
  // The template's layout: OK above Cancel in the right column, the combo left of them.
  EXPECT_LT(ok->y, cancel->y);
  EXPECT_EQ(ok->x, cancel->x);
  EXPECT_LT(combo->x + combo->width, ok->x);
  EXPECT_LT(combo->y, display->y);
}

// Runs last: the termination request stays for the rest of the process.
TEST(DialogsOnDisplay, ATerminationSignalEndsTheOpenDialogsAsCancel) {
  if (platform::IsHeadless()) GTEST_SKIP() << "no display";
  ASSERT_TRUE(dialogs_test::InstallDialogResources());
  Saver saver;
  const int volume_before = ReadSoundVolume();
  std::vector<int> seen;
  std::vector<bool> open_after;
  pt::SetDialogDriver([&](HWND d, int id) {
    seen.push_back(id);
    if (id == IDD_SETTINGS) {
      pt::ClickButton(d, IDC_SOUND_SETTINGS);
      open_after.push_back(pt::IsDialogOpen(d));
      pt::RunToolkitFor(500);
      open_after.push_back(pt::IsDialogOpen(d));
    } else if (id == IDD_SOUND) {
      pt::MoveTrackbar(d, IDC_VOLUME, 90);
      platform::testing::RaiseTermination();
      pt::RunToolkitFor(1000);  // the dialog's loop sees the request and cancels
      open_after.push_back(pt::IsDialogOpen(d));
    }
  });
  saver.ShowSettingsDialog();
  pt::SetDialogDriver({});
  EXPECT_EQ(seen, (std::vector<int>{IDD_SETTINGS, IDD_SOUND}));
  // The inner dialog ends first, then the one below it: every open dialog is cancelled.
  EXPECT_EQ(open_after, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(ReadSoundVolume(), volume_before);  // nothing stored
}

}  // namespace

int main(int argc, char** argv) {
  // The test runs on the virtual X server's display, whatever the environment says.
  unsetenv("ORVALIS_HEADLESS");
  char dir[] = "/tmp/orvalis-gtk-XXXXXX";
  if (mkdtemp(dir)) setenv("ORVALIS_REGISTRY_DIR", dir, 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (std::system(cmd.c_str()) != 0) rc = rc ? rc : 1;
  return rc;
}
