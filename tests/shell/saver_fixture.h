// Shared pieces of the shell tests: a fresh headless window system and registry for each test,
// an application of the test's own that records what the shell asks of it and draws a known
// colour, and a Direct3D object over the real one whose answers a test can bend.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "d3d9/d3d9.h"
#include "shell/d3d_screensaver.h"
#include "testing/d3d_testing.h"
#include "testing/win32_testing.h"
#include "win32/processthreads.h"

namespace shelltest {

// The colour the test application clears its back buffer to (0xAARRGGBB).
constexpr D3DCOLOR kAppColour = 0xFF20A040;

class TestSaver : public CD3DScreensaver {
 public:
  std::vector<std::string> log;
  bool failCreate = false;
  bool failRestore = false;
  bool clearOnDraw = true;
  int drawCount = 0;
  int shutdownCount = 0;
  std::vector<LONG> mediaEvents;

  HRESULT CreateUnitObjects() override {
    log.push_back("create");
    return failCreate ? E_FAIL : S_OK;
  }
  HRESULT RestoreUnitObjects() override {
    log.push_back("restore");
    return failRestore ? E_FAIL : S_OK;
  }
  HRESULT LoseUnitObjects() override {
    log.push_back("lose");
    return S_OK;
  }
  HRESULT DestroyUnitObjects() override {
    log.push_back("destroy");
    return S_OK;
  }
  HRESULT DrawUnit() override {
    log.push_back("draw");
    ++drawCount;
    if (clearOnDraw && device_) {
      device_->BeginScene();
      device_->Clear(0, nullptr, D3DCLEAR_TARGET, kAppColour, 1.0f, 0);
      device_->EndScene();
    }
    return S_OK;
  }
  HRESULT ShutdownOnce() override {
    log.push_back("shutdown");
    ++shutdownCount;
    return S_OK;
  }
  void OnMediaEvent(LONG code) override { mediaEvents.push_back(code); }

  // The entries of the log from `from` on, joined by blanks.
  std::string Log(std::size_t from = 0) const {
    std::string s;
    for (std::size_t i = from; i < log.size(); ++i) {
      if (!s.empty()) s += ' ';
      s += log[i];
    }
    return s;
  }
};

// A Direct3D object that forwards to the real one, except where a test bends it.
class BentDirect3D : public IDirect3D9 {
 public:
  explicit BentDirect3D(IDirect3D9* real) : real_(real) {}
  ~BentDirect3D() override = default;

  // Sizes at which CreateDevice fails (full-screen back buffers).
  std::set<std::pair<UINT, UINT>> failCreateAt;
  bool failEveryCreate = false;
  // Depth formats CheckDeviceFormat refuses.
  std::set<D3DFORMAT> refusedDepth;
  // Extra modes EnumAdapterModes gives after the real ones (X8R8G8B8).
  std::vector<D3DDISPLAYMODE> extraModes;
  std::vector<std::pair<UINT, UINT>> createdSizes;
  int releases = 0;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return real_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ++releases;
    ULONG left = --refs_;
    if (left == 0) {
      if (real_) real_->Release();
      delete this;
    }
    return left;
  }
  UINT GetAdapterCount() override { return real_->GetAdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
    return real_->GetAdapterIdentifier(a, f, id);
  }
  UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override {
    return real_->GetAdapterModeCount(a, f) + static_cast<UINT>(extraModes.size());
  }
  HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT i, D3DDISPLAYMODE* out) override {
    UINT n = real_->GetAdapterModeCount(a, f);
    if (i < n) return real_->EnumAdapterModes(a, f, i, out);
    if (i - n < extraModes.size()) {
      *out = extraModes[i - n];
      return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override { return real_->GetAdapterDisplayMode(a, m); }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT bf, BOOL w) override {
    return real_->CheckDeviceType(a, t, af, bf, w);
  }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD usage, D3DRESOURCETYPE rt,
                            D3DFORMAT cf) override {
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && refusedDepth.count(cf)) return D3DERR_NOTAVAILABLE;
    return real_->CheckDeviceFormat(a, t, af, usage, rt, cf);
  }
  HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE ms,
                                     DWORD* q) override {
    return real_->CheckDeviceMultiSampleType(a, t, f, w, ms, q);
  }
  HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) override {
    if (refusedDepth.count(df)) return D3DERR_NOTAVAILABLE;
    return real_->CheckDepthStencilMatch(a, t, af, rf, df);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override { return real_->GetDeviceCaps(a, t, caps); }
  HMONITOR GetAdapterMonitor(UINT a) override { return real_->GetAdapterMonitor(a); }
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** dev) override {
    createdSizes.emplace_back(pp->BackBufferWidth, pp->BackBufferHeight);
    if (failEveryCreate || failCreateAt.count({pp->BackBufferWidth, pp->BackBufferHeight})) {
      *dev = nullptr;
      return D3DERR_NOTAVAILABLE;
    }
    return real_->CreateDevice(a, t, focus, behavior, pp, dev);
  }

 private:
  IDirect3D9* real_;
  ULONG refs_ = 1;
};

// Each test starts from a fresh headless window system, no stray quit message, its own registry
// folder and the first-move mouse position.
class SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3dtest::SetHeadless(true);
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    ResetSaverMousePosition();
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis-shell-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    registryDir_ = buf.data();
    setenv("ORVALIS_REGISTRY_DIR", registryDir_.c_str(), 1);
  }
  void TearDown() override {
    // Start-up puts the thread at idle priority; the next test runs at the normal one.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    platform::testing::ResetWindowSystem();
    unsetenv("ORVALIS_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(registryDir_, ec);
  }

  // Makes the process's command line "orvalis <args>".
  static void SetArgs(std::vector<std::string> args) {
    static std::vector<std::string> storage;
    static std::vector<const char*> argv;
    storage = std::move(args);
    storage.insert(storage.begin(), "orvalis");
    argv.clear();
    for (const std::string& s : storage) argv.push_back(s.c_str());
    platform::SetCommandLineArgs(static_cast<int>(argv.size()), argv.data());
  }

  // Takes every queued message, dispatching only paints (which stay queued until painted);
  // true when WM_QUIT was among them.
  static bool DrainForQuit() {
    MSG msg;
    bool quit = false;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (msg.message == WM_QUIT) quit = true;
      if (msg.message == WM_PAINT) DispatchMessageW(&msg);
    }
    return quit;
  }

  std::string registryDir_;
};

// The shell in `mode` with its windows open and its adapters listed, over a Direct3D that can be
// bent (the saver owns it; `bent` receives it when given). Its devices are not started yet.
inline void OpenSaver(CD3DScreensaver& saver, int mode, BentDirect3D** bent = nullptr) {
  saver.mode_ = mode;
  saver.ListMonitors();
  auto* d3d = new BentDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
  saver.d3d_ = d3d;
  if (bent) *bent = d3d;
  ASSERT_EQ(saver.OpenWindows(), S_OK);
  ASSERT_EQ(saver.EnumerateAdapters(), S_OK);
}

}  // namespace shelltest
