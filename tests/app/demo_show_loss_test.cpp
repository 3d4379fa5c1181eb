// The demo show played by the application through repeated losses of its device: every restore
// brings the drawing layer back to the same live objects and bytes, so nothing leaks per loss.
#include "../shell/saver_fixture.h"
#include "app/program_tables.h"
#include "model/render_device.h"
#include "shell/frame_clock.h"
#include "shell/moire_screensaver.h"
#include "win32/perfcounter.h"

#include <vector>

namespace {

class DemoShowLossTest : public shelltest::SaverTest {
 protected:
  void SetUp() override {
    SaverTest::SetUp();
    RegisterProgramReaders();
    InstallProgramTables();
  }
  void TearDown() override {
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    SaverTest::TearDown();
  }
};

// The application, noting the live default-pool objects once a loss has let the unit's go and
// the device its bindings (as the reset does next): a reset needs every one of them gone.
class LosingSaver : public CMoireScreensaver {
 public:
  std::vector<int> defaultPoolAfterLoss;
  HRESULT LoseUnitObjects() override {
    const HRESULT hr = CMoireScreensaver::LoseUnitObjects();
    IDirect3DDevice9* device = GetCurrentDevice();
    for (DWORD stage = 0; stage < 16; ++stage) device->SetTexture(stage, nullptr);
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      device->SetRenderTarget(0, back);
      back->Release();
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    defaultPoolAfterLoss.push_back(d3dtest::LiveDefaultPoolObjects());
    return hr;
  }
};

struct Live {
  int defaultPool = 0;
  d3dtest::ResourceBytes bytes;
};

Live TakeLive() { return {d3dtest::LiveDefaultPoolObjects(), d3dtest::LiveResourceBytes()}; }

void ExpectSame(const Live& a, const Live& b, int cycle) {
  EXPECT_EQ(a.defaultPool, b.defaultPool) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.objects, b.bytes.objects) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.pixelBytes, b.bytes.pixelBytes) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.heldPixelBytes, b.bytes.heldPixelBytes) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.bufferBytes, b.bytes.bufferBytes) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.cpuBytes, b.bytes.cpuBytes) << "after loss " << cycle;
  EXPECT_EQ(a.bytes.glBytes, b.bytes.glBytes) << "after loss " << cycle;
}

TEST_F(DemoShowLossTest, EveryRestoreBringsBackTheSameObjectsAndBytes) {
  const Live empty = TakeLive();
  {
    platform::TestClock clock(1'000'000'000);
    LosingSaver saver;
    ASSERT_NO_FATAL_FAILURE(shelltest::OpenSaver(saver, kSaverModeTest));
    saver.StartDevices();
    ASSERT_EQ(saver.unitCount_, 1u);
    SaverFrameClock().Reset();
    // On into the show, to the middle of a slide whose effect draws into a target of its own
    // (no slide starts during the losses below).
    for (int i = 0; i < 38; ++i) {
      clock.AdvanceSeconds(1.0);
      saver.DrawFrame();
    }
    ASSERT_FALSE(saver.errorFlag_);
    const Live playing = TakeLive();
    EXPECT_GT(playing.bytes.objects, empty.bytes.objects);
    EXPECT_GT(playing.bytes.heldPixelBytes, 0u);

    Live first;
    for (int cycle = 0; cycle < 10; ++cycle) {
      d3dtest::ForceDeviceLost(saver.units_[0].device, 1);
      saver.DrawFrame();  // lost: nothing drawn
      saver.DrawFrame();  // not reset: the unit's objects are let go, the device reset, restored
      for (int i = 0; i < 3; ++i) {
        clock.AdvanceSeconds(0.02);
        saver.DrawFrame();
      }
      ASSERT_FALSE(saver.errorFlag_) << cycle;
      if (cycle == 0) {
        first = TakeLive();
        // The restore makes again what the slide on show draws with, and nothing more.
        EXPECT_LE(first.bytes.objects, playing.bytes.objects);
      } else {
        ExpectSame(first, TakeLive(), cycle);
      }
    }
    EXPECT_EQ(saver.defaultPoolAfterLoss, std::vector<int>(10, empty.defaultPool));
    saver.CloseDevices();
  }
  // With the saver gone, so is everything it made.
  const Live after = TakeLive();
  EXPECT_EQ(after.defaultPool, empty.defaultPool);
  EXPECT_EQ(after.bytes.objects, empty.bytes.objects);
  EXPECT_EQ(after.bytes.cpuBytes, empty.bytes.cpuBytes);
  EXPECT_EQ(after.bytes.glBytes, empty.bytes.glBytes);
}

}  // namespace
