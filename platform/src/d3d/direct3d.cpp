// The creation object: adapters (one per display), their modes, capabilities and format checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"
#include "formats.h"
#include "gl_context.h"

#ifdef ORVALIS_D3D_WITH_WIN32
#include "win32/window_backend.h"
#include "win32/winuser.h"
#endif

namespace d3dimpl {

namespace {

#ifdef ORVALIS_D3D_WITH_WIN32
// Answers what a program asks before it has a device, then makes the device. With the window
// backend the adapters, their desktop modes and their mode lists come from the display functions;
// without it there is one adapter with a fixed desktop mode. Adapter numbers start at zero, and
// the methods that take one check it against GetAdapterCount first. The desktop mode feeds
// ModesOf, which in turn serves both the counting and the enumeration of modes. Direct3DCreate9 is
// the way in, and CreateDevice hands over to Device.
std::u16string DisplayName(UINT adapter) {
  // Unescaped, the prefix is \\.\DISPLAY. Display names count from one, so adapter 0 becomes
  // \\.\DISPLAY1.
  std::string n = "\\\\.\\DISPLAY" + std::to_string(adapter + 1);
  // Widening character by character is correct here because the name is plain ASCII.
  return std::u16string(n.begin(), n.end());
}
#endif

// The colour formats accepted for the display, the back buffer and render targets alike, with or
// without alpha.
bool Is32Bit(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

// Mixes in each byte by xor and then multiplies, wrapping modulo 2^64. Reading the bytes as
// unsigned char stops values above 127 from being sign-extended, so the result does not depend on
// whether char is signed. Changing either constant would change the device identifiers built from
// it.
std::uint64_t Fnv(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

Direct3D::Direct3D() = default;

UINT Direct3D::GetAdapterCount() {
#ifdef ORVALIS_D3D_WITH_WIN32
  int n = platform::DisplayCount();
  // Clamped to 1 through 9: with no display reported adapter 0 still exists, and twelve displays
  // count as nine.
  return n > 0 ? static_cast<UINT>(std::min(n, 9)) : 1;
#else
  return 1;
#endif
}

// Collects the modes from the system, falls back to common sizes if there are none, makes sure the
// desktop size is present and sorts the result. Callers check the adapter first; for one out of
// range the desktop would stay 0 by 0.
std::vector<D3DDISPLAYMODE> Direct3D::ModesOf(UINT adapter) {
  std::vector<D3DDISPLAYMODE> modes;
  D3DDISPLAYMODE desktop{};
  GetAdapterDisplayMode(adapter, &desktop);
#ifdef ORVALIS_D3D_WITH_WIN32
  std::u16string name = DisplayName(adapter);
  // Ends at the first index the system refuses; the limit of 1000 only guards against a list that
  // never ends.
  for (DWORD i = 0; i < 1000; ++i) {
    DEVMODEW dm{};
    // The system reads dmSize to learn which version of the structure it is filling, so it must be
    // set before each call.
    dm.dmSize = sizeof(dm);
    if (!EnumDisplaySettingsW(name.c_str(), i, &dm)) break;
    // A depth of zero means it was not reported, and such a mode is kept. A 16-bit mode is
    // dropped, since each entry is listed as X8R8G8B8.
    if (dm.dmBitsPerPel != 0 && dm.dmBitsPerPel != 32) continue;
    modes.push_back({dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency ? dm.dmDisplayFrequency : 60,
                     D3DFMT_X8R8G8B8});
  }
#endif
  // Reached without the window backend, or when it gave no usable mode.
  if (modes.empty()) {
    static const UINT kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                     {1600, 900}, {1920, 1080}};
    for (const auto& s : kSizes) {
      // On a 1366 by 768 desktop this keeps 640x480, 800x600, 1024x768 and 1280x720. 1280x1024 is
      // too tall, and the desktop size itself is added below.
      if (s[0] <= desktop.Width && s[1] <= desktop.Height) modes.push_back({s[0], s[1], 60, D3DFMT_X8R8G8B8});
    }
  }
  bool have_desktop = false;
  // Compares the size only, so a desktop size already listed at another refresh rate is not added
  // again.
  for (const auto& m : modes) have_desktop |= m.Width == desktop.Width && m.Height == desktop.Height;
  if (!have_desktop) modes.push_back(desktop);
  // Orders by width, then height, then refresh rate, which keeps mode indices predictable from one
  // call to the next. Equal modes compare false both ways, as std::sort requires.
  std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
  });
  return modes;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  // Clears the fields that are not set below, so the caller never reads leftovers.
  std::memset(id, 0, sizeof(*id));
  std::snprintf(id->Driver, sizeof(id->Driver), "orvalis-gl");
  std::string renderer = HeadlessMode() ? "OpenGL 3.3 (llvmpipe, headless)" : "OpenGL 3.3";
  std::snprintf(id->Description, sizeof(id->Description), "%s", renderer.c_str());
  std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
  id->DriverVersion.QuadPart = 0x0009000000000000ll;
  id->VendorId = 0x10005;
  id->DeviceId = 1;
  id->WHQLLevel = 1;
  // Stable across runs: a hash of the device name and the renderer kind.
  std::string seed = std::string(id->DeviceName) + "|" + renderer;
  // An identifier has 128 bits and one hash gives 64, so a second hash over a slightly different
  // seed supplies the rest.
  std::uint64_t a = Fnv(seed), b = Fnv(seed + "#");
  id->DeviceIdentifier.Data1 = static_cast<DWORD>(a);
  id->DeviceIdentifier.Data2 = static_cast<WORD>(a >> 32);
  // Forces the top four bits to 4, the version field of a GUID. If the top 16 bits of the hash are
  // 0xABCD, this stores 0x4BCD.
  id->DeviceIdentifier.Data3 = static_cast<WORD>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) id->DeviceIdentifier.Data4[i] = static_cast<BYTE>(b >> (8 * i));
  // Sets the top two bits to binary 10, the GUID variant, so 0xFF becomes 0xBF. It has to follow
  // the loop, which writes this byte too.
  id->DeviceIdentifier.Data4[0] = static_cast<BYTE>((id->DeviceIdentifier.Data4[0] & 0x3F) | 0x80);
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  // ModesOf yields nothing but X8R8G8B8, so any other format has zero modes rather than an error.
  if (adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return 0;
  return static_cast<UINT>(ModesOf(adapter).size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (!out || adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  // The list is rebuilt on each call, so it may have changed since the caller asked for the count;
  // the index is checked against the fresh list.
  std::vector<D3DDISPLAYMODE> modes = ModesOf(adapter);
  if (mode >= modes.size()) return D3DERR_INVALIDCALL;
  *out = modes[mode];
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
#ifdef ORVALIS_D3D_WITH_WIN32
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  std::u16string name = DisplayName(adapter);
  // The 1920 by 1080 at 60 Hz set above stands unless the query succeeds with a nonzero size, so a
  // valid adapter always gets a usable mode.
  if (EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &dm) && dm.dmPelsWidth && dm.dmPelsHeight) {
    mode->Width = dm.dmPelsWidth;
    mode->Height = dm.dmPelsHeight;
    // A rate of zero means unknown and leaves 60 in place.
    if (dm.dmDisplayFrequency) mode->RefreshRate = dm.dmDisplayFrequency;
  }
#endif
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, D3DFORMAT bb_format,
                                  BOOL windowed) {
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  // Only the hardware device exists (no software rasterizer is registered).
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // A windowed caller may leave the adapter format unknown; a full-screen one must name a 32-bit
  // format.
  if (!Is32Bit(adapter_format) && !(windowed && adapter_format == D3DFMT_UNKNOWN)) return D3DERR_NOTAVAILABLE;
  if (bb_format != D3DFMT_UNKNOWN && !Is32Bit(bb_format)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT f) {
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Tested before the render target flag, so a request with both flags is judged as depth. Depth
  // is offered for plain surfaces, not for textures.
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    bool ok = rtype == D3DRTYPE_SURFACE &&
              (f == D3DFMT_D16 || f == D3DFMT_D24X8 || f == D3DFMT_D24S8);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  if (usage & D3DUSAGE_RENDERTARGET) return Is32Bit(f) ? D3D_OK : D3DERR_NOTAVAILABLE;
  // Other resource types, such as volume and cube textures, fall through to not available.
  if (rtype == D3DRTYPE_TEXTURE || rtype == D3DRTYPE_SURFACE) {
    return IsTextureFormat(f) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  return D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  // Written before the sample type is judged, so the caller gets a value of 1 even when the type
  // is refused.
  if (quality) *quality = 1;
  return ms == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT rt,
                                         D3DFORMAT depth) {
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (!Is32Bit(rt)) return D3DERR_NOTAVAILABLE;
  // The same three depth formats that CheckDeviceFormat accepts; the two lists must change
  // together. Any of them pairs with either 32-bit colour format.
  return (depth == D3DFMT_D16 || depth == D3DFMT_D24X8 || depth == D3DFMT_D24S8) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

void FillCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* c) {
  // Whatever is not set below stays zero, which a program reads as not supported.
  std::memset(c, 0, sizeof(*c));
  c->DeviceType = type;
  c->AdapterOrdinal = adapter;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
               D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
               D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
               D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
  c->ZCmpCaps = 0xFF;
  c->SrcBlendCaps = 0x1FFF;
  c->DestBlendCaps = 0x1FFF;
  c->AlphaCmpCaps = 0xFF;
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  c->TextureFilterCaps = 0x03030300;
  c->TextureAddressCaps = 0x1F;
  c->MaxTextureWidth = 16384;
  c->MaxTextureHeight = 16384;
  c->MaxTextureRepeat = 8192;
  c->MaxTextureAspectRatio = 16384;
  c->MaxAnisotropy = 1;
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = -32768.0f;
  c->GuardBandTop = -32768.0f;
  c->GuardBandRight = 32768.0f;
  c->GuardBandBottom = 32768.0f;
  c->FVFCaps = 8;
  c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                     D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                     D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_BUMPENVMAP;
  // The stage and light limits come from the shader generator's own constants, so the caps follow
  // when those change.
  c->MaxTextureBlendStages = kFfStages;
  c->MaxSimultaneousTextures = kFfStages;
  c->MaxActiveLights = kFfLights;
  c->MaxPointSize = 1.0f;
  c->MaxPrimitiveCount = 0xFFFFF;
  c->MaxVertexIndex = 0xFFFFFF;
  c->MaxStreams = 1;
  c->MaxStreamStride = 255;
  // Version 0.0 tells programs that there are no programmable shaders and steers them to the
  // fixed-function path.
  c->VertexShaderVersion = D3DVS_VERSION(0, 0);
  c->PixelShaderVersion = D3DPS_VERSION(0, 0);
  c->NumSimultaneousRTs = 1;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  // These checks have to come first, because FillCaps writes through the pointer unconditionally.
  if (!caps || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  FillCaps(adapter, type, caps);
  return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
#ifdef ORVALIS_D3D_WITH_WIN32
  // An adapter out of range, like a build without the window backend, ends in the null return
  // below.
  if (adapter < GetAdapterCount()) return platform::MonitorOfDisplay(static_cast<int>(adapter));
#endif
  (void)adapter;
  return nullptr;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  // Checked on its own first, because the output is then set to null so that every later failure
  // leaves the caller with a null device.
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!params || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // At least one vertex processing flag is required; D3DCREATE_PUREDEVICE alone is refused.
  if (!(behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                    D3DCREATE_MIXED_VERTEXPROCESSING)))
    return D3DERR_INVALIDCALL;
  auto* dev = new Device(this, adapter, type, focus, behavior);
  HRESULT hr = dev->Init(params);
  if (FAILED(hr)) {
    // The result is kept in hr, as the device must not be touched after this. Release, not delete,
    // gives up the object in the usual COM way.
    dev->Release();
    return hr;
  }
  *device = dev;
  return D3D_OK;
}

}  // namespace d3dimpl

IDirect3D9* Direct3DCreate9(UINT sdk_version) {
  // The function has no HRESULT to return, so a mismatched SDK version shows only as null.
  if (sdk_version != D3D_SDK_VERSION) return nullptr;
  // Headless, the one context is EGL's and must be available now; otherwise it is made on the
  // first device window.
  if (d3dimpl::HeadlessMode() && !d3dimpl::EnsureContext(nullptr)) return nullptr;
  // The caller owns the new object and ends its use with Release.
  return new d3dimpl::Direct3D();
}
