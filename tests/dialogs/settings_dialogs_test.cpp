// The settings, sound and display dialogs driven headless, with the registry in a folder of the
// test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "dialog_resources.h"
#include "res/dialog_ids.h"
#include "res/orvalis_ids.h"
#include "shell/settings_dialogs.h"
#include "testing/dialog_testing.h"
#include "testing/win32_testing.h"
#include "win32/commctrl.h"
#include "win32/dialogs.h"
#include "win32/processthreads.h"
#include "win32/winres.h"

namespace {

namespace pt = platform::testing;

// The application's side as it forwards to the settings object.
class TestSaver : public CD3DScreensaver {
 public:
  TestSaver() : settings(*this) { crt::WcsCopyTruncate(title_, 200, u"Orvalis"); }
  void ShowSettingsDialog() override { settings.ShowSettingsDialog(); }
  void ShowInfoDialog(HWND parent) override { settings.ShowInfoDialog(parent); }
  void LoadSettings() override { settings.LoadSettings(); }
  INT_PTR SoundDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) override { return settings.SoundDialogProc(h, m, w, l); }

  // One monitor with one adapter whose windowed device lists three modes.
  AdapterRecord& AddAdapter(bool hw, bool compatible_hw, bool sw, bool compatible_sw) {
    // The returned reference is the very record stored in adapters_[0], so a test can set
    // preferred values before a dialog opens and watch the dialog change them while it runs. A
    // second call would replace the pointer in slot 0, so a saver holds at most one adapter from
    // here.
    auto* a = new AdapterRecord{};
    a->monitorIndex = 0;
    a->hasHardware = hw;
    a->compatibleHardware = compatible_hw;
    a->hasSoftware = sw;
    a->compatibleSoftware = compatible_sw;
    a->deviceCount = 1;
    a->windowedDeviceIndex = 0;
    DeviceRecord& d = a->devices[0];
    const DeviceModeRecord modes[] = {{640, 480, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8},
                                      {800, 600, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8},
                                      {1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_D16}};
    d.modeCount = 3;
    for (int i = 0; i < 3; ++i) d.modes[i] = modes[i];
    adapters_[0] = a;
    adapterCount_ = 1;
    monitors_[0] = MonitorRecord{};
    crt::WcsCopyTruncate(monitors_[0].adapterDescription, 128, u"Virtual adapter");
    monitors_[0].monitor = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(1));
    monitors_[0].adapterIndex = 0;
    monitorCount_ = 1;
    return *a;
  }

  SaverSettingsDialogs settings;
};

std::u16string KeyPath() { return kDefaultSettingsKeyPath; }

// Keeps a missing value apart from a stored 0: a missing key, a missing value, a type other than
// REG_DWORD or a failed query all give nullopt. Tests compare the result with 0u to prove that a
// value was written.
std::optional<DWORD> ReadDword(const std::u16string& path, const WCHAR* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, v = 0, size = sizeof v;
  LSTATUS st = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  if (st != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return v;
}

void WriteValue(const WCHAR* name, DWORD type, const void* data, DWORD size) {
  HKEY k = OpenSettingsKey();
  ASSERT_NE(k, nullptr);
  RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}

std::u16string Text(HWND d, int id) {
  WCHAR buf[512];
  UINT n = GetDlgItemTextW(d, id, buf, 512);
  return std::u16string(buf, n);
}

std::u16string String(UINT id) {
  WCHAR buf[512];
  int n = LoadStringW(nullptr, id, buf, 512);
  return std::u16string(buf, static_cast<std::size_t>(n));
}

LRESULT Msg(HWND d, int id, UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageW(d, id, msg, w, l); }

class SettingsDialogs : public ::testing::Test {
 protected:
  // The order matters: the registry folder is made and named in the environment before anything
  // touches the settings, and the remembered picture position is dropped after that, so that no
  // value from an earlier test reaches this one. mkdtemp writes the final name into its argument,
  // which is why tmpl is an array and not a pointer to a literal.
  void SetUp() override {
    char tmpl[] = "/tmp/orvalis-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ORVALIS_REGISTRY_DIR", dir_.c_str(), 1);
    pt::SetHeadless(true);
    pt::ResetWindowSystem();
    ASSERT_TRUE(dialogs_test::InstallDialogResources());
    ResetPicPosSetting();
    pt::SetSpawnHook([this](const std::vector<std::string>& argv) {
      spawned_.push_back(argv);
      return true;
    });
  }
  // The driver and the spawn hook are cleared first because they refer to the fixture or to locals
  // of the test body. The folder is removed before the variable that names it is unset, and a
  // failed removal is reported as a test failure.
  void TearDown() override {
    pt::SetDialogDriver({});
    pt::SetSpawnHook({});
    pt::ResetWindowSystem();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    unsetenv("ORVALIS_REGISTRY_DIR");
  }
  // Runs the settings dialog with a driver per dialog template.
  void RunSettings(TestSaver& saver, std::function<void(HWND, int)> driver) {
    // The driver has to be in place before ShowSettingsDialog(), which comes back only after the
    // dialog has ended. It is called for the settings dialog and again for a dialog opened from
    // it, told apart by the template id, and it is taken out afterwards because it may refer to
    // the caller's locals.
    pt::SetDialogDriver(std::move(driver));
    saver.ShowSettingsDialog();
    pt::SetDialogDriver({});
  }
  // The click on the sound button runs the nested dialog to its end: the lambda is entered a
  // second time with IDD_SOUND before ClickButton() returns, and only then is the settings dialog
  // cancelled. That Cancel does not undo what the sound dialog's OK has stored.
  void RunSound(TestSaver& saver, std::function<void(HWND)> driver) {
    RunSettings(saver, [&](HWND d, int id) {
      if (id == IDD_SETTINGS) {
        pt::ClickButton(d, IDC_SOUND_SETTINGS);
        pt::ClickButton(d, IDCANCEL);
      } else if (id == IDD_SOUND) {
        driver(d);
      }
    });
  }
  // settings_button decides what becomes of changes the display dialog accepted: IDOK writes them
  // to the registry, while the default IDCANCEL replaces them with what the registry holds.
  void RunDisplay(TestSaver& saver, std::function<void(HWND)> driver, int settings_button = IDCANCEL) {
    RunSettings(saver, [&](HWND d, int id) {
      if (id == IDD_SETTINGS) {
        pt::ClickButton(d, IDC_DISPLAY_SETTINGS);
        pt::ClickButton(d, settings_button);
      } else if (id == IDD_DISPLAY) {
        driver(d);
      }
    });
  }
  std::string dir_;
  std::vector<std::vector<std::string>> spawned_;
};

// Opening alone writes AllScreensSame and the per-screen values, so they exist although the dialog
// is cancelled; the picture position waits for OK. The adapter is needed because its monitor,
// index 0, supplies the subkey Screen 1.
TEST_F(SettingsDialogs, AFreshUserSeesFillAndOpeningCreatesTheKeyWithThePerScreenValues) {
  TestSaver saver;
  saver.AddAdapter(true, true, true, true);
  bool shown = false;
  RunSettings(saver, [&](HWND d, int id) {
    ASSERT_EQ(id, IDD_SETTINGS);
    shown = true;
    WCHAR caption[64];
    GetWindowTextW(d, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Orvalis");
    EXPECT_EQ(pt::ComboItems(d, IDC_PICTURE_POSITION), (std::vector<std::u16string>{u"Stretch", u"Fit", u"Fill"}));
    // The position constants double as combo indexes: Stretch is 0, Fit 1 and Fill 2, and Fill is
    // the default when nothing is stored.
    EXPECT_EQ(Msg(d, IDC_PICTURE_POSITION, CB_GETCURSEL), kPicPosFill);
    pt::ClickButton(d, IDCANCEL);
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(ReadDword(KeyPath(), u"AllScreensSame"), 0u);
  for (const WCHAR* name : {u"Leave Black", u"Disable Hardware", u"Width", u"Height", u"Format"})
    EXPECT_TRUE(ReadDword(KeyPath() + u"Screen 1", name).has_value()) << crt::Utf8FromUtf16(name);
  // Cancel writes no picture position.
  EXPECT_FALSE(ReadDword(KeyPath(), kPicPosValue).has_value());
}

TEST_F(SettingsDialogs, OkStoresThePicturePositionUnderItsQuotedName) {
  TestSaver saver;
  RunSettings(saver, [](HWND d, int) {
    pt::SelectComboItem(d, IDC_PICTURE_POSITION, kPicPosFit);
    pt::ClickButton(d, IDOK);
  });
  EXPECT_EQ(ReadDword(KeyPath(), u"\"PicPos\""), 1u);
  EXPECT_FALSE(ReadDword(KeyPath(), u"PicPos").has_value());
  EXPECT_EQ(PicPosSetting(), kPicPosFit);
  // A later dialog shows the stored position.
  RunSettings(saver, [](HWND d, int) {
    EXPECT_EQ(Msg(d, IDC_PICTURE_POSITION, CB_GETCURSEL), kPicPosFit);
    pt::ClickButton(d, IDCANCEL);
  });
}

TEST_F(SettingsDialogs, OkWithoutASelectionKeepsThePicturePosition) {
  TestSaver saver;
  DWORD stretch = 0;
  // Stretch (0) differs from the default Fill (2), so a fall back to the default would show up in
  // the checks below.
  WriteValue(kPicPosValue, REG_DWORD, &stretch, 4);
  RunSettings(saver, [](HWND d, int) {
    Msg(d, IDC_PICTURE_POSITION, CB_SETCURSEL, 7);  // clears the selection
    pt::ClickButton(d, IDOK);
  });
  EXPECT_EQ(ReadDword(KeyPath(), kPicPosValue), 0u);
  EXPECT_EQ(PicPosSetting(), kPicPosStretch);
}

// The trackbar's top is its position 0, so volume is 100 minus position: position 70 stores 30,
// and the stored 30 puts the thumb back at 70. Both runs cancel the settings dialog, and still the
// first one's values stay, because the sound dialog's own OK writes them.
TEST_F(SettingsDialogs, TheSoundDialogStartsLoudAndUnmutedAndStoresTheVolumeTheTrackbarGives) {
  TestSaver saver;
  RunSound(saver, [](HWND d) {
    EXPECT_EQ(Msg(d, IDC_VOLUME, TBM_GETPOS), 0);  // the top: volume 100
    EXPECT_EQ(Msg(d, IDC_VOLUME, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(Msg(d, IDC_VOLUME, TBM_GETRANGEMAX), 100);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_UNCHECKED);
    pt::MoveTrackbar(d, IDC_VOLUME, 70);
    pt::ClickButton(d, IDC_MUTE);
    pt::ClickButton(d, IDOK);
  });
  EXPECT_EQ(ReadDword(KeyPath(), u"\"SoundVolume\""), 30u);
  EXPECT_EQ(ReadDword(KeyPath(), u"\"MuteSound\""), 1u);
  EXPECT_EQ(ReadSoundVolume(), 30);
  EXPECT_EQ(ReadMuteSound(), 1);
  RunSound(saver, [](HWND d) {
    EXPECT_EQ(Msg(d, IDC_VOLUME, TBM_GETPOS), 70);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_MUTE), BST_CHECKED);
    pt::MoveTrackbar(d, IDC_VOLUME, 0);
    pt::ClickButton(d, IDC_MUTE);
    pt::ClickButton(d, IDCANCEL);  // changes nothing
  });
  EXPECT_EQ(ReadSoundVolume(), 30);
  EXPECT_EQ(ReadMuteSound(), 1);
}

// Each case stores one value and lists what the three readers then give. The number is taken as
// signed before it is clamped: 0xFFFFFFFF is -1 and becomes 0, 250 becomes 100, and 9 becomes 1
// for the mute flag. Data of a wrong type or size is not clamped but replaced by the default: 2,
// 100 and 0 in column order.
TEST_F(SettingsDialogs, StoredValuesOutsideTheirRangesAreClampedWhenRead) {
  struct Case {
    const WCHAR* name;
    DWORD type;
    std::vector<BYTE> bytes;
    int picPos, volume, mute;
  };
  auto dword = [](DWORD v) {
    return std::vector<BYTE>{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                             static_cast<BYTE>(v >> 24)};
  };
  const Case cases[] = {
      {kPicPosValue, REG_DWORD, dword(7), 2, 100, 0},
      {kPicPosValue, REG_DWORD, dword(0xFFFFFFFFu), 0, 100, 0},
      {kPicPosValue, REG_SZ, {'1', 0, 0, 0}, 2, 100, 0},  // another type: the default
      {kSoundVolumeValue, REG_DWORD, dword(250), 2, 100, 0},
      {kSoundVolumeValue, REG_DWORD, dword(static_cast<DWORD>(-5)), 2, 0, 0},
      {kSoundVolumeValue, REG_BINARY, {30, 0}, 2, 100, 0},  // another size: the default
      {kMuteSoundValue, REG_DWORD, dword(9), 2, 100, 1},
  };
  for (const Case& c : cases) {
    HKEY k = OpenSettingsKey();
    ASSERT_NE(k, nullptr);
    // All three values are removed first, so the two that a case does not set show their defaults
    // and nothing stays from the case before.
    for (const WCHAR* n : {kPicPosValue, kSoundVolumeValue, kMuteSoundValue}) RegDeleteValueW(k, n);
    RegSetValueExW(k, c.name, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    RegCloseKey(k);
    // The picture position is remembered between calls and has to be dropped to be read again; the
    // volume and mute readers are called without such a step.
    ResetPicPosSetting();
    EXPECT_EQ(PicPosSetting(), c.picPos) << crt::Utf8FromUtf16(c.name);
    EXPECT_EQ(ReadSoundVolume(), c.volume) << crt::Utf8FromUtf16(c.name);
    EXPECT_EQ(ReadMuteSound(), c.mute) << crt::Utf8FromUtf16(c.name);
  }
  // The sound dialog shows a clamped volume.
  DWORD loud = 250;
  WriteValue(kSoundVolumeValue, REG_DWORD, &loud, 4);
  TestSaver saver;
  RunSound(saver, [](HWND d) {
    EXPECT_EQ(Msg(d, IDC_VOLUME, TBM_GETPOS), 0);
    pt::ClickButton(d, IDCANCEL);
  });
}

// Automatic takes entry 0, so mode n stands at entry n + 1 and carries n as its item data: entry 3
// holds 2. The preferred 800 by 600 is mode 1 and therefore entry 2. Automatic itself carries
// 0xFFFFFFFF, which is no mode index.
TEST_F(SettingsDialogs, TheDisplayDialogListsTheModesAndPicksThePreferredOne) {
  TestSaver saver;
  AdapterRecord& a = saver.AddAdapter(true, true, true, true);
  a.preferredWidth = 800;
  a.preferredHeight = 600;
  a.preferredFormat = D3DFMT_A8R8G8B8;
  RunDisplay(saver, [&](HWND d) {
    EXPECT_EQ(pt::ComboItems(d, IDC_MODE_LIST),
              (std::vector<std::u16string>{u"Automatic", u"640 by 480, 32 bit color", u"800 by 600, 32 bit color",
                                           u"1024 by 768, 16 bit color"}));
    EXPECT_EQ(Msg(d, IDC_MODE_LIST, CB_GETCURSEL), 2);
    EXPECT_EQ(Msg(d, IDC_MODE_LIST, CB_GETITEMDATA, 0), 0xFFFFFFFF);
    EXPECT_EQ(Msg(d, IDC_MODE_LIST, CB_GETITEMDATA, 3), 2);
    EXPECT_EQ(Text(d, IDC_ADAPTER_NAME), u"Virtual adapter");
    EXPECT_EQ(Text(d, IDC_RENDERING), String(IDS_RAN_HAL));
    pt::SelectComboItem(d, IDC_MODE_LIST, 3);
    // A selection changes the record at once, before OK. Automatic is expressed as width, height
    // and format all 0.
    EXPECT_EQ(a.preferredWidth, 1024u);
    EXPECT_EQ(a.preferredHeight, 768u);
    EXPECT_EQ(a.preferredFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
    pt::SelectComboItem(d, IDC_MODE_LIST, 0);
    EXPECT_EQ(a.preferredWidth, 0u);
    EXPECT_EQ(a.preferredHeight, 0u);
    EXPECT_EQ(a.preferredFormat, 0u);
    pt::SelectComboItem(d, IDC_MODE_LIST, 1);
    pt::ClickButton(d, IDOK);
  }, IDOK);
  // The display dialog's OK keeps the change; the settings dialog's OK writes it.
  EXPECT_EQ(a.preferredWidth, 640u);
  // Entry 1 is mode 0, 640 by 480 in X8R8G8B8. It reaches the registry because the settings dialog
  // was closed with IDOK, passed as the last argument above.
  EXPECT_EQ(ReadDword(KeyPath() + u"Screen 1", u"Width"), 640u);
  EXPECT_EQ(ReadDword(KeyPath() + u"Screen 1", u"Format"), static_cast<DWORD>(D3DFMT_X8R8G8B8));
}

// There are two levels of undo: the display dialog goes back to its copies, and the settings
// dialog rereads the registry. The registry holds 800 at that point because opening the settings
// dialog writes the current records, so the 640 accepted in between is lost again.
TEST_F(SettingsDialogs, DisplayCancelRestoresTheRecordsAndSettingsCancelReloadsThemFromTheRegistry) {
  TestSaver saver;
  AdapterRecord& a = saver.AddAdapter(true, true, true, true);
  a.preferredWidth = 800;
  a.preferredHeight = 600;
  a.preferredFormat = D3DFMT_A8R8G8B8;
  saver.allScreensSame_ = 1;
  // Display Cancel: back to the copies.
  RunDisplay(saver, [&](HWND d) {
    pt::ClickButton(d, IDC_DISABLE_HARDWARE);
    pt::SelectComboItem(d, IDC_MODE_LIST, 0);
    EXPECT_TRUE(a.disableHardware);
    saver.allScreensSame_ = 0;
    pt::ClickButton(d, IDCANCEL);
  });
  EXPECT_FALSE(a.disableHardware);
  EXPECT_EQ(a.preferredWidth, 800u);
  EXPECT_EQ(saver.allScreensSame_, 1u);
  // Display OK, then settings Cancel: what the registry holds (written when the dialog opened).
  RunDisplay(saver, [&](HWND d) {
    pt::ClickButton(d, IDC_DISABLE_HARDWARE);
    pt::SelectComboItem(d, IDC_MODE_LIST, 1);
    pt::ClickButton(d, IDOK);
    EXPECT_TRUE(a.disableHardware);
    EXPECT_EQ(a.preferredWidth, 640u);
  }, IDCANCEL);
  EXPECT_FALSE(a.disableHardware);
  EXPECT_EQ(a.preferredWidth, 800u);
  EXPECT_EQ(ReadDword(KeyPath() + u"Screen 1", u"Disable Hardware"), 0u);
}

// The box needs hardware that is both present and compatible: the second case has hardware that is
// not compatible, so the box is disabled and rendering is by software. The mode controls stay
// enabled in all four cases, even when nothing can render.
TEST_F(SettingsDialogs, TheHardwareCheckBoxIsOfferedOnlyWithCompatibleHardwareAndChangesTheRenderingText) {
  struct Case {
    bool hw, compatHw, sw, compatSw;
    bool offered;
    UINT rendering;
  };
  const Case cases[] = {
      {true, true, true, true, true, IDS_RAN_HAL},
      {true, false, true, true, false, IDS_RAN_SW},
      {false, false, true, true, false, IDS_RAN_SW},
      {false, false, false, false, false, IDS_RAN_NONE},
  };
  for (const Case& c : cases) {
    TestSaver saver;
    saver.AddAdapter(c.hw, c.compatHw, c.sw, c.compatSw);
    RunDisplay(saver, [&](HWND d) {
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_DISABLE_HARDWARE)) != FALSE, c.offered);
      EXPECT_EQ(Text(d, IDC_RENDERING), String(c.rendering));
      for (int id : {IDC_MODE_GROUP, IDC_MODE_LABEL, IDC_MODE_LIST, IDC_MODE_NOTE})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, id)));
      if (c.offered) {
        pt::ClickButton(d, IDC_DISABLE_HARDWARE);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_DISABLE_HARDWARE), BST_CHECKED);
        EXPECT_EQ(Text(d, IDC_RENDERING), String(IDS_RAN_SW));
      }
      pt::ClickButton(d, IDCANCEL);
    });
  }
}

// The text depends first on the hardware: absent, disabled, incompatible or good. Disabled wins
// over compatible, as the last three cases have both flags set. Software then picks among good,
// bad and missing, while the case with good hardware needs no software at all.
TEST_F(SettingsDialogs, TheHelpTextFollowsTheAdaptersFlags) {
  struct Case {
    bool hw, disabled, compatHw, sw, compatSw;
    UINT string;
  };
  const Case cases[] = {
      {true, false, true, false, false, IDS_INFO_GOOD_HAL},
      {true, false, false, true, true, IDS_INFO_BAD_HAL_GOOD_SW},
      {true, false, false, true, false, IDS_INFO_BAD_HAL_BAD_SW},
      {true, false, false, false, false, IDS_INFO_BAD_HAL_NO_SW},
      {false, false, false, true, true, IDS_INFO_NO_HAL_GOOD_SW},
      {false, false, false, true, false, IDS_INFO_NO_HAL_BAD_SW},
      {false, false, false, false, false, IDS_INFO_NO_HAL_NO_SW},
      {true, true, true, true, true, IDS_INFO_DISABLED_HAL_GOOD_SW},
      {true, true, true, true, false, IDS_INFO_DISABLED_HAL_BAD_SW},
      {true, true, true, false, false, IDS_INFO_DISABLED_HAL_NO_SW},
  };
  for (const Case& c : cases) {
    AdapterRecord a{};
    a.hasHardware = c.hw;
    a.disableHardware = c.disabled;
    a.compatibleHardware = c.compatHw;
    a.hasSoftware = c.sw;
    a.compatibleSoftware = c.compatSw;
    EXPECT_EQ(DisplaySettingsDialog::HelpStringId(&a, true), c.string) << c.string;
    EXPECT_EQ(DisplaySettingsDialog::HelpStringId(&a, false), static_cast<UINT>(IDS_INFO_NO_HAL_NO_SW));
  }
  EXPECT_EQ(DisplaySettingsDialog::HelpStringId(nullptr, true), static_cast<UINT>(IDS_INFO_NO_HAL_NO_SW));

  TestSaver saver;
  saver.AddAdapter(true, true, false, false);
  pt::TakeMessageBoxes();
  RunDisplay(saver, [](HWND d) {
    pt::ClickButton(d, IDC_DISPLAY_HELP);
    pt::ClickButton(d, IDOK);
  });
  auto boxes = pt::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, String(IDS_INFO_GOOD_HAL));
  EXPECT_EQ(boxes[0].caption, u"Virtual adapter");
  EXPECT_EQ(boxes[0].type, MB_ICONINFORMATION);
}

TEST_F(SettingsDialogs, WithoutAnAdapterTheDisplayDialogOffersOnlyAutomatic) {
  TestSaver saver;  // no monitors, no adapters (as headless without Direct3D)
  pt::TakeMessageBoxes();
  RunDisplay(saver, [](HWND d) {
    EXPECT_EQ(pt::ComboItems(d, IDC_MODE_LIST), (std::vector<std::u16string>{u"Automatic"}));
    EXPECT_EQ(Msg(d, IDC_MODE_LIST, CB_GETCURSEL), 0);
    EXPECT_EQ(Text(d, IDC_RENDERING), String(IDS_RAN_NONE));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_DISABLE_HARDWARE)));
    // Selecting Automatic and asking for help both have to work with no adapter record to change
    // or describe; help then gives the same text as for a null adapter.
    pt::SelectComboItem(d, IDC_MODE_LIST, 0);
    pt::ClickButton(d, IDC_DISPLAY_HELP);
    pt::ClickButton(d, IDOK);
  });
  auto boxes = pt::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, String(IDS_INFO_NO_HAL_NO_SW));
}

// Only %1 enclosed in double quotes is a placeholder; it is replaced where it stands, with the
// quotes and the rest of the command kept. Otherwise the address is added at the end after one
// blank.
TEST_F(SettingsDialogs, TheBrowserCommandGetsTheUrlInsideTheQuotedPlaceholderOrAfterABlank) {
  struct Case {
    const char16_t* command;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"\"C:\\b.exe\" -url \"%1\"", u"\"C:\\b.exe\" -url \"http://x/?a=1&b=2\""},
      {u"browser \"%1\" --new", u"browser \"http://x/?a=1&b=2\" --new"},
      {u"browser", u"browser http://x/?a=1&b=2"},
      {u"browser %1", u"browser %1 http://x/?a=1&b=2"},  // an unquoted %1 stays
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeBrowserCommand(c.command, u"http://x/?a=1&b=2"), c.expected);
}

TEST_F(SettingsDialogs, TheWebsiteButtonStartsTheRegisteredBrowserWithTheAddressAndQuery) {
  TestSaver saver;
  RunSettings(saver, [](HWND d, int) {
    pt::ClickButton(d, IDC_WEBSITE);
    pt::ClickButton(d, IDCANCEL);
  });
  ASSERT_EQ(spawned_.size(), 1u);
  ASSERT_EQ(spawned_[0].size(), 2u);  // the '&' of the query splits nothing
  EXPECT_EQ(spawned_[0][0], "xdg-open");
  EXPECT_EQ(spawned_[0][1], crt::Utf8FromUtf16(WebsiteAddress()));
  EXPECT_NE(spawned_[0][1].find("?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&utm_nooverride=1"),
            std::string::npos);
  // No registered command: nothing is started.
  spawned_.clear();
  EXPECT_FALSE(LaunchBrowser(std::nullopt, u"http://x/"));
  EXPECT_TRUE(spawned_.empty());
}

TEST_F(SettingsDialogs, TheInformationDialogIsNotInTheResourcesAndShowsNothing) {
  TestSaver saver;
  bool driven = false;
  pt::SetDialogDriver([&](HWND, int) { driven = true; });
  saver.ShowInfoDialog(nullptr);
  EXPECT_FALSE(driven);
}

TEST_F(SettingsDialogs, TheSettingsTableOfThisProgramStoresAndShowsNothing) {
  // Each entry starts as type 2 with control id 0, and type 2 is left out when the table is
  // stored.
  SettingsTable t{};
  InitSettingsTable(t);
  const char16_t* names[] = {u"Path", u"URL1", u"file_path"};
  for (int i = 0; i < kSettingsEntries; ++i) {
    EXPECT_EQ(t.entries[i].type, 2);
    EXPECT_EQ(t.entries[i].controlId, 0);
    EXPECT_EQ(std::u16string(t.entries[i].valueName), names[i]);
  }
  EXPECT_EQ(std::u16string(t.entries[0].text), u"C://");
  HKEY k = OpenSettingsKey();
  ASSERT_NE(k, nullptr);
  StoreSettingsTable(t, k);
  DWORD type = 0, size = 0;
  EXPECT_NE(RegQueryValueExW(k, u"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // The other entry types do what they say.
  t.entries[0].type = 0;
  // 0x101 is 257, yet the last check of this test reads 1 back, so the value is not stored in
  // full.
  t.entries[0].value = 0x101;
  t.entries[1].type = 1;
  crt::WcsCopyTruncate(t.entries[1].text, 260, u"text");
  StoreSettingsTable(t, k);
  EXPECT_EQ(RegQueryValueExW(k, u"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(RegQueryValueExW(k, u"URL1", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The size does not follow the text: 518 bytes are 259 characters of two bytes, one less than
  // the 260 given as the buffer's length, while the four letters with a terminator would take 10.
  EXPECT_EQ(size, 518u);
  RegCloseKey(k);
  EXPECT_EQ(ReadDword(KeyPath(), u"Path"), 1u);
}

}  // namespace

namespace {

// The shell's settings mode with the real (headless) adapters, and what a later start reads.
TEST_F(SettingsDialogs, SettingsModeOfTheShellOpensTheDialogAndALaterStartReadsWhatItStored) {
  const char* argv[] = {"orvalis", "/c"};
  platform::SetCommandLineArgs(2, argv);
  DWORD chosen_width = 0;
  {
    SettingsModeSaver saver;
    ASSERT_TRUE(SUCCEEDED(saver.Startup(GetModuleHandleW(nullptr))));
    ASSERT_EQ(saver.mode_, kSaverModeSettings);
    std::vector<int> seen;
    pt::SetDialogDriver([&](HWND d, int id) {
      seen.push_back(id);
      if (id == IDD_SETTINGS) {
        pt::SelectComboItem(d, IDC_PICTURE_POSITION, kPicPosStretch);
        pt::ClickButton(d, IDC_DISPLAY_SETTINGS);
        pt::ClickButton(d, IDOK);
      } else if (id == IDD_DISPLAY) {
        auto items = pt::ComboItems(d, IDC_MODE_LIST);
        ASSERT_GE(items.size(), 2u) << "the adapter lists its modes";
        EXPECT_EQ(items[0], u"Automatic");
        pt::SelectComboItem(d, IDC_MODE_LIST, 1);
        LRESULT mode = Msg(d, IDC_MODE_LIST, CB_GETITEMDATA, 1);
        EXPECT_EQ(mode, 0);
        unsigned best = 0;
        ASSERT_TRUE(saver.PickBestAdapter(&best));
        // Copied out while the first saver exists, to compare with what the later one reads. Entry
        // 1 carries mode index 0, so this is the width of the adapter's first mode.
        chosen_width = saver.adapters_[best]->preferredWidth;
        pt::ClickButton(d, IDOK);
      }
    });
    saver.RunMode();
    pt::SetDialogDriver({});
    EXPECT_EQ(seen, (std::vector<int>{IDD_SETTINGS, IDD_DISPLAY}));
    // Width 0 stands for Automatic; if nothing had been chosen, the comparison at the end could
    // hold without any stored value.
    EXPECT_NE(chosen_width, 0u);
  }
  // The first saver is gone here, and the reset drops the remembered position, so what follows
  // comes from the registry.
  ResetPicPosSetting();
  EXPECT_EQ(PicPosSetting(), kPicPosStretch);
  SettingsModeSaver later;
  ASSERT_TRUE(SUCCEEDED(later.Startup(GetModuleHandleW(nullptr))));
  unsigned best = 0;
  ASSERT_TRUE(later.PickBestAdapter(&best));
  EXPECT_EQ(later.adapters_[best]->preferredWidth, chosen_width);
}

}  // namespace
