// The shell's device side: adapter, mode and device-type enumeration, device choice and
// creation with the mode fall-back, one frame with lost-device handling, closing, the unit
// texts and the screen settings in the registry.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "crt/wstr.h"
#include "shell/d3d_screensaver.h"
#include "shell/frame_clock.h"
#include "shell/saver_errors.h"

namespace {

// A format that neither this helper nor Is16Bit names, such as D3DFMT_A2R10G10B10, counts as "not
// 32 bits" in the mode choice and the fall-back.
bool Is32Bit(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }
bool Is16Bit(D3DFORMAT f) {
  return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ||
         f == D3DFMT_X4R4G4B4;
}

// The refresh rate is left out, so 1024 x 768 at 60 Hz and at 75 Hz collapse into one entry.
struct CollectedMode {
  UINT width;
  UINT height;
  D3DFORMAT format;
};

// Width ascending, then height ascending, then format value descending.
bool ModeBefore(const CollectedMode& a, const CollectedMode& b) {
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  // Direct3D 9 numbers X8R8G8B8 as 22 and R5G6B5 as 23, so at equal size the 16-bit format sorts
  // first.
  return a.format > b.format;
}

// Returns string literals, so DeviceRecord can keep the pointer without owning it. An unlisted
// type gives an empty text that can still be appended.
const WCHAR* TypeName(D3DDEVTYPE t) {
  switch (t) {
    case D3DDEVTYPE_HAL: return u"HAL";
    case D3DDEVTYPE_SW: return u"SW";
    case D3DDEVTYPE_REF: return u"REF";
    default: return u"";
  }
}

// Copies an ASCII/Latin-1 text into a wide field, cut to its capacity.
void CopyNarrow(WCHAR* dst, std::size_t cap, const char* src, std::size_t maxChars) {
  std::u16string s;
  // The cast stops sign extension: where char is signed, byte 0xE9 would otherwise become 0xFFE9.
  // Copying ends at the terminator or at maxChars, whichever comes first.
  for (std::size_t i = 0; i < maxChars && src[i]; ++i) s.push_back(static_cast<unsigned char>(src[i]));
  crt::WcsCopyTruncate(dst, cap, s);
}

// On failure *out keeps its value, so a caller can preload a default and ignore the result, as
// LoadScreenSettings does.
bool ReadDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD value = 0, type = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  // A query can succeed for another type that fits in four bytes, so type and size are both
  // checked before the value is used.
  if (type != REG_DWORD || size != sizeof(value)) return false;
  *out = value;
  return true;
}

void WriteDword(HKEY key, LPCWSTR name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Key names count from one: monitor index 0 is stored under "Screen 1".
std::u16string ScreenKeyName(unsigned monitorIndex) { return crt::FormatW("Screen %u", monitorIndex + 1); }

}  // namespace

// Builds one heap record per adapter and crosses its sorted modes with the formats that each
// device type can drive. The monitors_ table must be filled beforehand, because adapters are
// matched to it by monitor handle. adapterCount_ must be zero on entry: the Direct3D ordinal a is
// stored in monitors_ and later used as an index into adapters_.
HRESULT CD3DScreensaver::EnumerateAdapters() {
  if (!d3d_) return E_FAIL;
  UINT count = d3d_->GetAdapterCount();
  for (UINT a = 0; a < count && adapterCount_ < kMaxSaverAdapters; ++a) {
    AdapterRecord* rec = new (std::nothrow) AdapterRecord{};
    if (!rec) return E_OUTOFMEMORY;
    // The record enters the array before it is filled, so an early return for a later adapter
    // leaves it reachable through adapters_.
    adapters_[adapterCount_++] = rec;
    d3d_->GetAdapterIdentifier(a, 0, &rec->identifier);
    d3d_->GetAdapterDisplayMode(a, &rec->desktopMode);
    // kNoAdapter doubles as "no monitor" here and remains when no monitor handle matches.
    rec->monitorIndex = kNoAdapter;
    HMONITOR hm = d3d_->GetAdapterMonitor(a);
    for (unsigned m = 0; m < monitorCount_; ++m) {
      // The null test keeps an empty monitor slot from matching an adapter that reports no
      // monitor.
      if (monitors_[m].monitor && monitors_[m].monitor == hm) {
        rec->monitorIndex = m;
        monitors_[m].adapterIndex = a;
        break;
      }
    }

    // The display modes of the adapter, once per size and format.
    CollectedMode modes[kMaxCollectedModes];
    unsigned modeCount = 0;
    D3DFORMAT formats[kMaxCollectedFormats];
    unsigned formatCount = 0;
    // Slot 0 is reserved for the desktop format. The windowed test further down relies on that
    // when it reads usable[0].
    formats[formatCount++] = rec->desktopMode.Format;
    UINT available = d3d_->GetAdapterModeCount(a, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < available; ++i) {
      D3DDISPLAYMODE dm{};
      if (FAILED(d3d_->EnumAdapterModes(a, D3DFMT_X8R8G8B8, i, &dm))) continue;
      if (dm.Width < 640 || dm.Height < 400) continue;
      bool known = false;
      for (unsigned k = 0; k < modeCount && !known; ++k)
        known = modes[k].width == dm.Width && modes[k].height == dm.Height && modes[k].format == dm.Format;
      if (known) continue;
      // With the table full, later modes are dropped in enumeration order. Sorting comes
      // afterwards, so the dropped ones need not be the largest.
      if (modeCount < kMaxCollectedModes) modes[modeCount++] = CollectedMode{dm.Width, dm.Height, dm.Format};
      bool formatKnown = false;
      for (unsigned k = 0; k < formatCount && !formatKnown; ++k) formatKnown = formats[k] == dm.Format;
      if (!formatKnown && formatCount < kMaxCollectedFormats) formats[formatCount++] = dm.Format;
    }
    // Device mode lists inherit this order, and the index 0 defaults rely on it to mean the
    // narrowest mode.
    std::sort(modes, modes + modeCount, ModeBefore);

    // The order matters to the code that opens devices: it stops at a usable HAL entry, and lets
    // SW win over REF because SW has been seen first.
    D3DDEVTYPE types[3] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
    unsigned typeCount = allowReference_ ? 3 : 2;
    for (unsigned t = 0; t < typeCount; ++t) {
      // The slot at deviceCount is a work area. It becomes part of the list only when deviceCount
      // is raised at the end of the pass; otherwise the next type overwrites it.
      DeviceRecord& d = rec->devices[rec->deviceCount];
      d = DeviceRecord{};
      d.type = types[t];
      d3d_->GetDeviceCaps(a, d.type, &d.caps);
      d.typeName = TypeName(d.type);
      // These three arrays run parallel to formats: entry f holds the verdict, creation flags and
      // depth format for formats[f].
      bool usable[kMaxCollectedFormats] = {};
      DWORD behavior[kMaxCollectedFormats] = {};
      D3DFORMAT depth[kMaxCollectedFormats] = {};
      for (unsigned f = 0; f < formatCount; ++f) {
        if (FAILED(d3d_->CheckDeviceType(a, d.type, formats[f], formats[f], FALSE))) continue;
        // Set as soon as one format passes the type check, while compatibleHardware also needs a
        // usable mode. The display dialog words its messages by that difference.
        if (d.type == D3DDEVTYPE_HAL) rec->hasHardware = TRUE;
        if (d.type == D3DDEVTYPE_SW) rec->hasSoftware = TRUE;
        DWORD candidates[4];
        unsigned n = 0;
        // Candidates run from the most hardware work to the least, and the first one AcceptCaps
        // agrees to wins. At most four are added: pure, hardware, mixed and software, which is the
        // size of the array.
        if (d.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          if (d.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            candidates[n++] = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
          candidates[n++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
          candidates[n++] = D3DCREATE_MIXED_VERTEXPROCESSING;
        }
        candidates[n++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        bool accepted = false;
        for (unsigned k = 0; k < n && !accepted; ++k) {
          if (SUCCEEDED(AcceptCaps(&d.caps, candidates[k], formats[f]))) {
            behavior[f] = candidates[k];
            accepted = true;
          }
        }
        if (!accepted) continue;
        // Added after the choice, so AcceptCaps is asked about the vertex-processing flags without
        // the multithreaded one.
        if (multithreaded_) behavior[f] |= D3DCREATE_MULTITHREADED;
        // When a depth buffer is wanted, a colour format with no matching depth format is unusable
        // and its modes are left out.
        if (useDepthBuffer_ && !ChooseDepthFormat(a, d.type, formats[f], &depth[f])) continue;
        usable[f] = true;
      }
      // Every mode kept here carries the flags and depth format worked out for its colour format,
      // so opening the device needs no further capability checks.
      for (unsigned i = 0; i < modeCount && d.modeCount < kMaxDeviceModes; ++i) {
        for (unsigned f = 0; f < formatCount; ++f) {
          if (formats[f] != modes[i].format) continue;
          if (usable[f])
            d.modes[d.modeCount++] =
                DeviceModeRecord{modes[i].width, modes[i].height, modes[i].format, behavior[f], depth[f]};
          // Formats are unique in the table, so the first match settles the mode whether or not it
          // was usable.
          break;
        }
      }
      // The starting mode: 640 x 480 in 16 bits if there is one, else the last 640 x 480.
      d.currentMode = 0;
      bool found16 = false;
      for (unsigned i = 0; i < d.modeCount; ++i) {
        const DeviceModeRecord& m = d.modes[i];
        if (m.width != 640 || m.height != 480) continue;
        if (m.format == D3DFMT_R5G6B5 || m.format == D3DFMT_X1R5G5B5 || m.format == D3DFMT_A1R5G5B5) {
          d.currentMode = i;
          found16 = true;
          break;
        }
        d.currentMode = i;
      }
      (void)found16;
      // Windowed drawing shares the desktop's format, so the verdict on slot 0 decides it.
      // ChooseVertexProcessing still asks Direct3D about the windowed case before a device is
      // opened.
      if (usable[0]) {
        d.windowedCapable = TRUE;
        d.windowed = TRUE;
      }
      // A type without a single usable mode is not counted, so devices within deviceCount have at
      // least one mode.
      if (d.modeCount > 0) {
        ++rec->deviceCount;
        if (d.type == D3DDEVTYPE_HAL) rec->compatibleHardware = TRUE;
        if (d.type == D3DDEVTYPE_SW) rec->compatibleSoftware = TRUE;
      }
    }
  }
  return S_OK;
}

// Takes the first table entry that meets both minimums and that the device supports, so D16 wins
// when it is enough. With minimums of 16 depth and 4 stencil bits, D16 and D24X8 fail on stencil,
// D15S1 fails on depth, and D24S8 is the first one tried on the device.
bool CD3DScreensaver::ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depth) {
  struct Candidate {
    D3DFORMAT format;
    unsigned depthBits;
    unsigned stencilBits;
  };
  static constexpr Candidate kCandidates[] = {
      {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
      {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
  };
  if (!d3d_) return false;
  for (const Candidate& c : kCandidates) {
    if (minDepthBits_ > c.depthBits || minStencilBits_ > c.stencilBits) continue;
    // Two separate questions: whether the depth format exists for this adapter format, and then
    // whether it can be paired with the colour format.
    if (FAILED(d3d_->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.format)))
      continue;
    if (FAILED(d3d_->CheckDepthStencilMatch(adapter, type, format, format, c.format))) continue;
    // The output pointer may be null when only the yes or no matters. It is left untouched when
    // nothing fits.
    if (depth) *depth = c.format;
    return true;
  }
  return false;
}

// The caller fills in the adapter and back-buffer formats; this adds the creation flags and depth
// format. A failure can leave choice partly written, so it has to be set up again before another
// try.
HRESULT CD3DScreensaver::ChooseVertexProcessing(UINT adapter, D3DDEVTYPE type, WindowedChoice* choice) {
  if (!d3d_) return E_FAIL;
  // TRUE asks about windowed use, where the back-buffer format may differ from the adapter's.
  if (FAILED(d3d_->CheckDeviceType(adapter, type, choice->adapterFormat, choice->backBufferFormat, TRUE)))
    return E_FAIL;
  D3DCAPS9 caps{};
  d3d_->GetDeviceCaps(adapter, type, &caps);
  DWORD candidates[4];
  unsigned n = 0;
  // The same ladder as in EnumerateAdapters. Change both together, or windowed and full-screen
  // devices will follow different preferences.
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
      candidates[n++] = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
    candidates[n++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    candidates[n++] = D3DCREATE_MIXED_VERTEXPROCESSING;
  }
  candidates[n++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  bool accepted = false;
  for (unsigned k = 0; k < n && !accepted; ++k) {
    if (SUCCEEDED(AcceptCaps(&caps, candidates[k], choice->backBufferFormat))) {
      choice->behavior = candidates[k];
      accepted = true;
    }
  }
  if (!accepted) return E_FAIL;
  if (multithreaded_) choice->behavior |= D3DCREATE_MULTITHREADED;
  // With no depth buffer wanted, depthFormat keeps what the caller put there.
  if (useDepthBuffer_ && !ChooseDepthFormat(adapter, type, choice->backBufferFormat, &choice->depthFormat))
    return E_FAIL;
  return S_OK;
}

// Walks the monitors, so an adapter without a matched monitor is not a candidate. The first one
// with compatible hardware wins at once; failing that, the last one with compatible software. The
// user's disableHardware and leaveBlack settings play no part, and *adapter is unchanged when the
// result is false.
bool CD3DScreensaver::PickBestAdapter(unsigned* adapter) {
  bool haveSoftware = false;
  unsigned software = 0;
  for (unsigned m = 0; m < monitorCount_; ++m) {
    unsigned a = monitors_[m].adapterIndex;
    if (a == kNoAdapter || a >= adapterCount_) continue;
    if (adapters_[a]->compatibleHardware) {
      *adapter = a;
      return true;
    }
    if (adapters_[a]->compatibleSoftware) {
      software = a;
      haveSoftware = true;
    }
  }
  if (haveSoftware) {
    *adapter = software;
    return true;
  }
  return false;
}

// Opens one device per lit monitor in full screen, or a single one on the main window otherwise,
// and then builds the unit objects. The result is S_OK even when a step fails: failures are
// reported through errorCode_ and errorFlag_, which the caller has to look at. Adapters must be
// enumerated and settings loaded before the call.
HRESULT CD3DScreensaver::StartDevices() {
  if (mode_ == kSaverModeFullScreen) {
    windowed_ = FALSE;
    if (oneScreenOnly_)
      for (unsigned a = 0; a < adapterCount_; ++a) adapters_[a]->leaveBlack = TRUE;
    unsigned best = 0;
    if (PickBestAdapter(&best)) {
      // The best adapter is lit even if its stored setting says black. This is also what leaves
      // exactly one screen drawing after the loop above has blackened them.
      adapters_[best]->leaveBlack = FALSE;
    } else {
      errorCode_ = kSaverErrNoCompatibleDevice;
      errorFlag_ = TRUE;
    }
    for (unsigned m = 0; m < monitorCount_; ++m) {
      unsigned a = monitors_[m].adapterIndex;
      if (a == kNoAdapter || a >= adapterCount_) continue;
      AdapterRecord& ad = *adapters_[a];
      // With hardware switched off and neither software nor reference to replace it, nothing could
      // draw on this screen.
      if (ad.disableHardware && !ad.compatibleSoftware && !allowReference_) ad.leaveBlack = TRUE;
      if (ad.leaveBlack || ad.deviceCount == 0 || unitCount_ >= kMaxSaverUnits) continue;
      ad.deviceWindow = monitors_[m].window;
      unsigned u = unitCount_++;
      units_[u] = DeviceUnit{};
      units_[u].adapter = a;
      if (FAILED(OpenFullscreenDevice(u))) {
        // Giving the slot back keeps units_ dense, so the loops over unitCount_ meet only opened
        // devices.
        --unitCount_;
        errorCode_ = kSaverErrCreateDevice;
        errorFlag_ = TRUE;
      }
    }
  } else {
    windowed_ = TRUE;
    GetClientRect(mainWindow_, &clientRect_);
    // Windowed units draw to the client area. MakeUnitCurrent replaces unitRect_ only in full
    // screen, so this value lasts.
    unitRect_ = clientRect_;
    unsigned best = 0;
    if (!PickBestAdapter(&best)) {
      errorCode_ = kSaverErrCreateDevice;
      errorFlag_ = TRUE;
    } else {
      adapters_[best]->deviceWindow = mainWindow_;
      // An error noted before this point means no device is opened at all.
      if (!errorFlag_) {
        unsigned u = unitCount_++;
        units_[u] = DeviceUnit{};
        units_[u].adapter = best;
        if (FAILED(OpenWindowedDevice(u))) {
          --unitCount_;
          errorCode_ = mode_ == kSaverModePreview ? kSaverErrNoPreview : kSaverErrCreateDevice;
          errorFlag_ = TRUE;
        }
      }
    }
  }

  for (unsigned m = 0; m < monitorCount_; ++m) {
    MonitorRecord& mon = monitors_[m];
    if (!mon.monitor) continue;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // Read again after the devices are open, because a full-screen device may have changed the
    // resolution and moved the monitor rectangles.
    if (GetMonitorInfoW(mon.monitor, &mi)) mon.rect = mi.rcMonitor;
    // Monitors left black get their window placed as well, so they are covered although no unit
    // draws on them.
    if (mode_ == kSaverModeFullScreen && mon.window)
      SetWindowPos(mon.window, HWND_TOPMOST, mon.rect.left, mon.rect.top, mon.rect.right - mon.rect.left,
                   mon.rect.bottom - mon.rect.top, SWP_NOACTIVATE);
  }
  if (mode_ == kSaverModeFullScreen) {
    // The client rectangle becomes the hull of the monitors that have a unit. For example, 1024 x
    // 768 at (0,0) and 800 x 600 at (1024,0) give (0,0)-(1824,768).
    RECT all{};
    bool first = true;
    for (unsigned u = 0; u < unitCount_; ++u) {
      unsigned m = units_[u].monitorIndex;
      if (m >= monitorCount_) continue;
      if (first) {
        all = monitors_[m].rect;
        first = false;
      } else {
        RECT out{};
        UnionRect(&out, &all, &monitors_[m].rect);
        all = out;
      }
    }
    clientRect_ = all;
  }

  // After an error no unit objects are made. Devices that did open stay in units_ until
  // CloseDevices releases them.
  if (errorFlag_) {
    mouseMoveCount_ = 0;
    return S_OK;
  }
  for (unsigned u = 0; u < unitCount_; ++u) MakeUnitObjects(u);
  // The texts go into the units; deviceText_ receives them at the next MakeUnitCurrent.
  DescribeDevice();
  mouseMoveCount_ = 0;
  return S_OK;
}

// Picks the device type, then the mode, then creates the device, stepping down through
// NextFallbackMode until one creation succeeds or the list is exhausted. The caller must have set
// unit.adapter and the adapter's deviceWindow.
HRESULT CD3DScreensaver::OpenFullscreenDevice(unsigned u) {
  DeviceUnit& unit = units_[u];
  unsigned a = unit.adapter;
  if (!d3d_ || a >= adapterCount_ || adapters_[a]->deviceCount == 0) return E_FAIL;
  AdapterRecord& ad = *adapters_[a];

  DeviceRecord* dev = nullptr;
  bool softwareTaken = false;
  // Usable hardware ends the search. Software is remembered but the loop goes on, and the
  // reference device counts only if allowed and no software was found.
  for (unsigned d = 0; d < ad.deviceCount; ++d) {
    DeviceRecord* r = &ad.devices[d];
    if (r->type == D3DDEVTYPE_HAL) {
      if (!ad.disableHardware) {
        dev = r;
        break;
      }
    } else if (r->type == D3DDEVTYPE_SW) {
      dev = r;
      softwareTaken = true;
    } else if (r->type == D3DDEVTYPE_REF) {
      if (allowReference_ && !softwareTaken) dev = r;
    }
  }
  if (!dev) return kSaverErrNoHardwareDevice;
  if (dev->modeCount == 0) return E_FAIL;

  // The mode: the user's, else the desktop's size (32 bits preferred).
  dev->currentMode = kNoMode;
  // A preferred width of 0 means automatic. Width, height and format must all match, so a stored
  // mode that is no longer offered also falls through to the automatic choice.
  if (ad.preferredWidth != 0) {
    for (unsigned i = 0; i < dev->modeCount; ++i) {
      const DeviceModeRecord& m = dev->modes[i];
      if (m.width == ad.preferredWidth && m.height == ad.preferredHeight &&
          static_cast<DWORD>(m.format) == ad.preferredFormat) {
        dev->currentMode = i;
        break;
      }
    }
  }
  if (dev->currentMode == kNoMode) {
    dev->currentMode = 0;
    // Software takes the lowest height other than 400. On equal heights it moves to the later
    // entry until it holds a 16-bit one: from 640 x 480 and 720 x 480, both in 32 bits, it takes
    // 720 x 480.
    if (dev->type == D3DDEVTYPE_SW) {
      bool have = false;
      unsigned best = 0;
      for (unsigned i = 0; i < dev->modeCount; ++i) {
        const DeviceModeRecord& m = dev->modes[i];
        if (m.height == 400) continue;
        if (!have || m.height < dev->modes[best].height) {
          best = i;
          have = true;
        } else if (m.height == dev->modes[best].height && !Is16Bit(dev->modes[best].format)) {
          best = i;
        }
      }
      if (have) dev->currentMode = best;
    } else {
      bool have = false;
      for (unsigned i = 0; i < dev->modeCount; ++i) {
        const DeviceModeRecord& m = dev->modes[i];
        // The first mode of desktop size is kept, and a 32-bit one ends the search. If no mode has
        // that size, index 0 stands.
        if (m.width != ad.desktopMode.Width || m.height != ad.desktopMode.Height) continue;
        if (!have) {
          dev->currentMode = i;
          have = true;
        }
        if (Is32Bit(m.format)) {
          dev->currentMode = i;
          break;
        }
      }
    }
  }

  bool fellBack = false;
  HRESULT hr = E_FAIL;
  // The loop must end: each fall-back either keeps the size and leaves 32 bits, or moves to a
  // strictly smaller area.
  for (;;) {
    const DeviceModeRecord& m = dev->modes[dev->currentMode];
    unit.type = dev->type;
    unit.behavior = m.behavior;
    unit.monitorIndex = ad.monitorIndex;
    D3DPRESENT_PARAMETERS& pp = unit.params;
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferWidth = m.width;
    pp.BackBufferHeight = m.height;
    pp.BackBufferFormat = m.format;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = fullscreenSwapEffect_;
    // Each unit presents to its own monitor's window, while CreateDevice below gets mainWindow_ as
    // the common focus window, as Direct3D 9 expects of several full-screen devices.
    pp.hDeviceWindow = ad.deviceWindow;
    pp.Windowed = FALSE;
    pp.EnableAutoDepthStencil = useDepthBuffer_;
    pp.AutoDepthStencilFormat = m.depthFormat;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    // CreateDevice may write into the structure it is given. The copy keeps unit.params as
    // requested, ready for a later Reset.
    D3DPRESENT_PARAMETERS request = pp;
    hr = d3d_->CreateDevice(a, unit.type, mainWindow_, unit.behavior, &request, &unit.device);
    if (SUCCEEDED(hr)) {
      // AcceptDevice can still turn down a created device. It is then released before the next
      // mode is tried.
      hr = AcceptDevice(unit.device);
      if (FAILED(hr)) {
        unit.device->Release();
        unit.device = nullptr;
      }
    }
    if (SUCCEEDED(hr)) break;
    unit.device = nullptr;
    fellBack = true;
    if (!NextFallbackMode(dev)) return hr;
  }

  // A mode reached by falling back is stored as the preferred one, so the next start begins with
  // it instead of repeating the failures. An empty registry path skips this.
  if (fellBack && registryPath_[0]) {
    const DeviceModeRecord& m = dev->modes[dev->currentMode];
    ad.preferredWidth = m.width;
    ad.preferredHeight = m.height;
    ad.preferredFormat = static_cast<DWORD>(m.format);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, registryPath_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      HKEY sub = nullptr;
      std::u16string name = ScreenKeyName(ad.monitorIndex == kNoAdapter ? 0 : ad.monitorIndex);
      if (RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) ==
          ERROR_SUCCESS) {
        WriteDword(sub, u"Width", ad.preferredWidth);
        WriteDword(sub, u"Height", ad.preferredHeight);
        WriteDword(sub, u"Format", ad.preferredFormat);
        // Storing the adapter's identifier with the mode lets LoadScreenSettings ignore the mode
        // once another adapter drives this screen.
        RegSetValueExW(sub, u"Adapter ID", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(&ad.identifier.DeviceIdentifier), sizeof(GUID));
        RegCloseKey(sub);
      }
      RegCloseKey(key);
    }
  }
  return S_OK;
}

// Moves currentMode one step down, or returns false and leaves it alone. From 1920 x 1080 with 640
// x 480, 800 x 600 and 1024 x 768 below it, all in 32 bits, the candidate rises through the three
// and ends at 1024 x 768.
bool CD3DScreensaver::NextFallbackMode(DeviceRecord* dev) {
  if (dev->currentMode >= dev->modeCount) return false;
  const DeviceModeRecord cur = dev->modes[dev->currentMode];
  const bool cur32 = Is32Bit(cur.format);
  const std::uint64_t curArea = static_cast<std::uint64_t>(cur.width) * cur.height;
  bool have = false;
  unsigned cand = 0;
  for (unsigned i = 0; i < dev->modeCount; ++i) {
    if (i == dev->currentMode) continue;
    const DeviceModeRecord& m = dev->modes[i];
    const bool m32 = Is32Bit(m.format);
    // Fewer bits at the same size beats every smaller mode, so this returns at once even if a
    // candidate is already held.
    if (cur32 && m.width == cur.width && m.height == cur.height && !m32) {
      dev->currentMode = i;
      return true;
    }
    const std::uint64_t area = static_cast<std::uint64_t>(m.width) * m.height;
    // Only strictly smaller areas qualify, which is what keeps the retry loop in
    // OpenFullscreenDevice finite.
    if (area >= curArea) continue;
    if (!have) {
      cand = i;
      have = true;
      continue;
    }
    const DeviceModeRecord& c = dev->modes[cand];
    const bool c32 = Is32Bit(c.format);
    const std::uint64_t candArea = static_cast<std::uint64_t>(c.width) * c.height;
    // A 32-bit candidate gives way only to a larger area. One that is not 32-bit also gives way to
    // a 32-bit mode of less area.
    if (c32 && area < candArea) continue;
    if (area > candArea || (!c32 && m32)) cand = i;
  }
  if (!have) return false;
  dev->currentMode = cand;
  return true;
}

// Picks the device type and the first back-buffer format that works with the desktop, then creates
// the device once, with no mode fall-back. The chosen index stays in windowedDeviceIndex, from
// which the display dialog takes its mode list.
HRESULT CD3DScreensaver::OpenWindowedDevice(unsigned u) {
  DeviceUnit& unit = units_[u];
  unsigned a = unit.adapter;
  if (!d3d_ || a >= adapterCount_) return E_FAIL;
  AdapterRecord& ad = *adapters_[a];
  ad.windowedDeviceIndex = kNoMode;
  bool softwareTaken = false;
  for (unsigned d = 0; d < ad.deviceCount; ++d) {
    const DeviceRecord& r = ad.devices[d];
    if (r.type == D3DDEVTYPE_HAL) {
      if (r.windowedCapable && !ad.disableHardware) {
        ad.windowedDeviceIndex = d;
        break;
      }
    } else if (r.type == D3DDEVTYPE_SW) {
      if (r.windowedCapable) {
        ad.windowedDeviceIndex = d;
        softwareTaken = true;
      }
    } else if (r.type == D3DDEVTYPE_REF) {
      if (allowReference_ && !softwareTaken) ad.windowedDeviceIndex = d;
    }
  }
  if (ad.windowedDeviceIndex == kNoMode) return kSaverErrNoHardwareDevice;
  const DeviceRecord& dev = ad.devices[ad.windowedDeviceIndex];

  // The desktop's own format comes first, so other formats are tried only when it does not work.
  const D3DFORMAT backBufferFormats[] = {ad.desktopMode.Format, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5,
                                         D3DFMT_R5G6B5};
  WindowedChoice choice{};
  bool found = false;
  for (D3DFORMAT f : backBufferFormats) {
    // Rebuilt for each format, because a failed try may have left flags behind.
    choice = WindowedChoice{ad.desktopMode.Format, f, 0, D3DFMT_UNKNOWN};
    if (SUCCEEDED(ChooseVertexProcessing(a, dev.type, &choice))) {
      found = true;
      break;
    }
  }
  if (!found) return E_FAIL;

  unit.type = dev.type;
  unit.monitorIndex = ad.monitorIndex;
  unit.behavior = choice.behavior;
  D3DPRESENT_PARAMETERS& pp = unit.params;
  pp = D3DPRESENT_PARAMETERS{};
  // For a windowed device, zero sizes make Direct3D use the client area of the device window.
  pp.BackBufferWidth = 0;
  pp.BackBufferHeight = 0;
  pp.BackBufferFormat = choice.backBufferFormat;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = windowedSwapEffect_;
  pp.hDeviceWindow = ad.deviceWindow;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = useDepthBuffer_;
  pp.AutoDepthStencilFormat = choice.depthFormat;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  // The copy receives the sizes Direct3D fills in. unit.params keeps its zeros, so a later Reset
  // measures the window again.
  D3DPRESENT_PARAMETERS request = pp;
  HRESULT hr = d3d_->CreateDevice(a, unit.type, mainWindow_, unit.behavior, &request, &unit.device);
  if (FAILED(hr)) {
    unit.device = nullptr;
    return hr;
  }
  return S_OK;
}

// Loads one unit into the members shared by the drawing hooks: device, rectangle, back-buffer
// description and texts. Call it before any hook that works on a unit; an index outside unitCount_
// changes nothing.
void CD3DScreensaver::MakeUnitCurrent(unsigned u) {
  if (u >= unitCount_) return;
  DeviceUnit& unit = units_[u];
  device_ = unit.device;
  if (!windowed_ && unit.monitorIndex < monitorCount_) unitRect_ = monitors_[unit.monitorIndex].rect;
  if (device_) {
    IDirect3DSurface9* bb = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
      bb->GetDesc(&backBufferDesc_);
      // GetBackBuffer adds a reference, and a back buffer still referenced would make Reset fail.
      bb->Release();
    }
  }
  std::memcpy(deviceText_, unit.deviceText, sizeof(deviceText_));
  std::memcpy(frameRateText_, unit.frameRateText, sizeof(frameRateText_));
  // Comes last, when the shared members already describe this unit.
  SelectUnit(u);
}

// Advances time and animation once, then draws every unit, and presents them in a second pass so
// that the screens change close together.
void CD3DScreensaver::DrawFrame() {
  FrameClock& clock = SaverFrameClock();
  absoluteTime_ = static_cast<float>(clock.AbsoluteTime());
  frameTime_ = static_cast<float>(clock.ElapsedTime());
  AdvanceFrame();
  UpdateFpsText();

  for (unsigned u = 0; u < unitCount_; ++u) {
    DeviceUnit& unit = units_[u];
    MakeUnitCurrent(u);
    if (unit.device) {
      HRESULT hr = unit.device->TestCooperativeLevel();
      // While the device is lost it cannot be reset, so the whole frame is dropped, including the
      // presents of units already drawn. The next call tests again.
      if (hr == D3DERR_DEVICELOST) return;
      if (hr == D3DERR_DEVICENOTRESET) {
        // A change of the desktop mode is a common reason for losing a windowed device, so the
        // stored mode is refreshed first.
        if (windowed_ && d3d_ && unit.adapter < adapterCount_)
          d3d_->GetAdapterDisplayMode(unit.adapter, &adapters_[unit.adapter]->desktopMode);
        // Direct3D 9 refuses a Reset while default-pool resources exist, so they go first.
        // Clearing the flag keeps a failed Reset from releasing them twice on the next frame.
        if (unit.restored) {
          LoseUnitObjects();
          unit.restored = FALSE;
        }
        D3DPRESENT_PARAMETERS pp = unit.params;
        if (FAILED(unit.device->Reset(&pp))) {
          errorFlag_ = TRUE;
        } else if (SUCCEEDED(RestoreUnitObjects())) {
          unit.restored = TRUE;
        } else {
          errorFlag_ = TRUE;
        }
      }
    }
    DrawUnit();
  }
  for (unsigned u = 0; u < unitCount_; ++u) {
    MakeUnitCurrent(u);
    if (units_[u].device) units_[u].device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

// The created and restored flags record how far the setup got, so ReleaseUnit undoes just those
// steps. If restoring fails, created stays set and the objects are still destroyed later.
void CD3DScreensaver::MakeUnitObjects(unsigned u) {
  DeviceUnit& unit = units_[u];
  MakeUnitCurrent(u);
  if (SUCCEEDED(CreateUnitObjects())) {
    unit.created = TRUE;
    if (SUCCEEDED(RestoreUnitObjects())) {
      unit.restored = TRUE;
    } else {
      errorCode_ = kSaverErrUnitObjects;
      errorFlag_ = TRUE;
    }
  } else {
    errorCode_ = kSaverErrUnitObjects;
    errorFlag_ = TRUE;
  }
}

// Undoes MakeUnitObjects in reverse and then drops the device. Flags and pointer are cleared on
// the way, so a second call has nothing left to release.
void CD3DScreensaver::ReleaseUnit(unsigned u) {
  DeviceUnit& unit = units_[u];
  // The hooks below work on the current unit. This call needs u to be below unitCount_, so units
  // must be released before the count is lowered.
  MakeUnitCurrent(u);
  if (unit.restored) {
    LoseUnitObjects();
    unit.restored = FALSE;
  }
  if (unit.created) {
    DestroyUnitObjects();
    unit.created = FALSE;
  }
  if (unit.device) {
    unit.device->Release();
    unit.device = nullptr;
  }
}

void CD3DScreensaver::CloseDevices() {
  for (unsigned u = 0; u < unitCount_; ++u) ReleaseUnit(u);
  unitCount_ = 0;
  // device_ is a borrowed copy of a unit's pointer, so it is cleared without a Release.
  device_ = nullptr;
  ReleaseDirect3D();
}

void CD3DScreensaver::DescribeDevice() {
  for (unsigned u = 0; u < unitCount_; ++u) {
    DeviceUnit& unit = units_[u];
    std::u16string text = TypeName(unit.type);
    const bool hal = unit.type == D3DDEVTYPE_HAL;
    const DWORD b = unit.behavior;
    // A pure device carries the hardware flag too, so this test has to precede the plain hardware
    // one. A HAL device with hardware processing reads "HAL (hw vp)" followed by the adapter's
    // description.
    if ((b & D3DCREATE_PUREDEVICE) && (b & D3DCREATE_HARDWARE_VERTEXPROCESSING))
      text += hal ? u" (pure hw vp)" : u" (simulated pure hw vp)";
    else if (b & D3DCREATE_HARDWARE_VERTEXPROCESSING)
      text += hal ? u" (hw vp)" : u" (simulated hw vp)";
    else if (b & D3DCREATE_MIXED_VERTEXPROCESSING)
      text += hal ? u" (mixed vp)" : u" (simulated mixed vp)";
    else if (b & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
      text += u" (sw vp)";
    if (hal && unit.adapter < adapterCount_) {
      WCHAR desc[300];
      // At most 299 characters plus the terminator fit the buffer; the finished text is cut again
      // to the unit's field below.
      CopyNarrow(desc, 300, adapters_[unit.adapter]->identifier.Description, 299);
      text += u": ";
      text += desc;
    }
    crt::WcsCopyTruncate(unit.deviceText, 90, text);
  }
}

void CD3DScreensaver::UpdateFpsText() {
  ++fpsFrames_;
  // Past this line the interval exceeds one second, so the division below cannot meet zero.
  if (absoluteTime_ - fpsLastTime_ <= 1.0f) return;
  frameRate_ = static_cast<float>(fpsFrames_) / (absoluteTime_ - fpsLastTime_);
  fpsLastTime_ = absoluteTime_;
  fpsFrames_ = 0;
  for (unsigned u = 0; u < unitCount_; ++u) {
    DeviceUnit& unit = units_[u];
    UINT w = 0, h = 0;
    D3DFORMAT f = D3DFMT_UNKNOWN;
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    if (unit.adapter < adapterCount_) {
      const AdapterRecord& ad = *adapters_[unit.adapter];
      w = ad.desktopMode.Width;
      h = ad.desktopMode.Height;
      f = ad.desktopMode.Format;
      for (unsigned d = 0; d < ad.deviceCount; ++d) {
        const DeviceRecord& r = ad.devices[d];
        // The depth format comes from the current mode of the record with the unit's type. With no
        // such record it stays unknown and no suffix is added.
        if (r.type == unit.type && r.currentMode < r.modeCount) depth = r.modes[r.currentMode].depthFormat;
      }
    }
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.02f fps (%ux%ux%d)", static_cast<double>(frameRate_), w, h,
                  f == D3DFMT_X8R8G8B8 ? 32 : 16);
    std::u16string text = crt::Utf16FromUtf8(buf);
    if (useDepthBuffer_) {
      switch (depth) {
        case D3DFMT_D16: text += u" (D16)"; break;
        case D3DFMT_D15S1: text += u" (D15S1)"; break;
        case D3DFMT_D24X8: text += u" (D24X8)"; break;
        case D3DFMT_D24S8: text += u" (D24S8)"; break;
        case D3DFMT_D24X4S4: text += u" (D24X4S4)"; break;
        case D3DFMT_D32: text += u" (D32)"; break;
        default: break;
      }
    }
    crt::WcsCopyTruncate(unit.frameRateText, 40, text);
  }
}

// Runs after EnumerateAdapters, since it reaches adapters through the monitor table. A missing or
// mistyped value leaves the record's field as it was.
void CD3DScreensaver::LoadScreenSettings(HKEY key) {
  ReadDword(key, u"AllScreensSame", &allScreensSame_);
  for (unsigned m = 0; m < monitorCount_; ++m) {
    unsigned a = monitors_[m].adapterIndex;
    if (a == kNoAdapter || a >= adapterCount_) continue;
    AdapterRecord& ad = *adapters_[a];
    HKEY sub = nullptr;
    std::u16string name = ScreenKeyName(m);
    // This call opens the key or creates it, so loading also creates the subkey of a screen that
    // had none.
    if (RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS)
      continue;
    GUID stored{};
    DWORD type = 0, size = sizeof(stored);
    bool have = RegQueryValueExW(sub, u"Adapter ID", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
                    ERROR_SUCCESS &&
                type == REG_BINARY && size == sizeof(stored);
    if (!have) stored = GUID{};
    DWORD value = 0;
    // Read before the identifier check: it belongs to the screen position, whichever adapter
    // drives it.
    if (ReadDword(sub, u"Leave Black", &value)) ad.leaveBlack = value != 0;
    static const GUID kZero{};
    // These settings depend on the adapter, so they apply only if the stored identifier matches. A
    // zero identifier, as left by a missing or malformed value, is accepted too.
    if (stored == kZero || stored == ad.identifier.DeviceIdentifier) {
      if (ReadDword(sub, u"Disable Hardware", &value)) ad.disableHardware = value != 0;
      ReadDword(sub, u"Width", &ad.preferredWidth);
      ReadDword(sub, u"Height", &ad.preferredHeight);
      ReadDword(sub, u"Format", &ad.preferredFormat);
    }
    RegCloseKey(sub);
  }
}

// Mirrors LoadScreenSettings under the same key names. The current adapter's identifier is written
// along, so the values match on the next load; a width of 0 preserves the automatic mode.
void CD3DScreensaver::StoreScreenSettings(HKEY key) {
  WriteDword(key, u"AllScreensSame", allScreensSame_);
  for (unsigned m = 0; m < monitorCount_; ++m) {
    unsigned a = monitors_[m].adapterIndex;
    if (a == kNoAdapter || a >= adapterCount_) continue;
    const AdapterRecord& ad = *adapters_[a];
    HKEY sub = nullptr;
    std::u16string name = ScreenKeyName(m);
    if (RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS)
      continue;
    RegSetValueExW(sub, u"Adapter ID", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&ad.identifier.DeviceIdentifier),
                   sizeof(GUID));
    WriteDword(sub, u"Leave Black", ad.leaveBlack ? 1u : 0u);
    WriteDword(sub, u"Disable Hardware", ad.disableHardware ? 1u : 0u);
    WriteDword(sub, u"Width", ad.preferredWidth);
    WriteDword(sub, u"Height", ad.preferredHeight);
    WriteDword(sub, u"Format", ad.preferredFormat);
    RegCloseKey(sub);
  }
}
