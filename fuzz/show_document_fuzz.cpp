// Fuzz target of the whole show document as the program reads it: header line, the root with
// its slides, picture layers, scene objects and music, then the resource part. Every reader the
// program installs is installed, and the slides are built on a small headless device, so the
// pictures inside the document are decoded and made into textures as the program does. Every
// input must end in the media error or a complete load.
#include <cstddef>
#include <cstdint>

#include "app/program_tables.h"
#include "d3d9/d3d9.h"
#include "model/render_device.h"
#include "shell/moire_screensaver.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"

namespace {

// The device, made once for the whole run: a 64 x 48 back buffer keeps the drawing cheap.
struct HeadlessDevice {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  RenderContext context;
  ViewState view;

  HeadlessDevice() {
    d3dtest::SetHeadless(true);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      dev = nullptr;
    context.viewState = &view;
    SetCurrentDevice(dev);
    SetBackBufferSize(64, 48);
    SetCurrentRenderContext(&context);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterProgramReaders(), InstallProgramTables(), true);
  static HeadlessDevice* device = new HeadlessDevice;  // kept to the end of the run
  (void)registered;
  if (!device->dev) __builtin_trap();
  LoadedProject project;
  if (SUCCEEDED(LoadProjectFromBytes(data, size, &project)))
    for (auto& slide : project.root->slides) slide->Instantiate();
  return 0;
}
