// Adapters, modes and devices over virtual displays: the enumeration filters, the depth format,
// the device choice with its fall-backs, and the screen settings in the registry.
#include <cstring>

#include "crt/wstr.h"
#include "saver_fixture.h"
#include "shell/saver_errors.h"

namespace shelltest {
namespace {

// The application's acceptance rule: bump-environment mapping and V8U8 textures.
class BumpSaver : public TestSaver {
 public:
  // Turns down each device and format at once, which leaves an adapter with hardware but no
  // compatible device.
  bool refuseAll = false;
  // The capability bit is tested first. After that the result of CheckDeviceFormat is itself the
  // verdict, so a failure code there refuses the device for this display format.
  HRESULT AcceptCaps(D3DCAPS9* caps, DWORD, D3DFORMAT format) override {
    if (refuseAll) return E_FAIL;
    if (!(caps->TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)) return E_FAIL;
    return d3d_->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, format, 0, D3DRTYPE_TEXTURE,
                                   D3DFMT_V8U8);
  }
};

// Leaves the other fields of the display at their defaults. The display's own size need not be in
// the list: a 1920 x 1080 display still offers 1920 x 1080 as a mode.
platform::testing::VirtualDisplay Display(int w, int h, std::vector<std::pair<int, int>> modes = {}) {
  platform::testing::VirtualDisplay d;
  d.width = w;
  d.height = h;
  d.modes = std::move(modes);
  return d;
}

class SaverDevicesTest : public SaverTest {
 protected:
  // Lists the monitors and adapters the way start-up does, over a bent Direct3D.
  BentDirect3D* Enumerate(CD3DScreensaver& saver, int mode) {
    // The mode is set before the monitors are listed, so that the later start-up steps run under
    // it.
    saver.mode_ = mode;
    saver.ListMonitors();
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_NE(real, nullptr);
    // The wrapper stands between the saver and the real Direct3D object. Tests use the returned
    // pointer to plan refusals and to read what was attempted, and do so before CloseDevices,
    // which clears the saver's d3d_.
    auto* bent = new BentDirect3D(real);
    saver.d3d_ = bent;
    return bent;
  }
  // Opens the key or creates it if it is missing, so a successful call does not show that the key
  // was there before. The caller closes the handle.
  static HKEY OpenKey(const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // True only for a value that is typed REG_DWORD and fits in four bytes. A longer value makes the
  // query fail, because size goes in as 4.
  static bool QueryDword(HKEY key, const char16_t* name, DWORD* out) {
    DWORD type = 0, size = sizeof(DWORD);
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  }
  static void SetDword(HKEY key, const char16_t* name, DWORD v) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
  }
};

TEST_F(SaverDevicesTest, ModesAreFilteredOnceAndSorted) {
  // 320 x 240 and 640 x 399 must drop out while 640 x 400 stays, which places the lower limit at
  // exactly 640 wide and 400 high. The sizes are given out of order so that the sorting shows.
  platform::testing::SetVirtualDisplays({Display(1920, 1080, {{1024, 768}, {640, 480}, {800, 600}, {320, 240},
                                                              {640, 399}, {640, 400}})});
  BumpSaver saver;
  BentDirect3D* bent = Enumerate(saver, kSaverModeFullScreen);
  // The same size again at another refresh rate.
  bent->extraModes.push_back(D3DDISPLAYMODE{1024, 768, 85, D3DFMT_X8R8G8B8});
  // The extra mode has to be added before this call, which reads the mode list. 1024 x 768 must
  // still come out once, as size counts and refresh rate does not.
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  ASSERT_EQ(saver.adapterCount_, 1u);
  const AdapterRecord& a = *saver.adapters_[0];
  EXPECT_EQ(a.monitorIndex, 0u);
  // The link between monitor and adapter is stored on both sides, and both sides have to agree.
  EXPECT_EQ(saver.monitors_[0].adapterIndex, 0u);
  EXPECT_TRUE(a.hasHardware);
  EXPECT_TRUE(a.compatibleHardware);
  EXPECT_FALSE(a.compatibleSoftware);
  ASSERT_EQ(a.deviceCount, 1u);
  const DeviceRecord& d = a.devices[0];
  EXPECT_EQ(d.type, D3DDEVTYPE_HAL);
  EXPECT_TRUE(d.windowedCapable);
  std::vector<std::pair<UINT, UINT>> sizes;
  for (unsigned i = 0; i < d.modeCount; ++i) sizes.emplace_back(d.modes[i].width, d.modes[i].height);
  std::vector<std::pair<UINT, UINT>> expected = {{640, 400}, {640, 480}, {800, 600}, {1024, 768}, {1920, 1080}};
  EXPECT_EQ(sizes, expected);
  // The starting mode is the (last) 640 x 480.
  EXPECT_EQ(d.currentMode, 1u);
  EXPECT_EQ(d.modes[0].behavior, static_cast<DWORD>(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

TEST_F(SaverDevicesTest, NoAcceptableCapsMeansNoCompatibleDevice) {
  BumpSaver saver;
  saver.refuseAll = true;
  Enumerate(saver, kSaverModeFullScreen);
  // Finding no usable device is not a failure of the enumeration itself: it still returns S_OK,
  // and the result has to be read from the flags and the device count.
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  ASSERT_EQ(saver.adapterCount_, 1u);
  EXPECT_TRUE(saver.adapters_[0]->hasHardware);
  EXPECT_FALSE(saver.adapters_[0]->compatibleHardware);
  EXPECT_EQ(saver.adapters_[0]->deviceCount, 0u);
}

TEST_F(SaverDevicesTest, TheLayerOffersWhatTheApplicationNeeds) {
  BumpSaver saver;
  Enumerate(saver, kSaverModeFullScreen);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  // The same rule as in the modes test, with refuseAll left off: the device must report
  // bump-environment mapping and accept V8U8 textures.
  EXPECT_TRUE(saver.adapters_[0]->compatibleHardware);
}

TEST_F(SaverDevicesTest, DepthFormatChoice) {
  TestSaver saver;
  BentDirect3D* bent = Enumerate(saver, kSaverModeFullScreen);
  D3DFORMAT depth = D3DFMT_UNKNOWN;
  // With nothing refused the 16-bit format is taken. Once D16 is refused, the next call must move
  // on to D24X8, so the choice is made afresh each time.
  ASSERT_TRUE(saver.ChooseDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
  EXPECT_EQ(depth, D3DFMT_D16);
  bent->refusedDepth.insert(D3DFMT_D16);
  ASSERT_TRUE(saver.ChooseDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
  EXPECT_EQ(depth, D3DFMT_D24X8);
  // More than 24 depth bits leaves only D32, which the layer does not offer.
  saver.minDepthBits_ = 32;
  EXPECT_FALSE(saver.ChooseDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
  // With the depth buffer used, every mode carries its depth format.
  saver.minDepthBits_ = 16;
  saver.useDepthBuffer_ = TRUE;
  // D16 is still refused from above, so the modes listed now must carry D24X8. Both depth settings
  // have to be in place before the enumeration, which fills in the format of each mode.
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  ASSERT_EQ(saver.adapters_[0]->deviceCount, 1u);
  EXPECT_EQ(saver.adapters_[0]->devices[0].modes[0].depthFormat, D3DFMT_D24X8);
}

TEST_F(SaverDevicesTest, FullScreenUsesTheDesktopModeAndWritesNothing) {
  platform::testing::SetVirtualDisplays({Display(1920, 1080, {{800, 600}, {640, 480}})});
  TestSaver saver;
  // Gives the saver a registry path to write under, so that the missing subkey checked below means
  // something.
  crt::WcsCopyTruncate(saver.registryPath_, MAX_PATH, u"Software\\Shell Test\\Saver");
  Enumerate(saver, kSaverModeFullScreen);
  ASSERT_EQ(saver.OpenWindows(), S_OK);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  // Runs last, after the windows and the adapter list exist, because it picks its modes from that
  // list and binds the devices to those windows.
  saver.StartDevices();
  EXPECT_FALSE(saver.errorFlag_);
  ASSERT_EQ(saver.unitCount_, 1u);
  const DeviceUnit& u = saver.units_[0];
  EXPECT_NE(u.device, nullptr);
  // The back buffer takes the size of the desktop, although 800 x 600 and 640 x 480 are listed as
  // well.
  EXPECT_EQ(u.params.BackBufferWidth, 1920u);
  EXPECT_EQ(u.params.BackBufferHeight, 1080u);
  EXPECT_EQ(u.params.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(u.params.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(u.params.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
  EXPECT_FALSE(u.params.Windowed);
  EXPECT_TRUE(u.created);
  EXPECT_TRUE(u.restored);
  // Both hooks ran once, with create ahead of restore.
  EXPECT_EQ(saver.Log(), "create restore");
  // Opened with RegOpenKeyExW and not with the OpenKey helper, which would create the subkey and
  // so hide the answer.
  HKEY sub = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shell Test\\Saver\\Screen 1", 0, KEY_READ, &sub),
            ERROR_SUCCESS);
  // The prefix compared is exactly 18 characters long, trailing space included. The text after it
  // is left unchecked.
  EXPECT_EQ(std::u16string(saver.units_[0].deviceText).substr(0, 18), u"HAL (pure hw vp): ");
  saver.CloseDevices();
  EXPECT_EQ(saver.d3d_, nullptr);
}

TEST_F(SaverDevicesTest, AFailingPreferredModeFallsBackAndIsWrittenBack) {
  platform::testing::SetVirtualDisplays({Display(1920, 1080, {{800, 600}, {640, 480}, {1024, 768}})});
  TestSaver saver;
  crt::WcsCopyTruncate(saver.registryPath_, MAX_PATH, u"Software\\Shell Test\\Saver");
  BentDirect3D* bent = Enumerate(saver, kSaverModeFullScreen);
  // Only creation at 800 x 600 fails, so the first attempt is lost and the next one can succeed.
  bent->failCreateAt.insert({800, 600});
  ASSERT_EQ(saver.OpenWindows(), S_OK);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  AdapterRecord& a = *saver.adapters_[0];
  // The preference is put straight into the record after the enumeration, as if it had been loaded
  // from the registry.
  a.preferredWidth = 800;
  a.preferredHeight = 600;
  a.preferredFormat = D3DFMT_X8R8G8B8;
  saver.StartDevices();
  EXPECT_FALSE(saver.errorFlag_);
  ASSERT_EQ(saver.unitCount_, 1u);
  // From 800 x 600 the only smaller size is 640 x 480. The larger 1024 x 768 and 1920 x 1080 are
  // never tried, even though they would have worked.
  EXPECT_EQ(bent->createdSizes, (std::vector<std::pair<UINT, UINT>>{{800, 600}, {640, 480}}));
  EXPECT_EQ(saver.units_[0].params.BackBufferWidth, 640u);
  // OpenKey may create the subkey, so it is the values read below that prove the write. They hold
  // the mode that worked and not the 800 x 600 that was asked for.
  HKEY sub = OpenKey(u"Software\\Shell Test\\Saver\\Screen 1");
  DWORD w = 0, h = 0, f = 0;
  EXPECT_TRUE(QueryDword(sub, u"Width", &w));
  EXPECT_TRUE(QueryDword(sub, u"Height", &h));
  EXPECT_TRUE(QueryDword(sub, u"Format", &f));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(f, 22u);
  GUID id{};
  DWORD type = 0, size = sizeof(id);
  // The id is stored as the 16 raw bytes of the GUID, which ties the saved mode to this adapter.
  ASSERT_EQ(RegQueryValueExW(sub, u"Adapter ID", nullptr, &type, reinterpret_cast<BYTE*>(&id), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(id == a.identifier.DeviceIdentifier);
  RegCloseKey(sub);
  saver.CloseDevices();
}

TEST_F(SaverDevicesTest, WhenEveryModeFailsTheUnitIsDropped) {
  platform::testing::SetVirtualDisplays({Display(1024, 768, {{800, 600}, {640, 480}})});
  TestSaver saver;
  BentDirect3D* bent = Enumerate(saver, kSaverModeFullScreen);
  bent->failEveryCreate = true;
  ASSERT_EQ(saver.OpenWindows(), S_OK);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  saver.StartDevices();
  EXPECT_TRUE(saver.errorFlag_);
  EXPECT_EQ(saver.errorCode_, kSaverErrCreateDevice);
  // A unit whose device could not be made is taken back out of the list, so no later loop over the
  // units meets an empty device.
  EXPECT_EQ(saver.unitCount_, 0u);
  // The fall-back only goes down: 1024 x 768, then 800 x 600, then 640 x 480.
  EXPECT_EQ(bent->createdSizes, (std::vector<std::pair<UINT, UINT>>{{1024, 768}, {800, 600}, {640, 480}}));
  // Neither the create hook nor the restore hook may run without a device.
  EXPECT_EQ(saver.Log(), "");
}

TEST_F(SaverDevicesTest, FallbackOrder) {
  DeviceRecord d{};
  // Ordered by area: 307200, twice 480000, 786432 and 921600 pixels. 800 x 600 appears in 16 and
  // in 32 bits, to show that the depth is lowered before the size.
  const DeviceModeRecord modes[] = {
      {640, 480, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},  {800, 600, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN},
      {800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},  {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},
      {1280, 720, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},
  };
  d.modeCount = 5;
  // Fills only the first five entries of the record's fixed array. modeCount tells the search
  // where to stop.
  std::memcpy(d.modes, modes, sizeof(modes));
  TestSaver saver;
  d.currentMode = 4;  // 1280 x 720 -> the largest smaller area
  // Each call moves currentMode in place, so repeated calls walk down the list. 1280 x 720 has
  // 921600 pixels and 1024 x 768 has 786432, so index 4 goes to 3 even though the new mode is
  // taller.
  ASSERT_TRUE(saver.NextFallbackMode(&d));
  EXPECT_EQ(d.currentMode, 3u);
  d.currentMode = 2;  // 32-bit 800 x 600 -> the same size in 16 bits first
  ASSERT_TRUE(saver.NextFallbackMode(&d));
  EXPECT_EQ(d.currentMode, 1u);
  // From 16-bit 800 x 600 the step goes to a 32-bit mode: once the size shrinks, the depth may
  // rise again.
  ASSERT_TRUE(saver.NextFallbackMode(&d));  // then smaller
  EXPECT_EQ(d.currentMode, 0u);
  EXPECT_FALSE(saver.NextFallbackMode(&d));  // nothing below 640 x 480
}

TEST_F(SaverDevicesTest, WindowedDevicesAndDisabledHardware) {
  struct Case {
    int mode;
    bool disable;
    bool error;
    // Compared only in rows where error is true.
    HRESULT code;
    unsigned units;
  };
  // The same cause is reported by mode: a test window names the device failure, while a preview
  // says only that no preview is available.
  const Case cases[] = {
      {kSaverModeTest, false, false, S_OK, 1},
      {kSaverModeTest, true, true, kSaverErrCreateDevice, 0},
      {kSaverModePreview, true, true, kSaverErrNoPreview, 0},
      // Full screen leaves the disabled adapter black without an error.
      {kSaverModeFullScreen, true, false, S_OK, 0},
  };
  for (const Case& c : cases) {
    // Each row starts with a fresh window system, so that windows from the row before cannot
    // affect it.
    platform::testing::ResetWindowSystem();
    TestSaver saver;
    HWND parent = nullptr;
    if (c.mode == kSaverModePreview) {
      // The preview window lives inside a parent, so the parent must exist and be set before
      // OpenWindows runs.
      parent = platform::testing::CreateForeignParent(160, 120);
      saver.parentWindow_ = parent;
    }
    Enumerate(saver, c.mode);
    ASSERT_EQ(saver.OpenWindows(), S_OK) << c.mode;
    ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
    // Set after the enumeration, which builds the record, and before StartDevices, which acts on
    // it.
    saver.adapters_[0]->disableHardware = c.disable;
    saver.StartDevices();
    EXPECT_EQ(saver.errorFlag_ != 0, c.error) << c.mode << " " << c.disable;
    if (c.error) {
      EXPECT_EQ(saver.errorCode_, c.code) << c.mode;
    }
    EXPECT_EQ(saver.unitCount_, c.units) << c.mode;
    if (c.units == 1) {
      const DeviceUnit& u = saver.units_[0];
      EXPECT_TRUE(u.params.Windowed);
      // Windowed units copy to the window at the default interval, whereas the full-screen unit
      // above discards and waits for one refresh.
      EXPECT_EQ(u.params.SwapEffect, D3DSWAPEFFECT_COPY);
      EXPECT_EQ(u.params.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
      EXPECT_EQ(u.params.hDeviceWindow, saver.mainWindow_);
      // Only the enabled test-mode row gets here, so 600 x 400 is the client size of the test
      // window.
      EXPECT_EQ(saver.backBufferDesc_.Width, 600u);
      EXPECT_EQ(saver.backBufferDesc_.Height, 400u);
    }
    saver.CloseDevices();
    // Destroyed last, once the devices drawing in its child window are closed.
    if (parent) platform::testing::DestroyForeignParent(parent);
  }
}

TEST_F(SaverDevicesTest, TheFirstMonitorWithHardwareDraws) {
  platform::testing::SetVirtualDisplays({Display(1280, 720), Display(1024, 768)});
  TestSaver saver;
  Enumerate(saver, kSaverModeFullScreen);
  ASSERT_EQ(saver.OpenWindows(), S_OK);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  ASSERT_EQ(saver.monitorCount_, 2u);
  EXPECT_NE(saver.monitors_[0].window, saver.monitors_[1].window);
  EXPECT_NE(saver.monitors_[1].window, nullptr);
  // Starts at an index that no adapter here has, so the 0 below must have been written by the
  // call.
  unsigned best = 99;
  ASSERT_TRUE(saver.PickBestAdapter(&best));
  EXPECT_EQ(best, 0u);
  saver.StartDevices();
  ASSERT_EQ(saver.unitCount_, 1u);
  EXPECT_EQ(saver.units_[0].params.BackBufferWidth, 1280u);
  // Only one monitor draws. The second has hardware too, but ends up marked to stay black.
  EXPECT_TRUE(saver.adapters_[1]->leaveBlack);
  // The client rectangle follows the drawing monitor, 1280 wide, and does not span both.
  EXPECT_EQ(saver.clientRect_.right - saver.clientRect_.left, 1280);
  saver.CloseDevices();
}

TEST_F(SaverDevicesTest, ATenthMonitorIsIgnored) {
  std::vector<platform::testing::VirtualDisplay> displays(10, Display(800, 600));
  platform::testing::SetVirtualDisplays(displays);
  TestSaver saver;
  saver.ListMonitors();
  // Nine records are the limit. A tenth display is dropped without disturbing the ones already
  // listed.
  EXPECT_EQ(saver.monitorCount_, 9u);
  EXPECT_EQ(saver.monitors_[0].rect.left, 0);
  // The displays stand side by side, so the ninth starts at 8 * 800 = 6400.
  EXPECT_EQ(saver.monitors_[8].rect.left, 8 * 800);
  // No adapters have been enumerated yet, so the record must hold the marker and not a 0, which
  // would name the first adapter.
  EXPECT_EQ(saver.monitors_[8].adapterIndex, kNoAdapter);
  EXPECT_NE(saver.monitors_[8].monitor, nullptr);
}

TEST_F(SaverDevicesTest, ScreenSettingsInTheRegistry) {
  TestSaver saver;
  Enumerate(saver, kSaverModeFullScreen);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
  AdapterRecord& a = *saver.adapters_[0];
  const char16_t* path = u"Software\\Shell Test\\Settings";

  // Reading creates the missing subkey and changes nothing.
  HKEY key = OpenKey(path);
  saver.LoadScreenSettings(key);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"Screen 1", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(a.preferredWidth, 0u);

  // Another adapter's values: only "Leave Black" is read.
  sub = OpenKey(u"Software\\Shell Test\\Settings\\Screen 1");
  GUID other = a.identifier.DeviceIdentifier;
  // Flipping bits with XOR gives a different id whatever the real one is.
  other.Data1 ^= 0x5A5A5A5Au;
  RegSetValueExW(sub, u"Adapter ID", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&other), sizeof(other));
  // Any nonzero number counts as true, so 7 is as good as 1.
  SetDword(sub, u"Leave Black", 7);
  SetDword(sub, u"Disable Hardware", 1);
  SetDword(sub, u"Width", 800);
  SetDword(sub, u"Height", 600);
  SetDword(sub, u"Format", 22);
  saver.LoadScreenSettings(key);
  EXPECT_TRUE(a.leaveBlack);
  EXPECT_FALSE(a.disableHardware);
  EXPECT_EQ(a.preferredWidth, 0u);

  // An all-zero id counts as none: everything is read.
  GUID zero{};
  RegSetValueExW(sub, u"Adapter ID", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
  saver.LoadScreenSettings(key);
  EXPECT_TRUE(a.disableHardware);
  EXPECT_EQ(a.preferredWidth, 800u);
  EXPECT_EQ(a.preferredHeight, 600u);
  EXPECT_EQ(a.preferredFormat, 22u);

  // A DWORD stored in 2 bytes, or an id of another size, is ignored.
  WORD shortValue = 1024;
  // The type says DWORD but only two bytes are stored. If the loader took it, the width would
  // become 1024 and no longer be 800.
  RegSetValueExW(sub, u"Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shortValue), sizeof(shortValue));
  BYTE shortId[8] = {};
  RegSetValueExW(sub, u"Adapter ID", 0, REG_BINARY, shortId, sizeof(shortId));
  saver.LoadScreenSettings(key);
  EXPECT_EQ(a.preferredWidth, 800u);

  // Store, then load into a fresh shell: the values come back, with this adapter's id.
  a.preferredWidth = 1024;
  a.preferredHeight = 768;
  a.leaveBlack = FALSE;
  // Stored beside the per-screen values and checked again after the reload.
  saver.allScreensSame_ = 1;
  // This has to replace the damaged id and the two-byte width left in the key above, or the reload
  // below would not get its values back.
  saver.StoreScreenSettings(key);
  RegCloseKey(sub);
  RegCloseKey(key);

  // A second saver starts with none of these values in memory, so what it shows after loading can
  // only have come from the registry.
  TestSaver again;
  Enumerate(again, kSaverModeFullScreen);
  ASSERT_EQ(again.EnumerateAdapters(), S_OK);
  key = OpenKey(path);
  again.LoadScreenSettings(key);
  RegCloseKey(key);
  const AdapterRecord& b = *again.adapters_[0];
  EXPECT_EQ(again.allScreensSame_, 1u);
  EXPECT_EQ(b.preferredWidth, 1024u);
  EXPECT_EQ(b.preferredHeight, 768u);
  EXPECT_EQ(b.preferredFormat, 22u);
  // Set by the earlier load and never changed since, so it has to survive the round trip. Leave
  // Black was cleared before storing and must come back false in place of the 7.
  EXPECT_TRUE(b.disableHardware);
  EXPECT_FALSE(b.leaveBlack);
}

}  // namespace
}  // namespace shelltest
