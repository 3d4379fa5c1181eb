// The shell's start-up, modes, saver loop, window procedure and error display. The device side
// (adapters, modes, devices, frames) is in d3d_screensaver_devices.cpp.
#include "shell/d3d_screensaver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "crt/checked.h"
#include "crt/wstr.h"
#include "shell/frame_clock.h"
#include "shell/saver_errors.h"
#include "win32/perfcounter.h"
#include "win32/processthreads.h"
#include "win32/winres.h"

// Runs a screensaver process from command line to exit code. Startup reads the mode, lists
// monitors, opens windows and sets up Direct3D; RunMode then shows a dialog or runs SaverLoop and
// tears down what is left. Start-up failures are kept in errorFlag_ and errorCode_ instead of
// ending the run, so the loop can show them in a moving box in place of frames. Window messages
// reach the saver object through one process-wide pointer, and input that ends the show goes
// through OnUserInput to QuitSaver, whose quit message stops the loop. Startup must come before
// RunMode.
const WCHAR kSaverWindowClass[] = u"D3DSaverWndClass";

namespace {

// Not owned: the constructor sets it and the destructor clears it. The window procedure and the
// termination handler have no other way to reach the object.
CD3DScreensaver* g_saver = nullptr;

// The last mouse position the window procedure saw.
int g_lastMouseX = -1;
// Shared by the saver windows, in client coordinates. The start value (-1, -1) makes a first
// position such as (0, 0) count as a change.
int g_lastMouseY = -1;

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// Ends the saver on a termination signal as an interrupt in test mode would.
void QuitOnTermination() {
  if (g_saver) {
    // QuitSaver posts the quit message itself, after closing the devices and running the
    // application's shutdown.
    g_saver->QuitSaver();
  } else {
    PostQuitMessage(0);
  }
}

}  // namespace

void ResetSaverMousePosition() {
  g_lastMouseX = -1;
  g_lastMouseY = -1;
}

// For "saver.scr /p 1234" the name is skipped, the scan stops at the slash, 'p' selects the
// preview and 1234 becomes the parent window. A line without a switch keeps the default settings
// mode, while an unlisted switch such as "/s" means full screen.
SaverCommand ParseSaverCommandLine(const WCHAR* line) {
  SaverCommand cmd;
  if (!line) return cmd;
  const WCHAR* p = line;
  // The program name.
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p == u'"') ++p;
  } else {
    while (*p && !IsBlank(*p)) ++p;
    if (*p) ++p;
  }
  if (!*p) return cmd;
  while (*p && *p != u'/' && *p != u'-') ++p;
  if (!*p) return cmd;
  ++p;
  WCHAR c = *p;
  // Also catches a slash or dash at the very end of the line, where c is the terminating zero. The
  // few characters between 'Z' and 'a' pass this test but reach the switch's default, with the
  // same result.
  if (c < u'A' || c > u't') {
    cmd.mode = kSaverModeFullScreen;
    return cmd;
  }
  WCHAR lower = (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
  switch (lower) {
    case u'a': cmd.mode = kSaverModePassword; break;
    case u'c': cmd.mode = kSaverModeSettings; break;
    case u'n': cmd.mode = kSaverModeInfo; break;
    case u'p': cmd.mode = kSaverModePreview; break;
    case u'r': cmd.mode = kSaverModeNothing; break;
    case u't': cmd.mode = kSaverModeTest; break;
    default: cmd.mode = kSaverModeFullScreen; return cmd;
  }
  // Only these three modes read a window number. Anything between the letter and the first digit
  // is skipped, so "/c:1234" and "/c 1234" give the same parent.
  if (lower == u'a' || lower == u'c' || lower == u'p') {
    ++p;
    while (*p && !(*p >= u'0' && *p <= u'9')) ++p;
    std::uint64_t value = 0;
    bool overflow = false;
    while (*p >= u'0' && *p <= u'9') {
      value = value * 10 + static_cast<std::uint64_t>(*p - u'0');
      // 4294967295 is still accepted; 4294967296 sets the flag. From then on value is put back to
      // 4294967296 after each digit, so the next product stays far below the 64-bit limit however
      // long the number is.
      if (value > 0xFFFFFFFFull) overflow = true;
      if (overflow) value = 0xFFFFFFFFull + 1;  // keeps the arithmetic bounded
      ++p;
    }
    // A number beyond 32 bits names no window.
    if (!overflow && value != 0) cmd.parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
  }
  return cmd;
}

CD3DScreensaver* CD3DScreensaver::Current() { return g_saver; }

CD3DScreensaver::CD3DScreensaver() {
  crt::WcsCopyTruncate(title_, 200, u"Screen Saver");
  createDirect3D = [](UINT version) { return Direct3DCreate9(version); };
  // The latest object wins. This has to be set before a window is created, because messages sent
  // during creation already go through Current().
  g_saver = this;
}

CD3DScreensaver::~CD3DScreensaver() {
  FreeAdapters();
  ReleaseDirect3D();
  // Destroying an older object must not disconnect a newer one that has taken over the pointer.
  if (g_saver == this) g_saver = nullptr;
}

// Clearing the pointer makes a second call do nothing, which matters because both RunMode and the
// destructor come here.
void CD3DScreensaver::ReleaseDirect3D() {
  if (d3d_) {
    d3d_->Release();
    d3d_ = nullptr;
  }
}

// The records are owned here. Resetting the count and the slots lets the destructor repeat the
// call after RunMode.
void CD3DScreensaver::FreeAdapters() {
  for (unsigned i = 0; i < adapterCount_; ++i) {
    delete adapters_[i];
    adapters_[i] = nullptr;
  }
  adapterCount_ = 0;
}

// Stores the parent window as a side effect but only returns the mode; the caller has to assign
// mode_.
int CD3DScreensaver::ReadCommandLine(const WCHAR* line) {
  SaverCommand cmd = ParseSaverCommandLine(line);
  parentWindow_ = cmd.parent;
  return cmd.mode;
}

// Failures past this point are recorded and S_OK is still returned, so the caller goes on to
// RunMode, which reports them. A later failure overwrites the code of an earlier one. The windows
// come before Direct3D so that there is somewhere to show a Direct3D error.
HRESULT CD3DScreensaver::Startup(HINSTANCE instance) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
  instance_ = instance;
  mode_ = ReadCommandLine(GetCommandLineW());
  ListMonitors();

  if (mode_ == kSaverModePreview || mode_ == kSaverModeFullScreen || mode_ == kSaverModeTest) {
    HRESULT hr = OpenWindows();
    if (FAILED(hr)) {
      errorFlag_ = TRUE;
      errorCode_ = hr;
    }
  }

  // The preview waits for its start timer; without a window there is nothing to wait for.
  if (mode_ == kSaverModePreview && mainWindow_) {
    // The posted WM_USER makes HandleMessage start a 500 ms timer, and its WM_TIMER clears
    // previewPaused_. Direct3D set-up for the preview is thus held back by about half a second
    // while messages for the window are still handled.
    previewPaused_ = TRUE;
    PostMessageW(mainWindow_, WM_USER, 0, 0);
    while (previewPaused_) {
      MSG msg;
      BOOL r = GetMessageW(&msg, mainWindow_, 0, 0);
      if (r == 0) {
        // GetMessageW has already taken the quit message off the queue. Posting it again lets
        // SaverLoop see it and stop.
        PostQuitMessage(0);
        break;
      }
      if (r == -1) break;  // the window is gone
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    previewPaused_ = FALSE;
  }

  d3d_ = createDirect3D ? createDirect3D(D3D_SDK_VERSION) : nullptr;
  if (!d3d_) {
    errorCode_ = kSaverErrNoDirect3D;
    errorFlag_ = TRUE;
    return S_OK;
  }
  HRESULT hr = AddSoftwareDevice();
  if (FAILED(hr)) {
    errorCode_ = hr;
    errorFlag_ = TRUE;
    return S_OK;
  }
  hr = EnumerateAdapters();
  if (FAILED(hr)) {
    errorCode_ = hr;
    errorFlag_ = TRUE;
    return S_OK;
  }
  bool compatible = false;
  // One usable adapter is enough, whether through its hardware or its software device.
  for (unsigned i = 0; i < adapterCount_; ++i)
    if (adapters_[i]->compatibleHardware || adapters_[i]->compatibleSoftware) compatible = true;
  if (compatible) {
    // Settings are loaded after enumeration, so an override can rely on the adapter records being
    // filled.
    LoadSettings();
    if ((mode_ == kSaverModeFullScreen || mode_ == kSaverModeTest) && startMusic) startMusic(mainWindow_);
  } else {
    errorCode_ = kSaverErrNoCompatibleDevice;
    errorFlag_ = TRUE;
  }
  return S_OK;
}

void CD3DScreensaver::ListMonitors() {
  monitorCount_ = 0;
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof(dd);
  // The index i counts display devices while monitorCount_ counts kept records, so a skipped
  // mirroring driver uses up no slot. The limit is tested first, which keeps the write below
  // inside monitors_.
  for (DWORD i = 0; monitorCount_ < kMaxSaverMonitors && EnumDisplayDevicesW(nullptr, i, &dd, 0); ++i) {
    if (dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) {
      dd = {};
      dd.cb = sizeof(dd);
      continue;
    }
    MonitorRecord& m = monitors_[monitorCount_++];
    m = {};
    std::memcpy(m.adapterDescription, dd.DeviceString, sizeof(m.adapterDescription));
    // The copy takes the full 128 characters, so the last one is forced to zero to guarantee
    // termination.
    m.adapterDescription[127] = 0;
    DISPLAY_DEVICEW md{};
    md.cb = sizeof(md);
    if (EnumDisplayDevicesW(dd.DeviceName, 0, &md, 0)) {
      std::memcpy(m.monitorDescription, md.DeviceString, sizeof(m.monitorDescription));
      m.monitorDescription[127] = 0;
    }
    m.adapterIndex = kNoAdapter;
    // A device that is not part of the desktop keeps its record, but with a null monitor and an
    // empty rectangle; OpenWindows then gives it no full-screen window.
    if (dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      DEVMODEW dm{};
      dm.dmSize = sizeof(dm);
      if (EnumDisplaySettingsW(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm)) {
        LONG x = 0, y = 0;
        // The primary display defines the desktop origin, so it stays at (0, 0). A second display
        // of 1280 by 1024 at (1920, 0) gets the rectangle (1920, 0, 3200, 1024).
        if (!(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)) {
          x = dm.dmPosition.x;
          y = dm.dmPosition.y;
        }
        m.rect = RECT{x, y, x + static_cast<LONG>(dm.dmPelsWidth), y + static_cast<LONG>(dm.dmPelsHeight)};
        m.monitor = MonitorFromRect(&m.rect, MONITOR_DEFAULTTONULL);
      }
    }
    // The structure was overwritten by the call, and its size field must be set again before the
    // next one.
    dd = {};
    dd.cb = sizeof(dd);
  }
}

HRESULT CD3DScreensaver::OpenWindows() {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SaverWindowProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(101));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kSaverWindowClass;
  RegisterClassW(&wc);  // already registered by an earlier shell of the process: the class stays

  if (mode_ == kSaverModePreview) {
    // A child needs a parent: with none (or one that is not a window) the preview has no window.
    RECT rc{};
    if (!parentWindow_ || !GetClientRect(parentWindow_, &rc)) return E_FAIL;
    AdjustWindowRect(&rc, WS_CHILD | WS_VISIBLE, FALSE);
    mainWindow_ = CreateWindowExW(0, kSaverWindowClass, title_, WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                                  rc.right - rc.left, rc.bottom - rc.top, parentWindow_, nullptr, instance_, this);
  } else if (mode_ == kSaverModeFullScreen) {
    for (unsigned i = 0; i < monitorCount_; ++i) {
      MonitorRecord& m = monitors_[i];
      // Records without a monitor are not on the desktop and have no area to cover.
      if (!m.monitor) continue;
      // mainWindow_ is still null for the first window; later ones get that first window as their
      // owner.
      HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kSaverWindowClass, title_, WS_POPUP | WS_VISIBLE, m.rect.left,
                                  m.rect.top, m.rect.right - m.rect.left, m.rect.bottom - m.rect.top, mainWindow_,
                                  nullptr, instance_, this);
      if (!hwnd) return E_FAIL;
      if (!mainWindow_) mainWindow_ = hwnd;
      m.window = hwnd;
    }
    if (!mainWindow_) return E_FAIL;
    // Leaves before the single-window steps below: each record already has its own window, and
    // clientRect_ is not set in this mode.
    return S_OK;
  } else if (mode_ == kSaverModeTest) {
    RECT rc{50, 50, 650, 450};
    DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Grows the rectangle by caption and borders so that the client area comes out at 600 by 400.
    AdjustWindowRect(&rc, style, FALSE);
    mainWindow_ = CreateWindowExW(0, kSaverWindowClass, title_, style, rc.left, rc.top, rc.right - rc.left,
                                  rc.bottom - rc.top, nullptr, nullptr, instance_, this);
  }
  if (!mainWindow_) return E_FAIL;
  // The error display walks the monitor records, so a single-window mode needs at least one even
  // when no display was listed.
  if (monitorCount_ == 0) {
    monitors_[0] = {};
    monitors_[0].adapterIndex = kNoAdapter;
    monitorCount_ = 1;
  }
  monitors_[0].window = mainWindow_;
  GetClientRect(mainWindow_, &clientRect_);
  unitRect_ = clientRect_;
  return S_OK;
}

// Settings mode shows the start-up error in place of the dialog. The saver modes leave it to
// SaverLoop, which needs a window for the moving box.
int CD3DScreensaver::RunMode() {
  switch (mode_) {
    case kSaverModeSettings:
      if (errorFlag_) {
        ShowErrorBox(errorCode_);
      } else {
        ShowSettingsDialog();
      }
      break;
    case kSaverModePreview:
    case kSaverModeFullScreen:
    case kSaverModeTest: {
      HRESULT hr = SaverLoop();
      if (FAILED(hr)) ShowErrorBox(hr);
      // A saver that could not start ends with a failure once its error box is closed.
      if (FAILED(hr) || errorReported_) exitCode_ = 1;
      break;
    }
    case kSaverModePassword:
      ChangeSaverPassword();
      break;
    case kSaverModeInfo:
      ShowInfoDialog(nullptr);
      break;
    default:
      break;
  }
  // A loop ended by a quit that did not come through QuitSaver still lets go of its devices.
  if (unitCount_ > 0) CloseDevices();
  // Devices go first, then the adapter records, then the Direct3D object that created the devices.
  FreeAdapters();
  ReleaseDirect3D();
  return exitCode_;
}

// Returns a failure only before the message loop starts. Once the loop runs, errors are shown
// through errorFlag_ and the function ends with S_OK on a quit message.
HRESULT CD3DScreensaver::SaverLoop() {
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof(vi);
  if (GetVersionExW(&vi) && vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) windows9x_ = TRUE;
  if (mode_ == kSaverModeFullScreen && windows9x_) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD value = 0, type = 0, size = sizeof(value);
      // The setting counts only when it is exactly four bytes long and not zero. Without it
      // passwordCheck_ stays null and OnUserInput quits without asking.
      if (RegQueryValueExW(key, u"ScreenSaveUsePassword", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS &&
          size == sizeof(value) && value != 0) {
        passwordLibrary_ = LoadLibraryW(u"PASSWORD.CPL");
        if (passwordLibrary_)
          passwordCheck_ = reinterpret_cast<BOOL (*)(HWND)>(
              reinterpret_cast<void (*)()>(GetProcAddress(passwordLibrary_, "VerifyScreenSavePwd")));
      }
      RegCloseKey(key);
    }
  }

  // Without a window nothing can be shown or closed: the preview simply has none, the other
  // modes report why.
  if (!mainWindow_) {
    if (mode_ == kSaverModePreview) return S_OK;
    return (errorFlag_ && FAILED(errorCode_)) ? errorCode_ : E_FAIL;
  }

  SaverFrameClock().Reset();
  // After a failed start-up neither InitOnce nor the devices are touched; the loop below goes
  // straight to the error box.
  if (!errorFlag_) {
    HRESULT hr = InitOnce();
    if (FAILED(hr)) {
      WCHAR text[400];
      ErrorText(hr, text, 400);
      MessageBoxW(mainWindow_, text, title_, MB_ICONERROR);
      return hr;
    }
    StartDevices();
  }
  // Tells the system that a saver is running. QuitSaver sends the matching FALSE.
  if (mode_ == kSaverModeFullScreen) SystemParametersInfoW(SPI_SCREENSAVERRUNNING, TRUE, nullptr, 0);

  platform::SetTerminationHandler(QuitOnTermination);
  MSG msg{};
  for (;;) {
    // One message is handled per pass, and a frame is drawn only when none is waiting, so input is
    // not held up behind a backlog of frames.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else if (errorFlag_) {
      AnimateErrorBox();
      Sleep(10);  // the box moves by time, not by pass: no need to spin
    } else {
      DrawFrame();
    }
  }
  // The handler is in place only while a loop exists to receive the quit message.
  platform::SetTerminationHandler(nullptr);
  return S_OK;
}

// Can be entered more than once, for example from OnUserInput and again from WM_DESTROY in test
// mode. Devices are closed before ShutdownOnce, and the flag is set before that call so that a
// nested quit does not run it twice.
void CD3DScreensaver::QuitSaver() {
  if (mode_ == kSaverModeFullScreen) SystemParametersInfoW(SPI_SCREENSAVERRUNNING, FALSE, nullptr, 0);
  CloseDevices();
  if (!shutDown_) {
    shutDown_ = true;
    ShutdownOnce();
  }
  if (passwordLibrary_) {
    FreeLibrary(passwordLibrary_);
    passwordLibrary_ = nullptr;
    // The function pointer leads into the library just freed, so it has to go together with the
    // handle.
    passwordCheck_ = nullptr;
  }
  PostQuitMessage(0);
}

// Input ends full-screen and test mode and is ignored elsewhere. In full screen a password check
// may come first, and a refusal brings the show back instead of quitting.
void CD3DScreensaver::OnUserInput() {
  if (mode_ == kSaverModeTest) {
    QuitSaver();
    return;
  }
  if (mode_ != kSaverModeFullScreen) return;
  // The password dialog handles messages while it is open, so keys and mouse moves can lead back
  // here before passwordCheck_ returns.
  if (passwordCheckRunning_) return;

  if (windows9x_ && passwordCheck_) {
    // The devices are released before the dialog opens. Each unit keeps its adapter, type,
    // behavior and parameters, from which a refused check rebuilds it.
    for (unsigned u = 0; u < unitCount_; ++u) ReleaseUnit(u);
    // Pointed at a unit's device, which no longer exists.
    device_ = nullptr;
    for (unsigned a = 0; a < adapterCount_; ++a) {
      if (adapters_[a]->deviceWindow) {
        ShowWindow(adapters_[a]->deviceWindow, SW_RESTORE);
        ShowWindow(adapters_[a]->deviceWindow, SW_MAXIMIZE);
      }
    }
    passwordCheckRunning_ = TRUE;
    BOOL accepted = passwordCheck_(mainWindow_);
    passwordCheckRunning_ = FALSE;
    if (!accepted) {
      SetCursor(nullptr);
      // Starts the count afresh, so moves made around the dialog do not reopen it at the next
      // small motion.
      mouseMoveCount_ = 0;
      for (unsigned u = 0; u < unitCount_; ++u) {
        DeviceUnit& unit = units_[u];
        HRESULT hr = d3d_ ? d3d_->CreateDevice(unit.adapter, unit.type, mainWindow_, unit.behavior, &unit.params,
                                               &unit.device)
                          : E_FAIL;
        if (FAILED(hr)) {
          errorCode_ = kSaverErrCreateDevice;
          // Switches the loop from frames to the error box; the remaining units are still tried.
          errorFlag_ = TRUE;
          continue;
        }
        MakeUnitObjects(u);
      }
      return;
    }
    // The units were released above, so no count may remain that would have them released again.
    unitCount_ = 0;
  }
  QuitSaver();
}

void CD3DScreensaver::ChangeSaverPassword() {
  // No system password service exists here: the library is never found and nothing happens.
  HMODULE mpr = LoadLibraryW(u"MPR.DLL");
  if (!mpr) return;
  using ChangePassword = DWORD (*)(LPCSTR, HWND, DWORD, LPVOID);
  auto fn = reinterpret_cast<ChangePassword>(reinterpret_cast<void (*)()>(GetProcAddress(mpr, "PwdChangePasswordA")));
  if (fn) fn("SCRSAVE", parentWindow_, 0, nullptr);
  FreeLibrary(mpr);
}

// The result says whether the code has its own message; text is loaded by the returned id either
// way. A null text or zero capacity just asks that question.
BOOL CD3DScreensaver::ErrorText(HRESULT code, WCHAR* text, DWORD capacity) {
  bool listed = false;
  unsigned id = SaverErrorStringId(code, &listed);
  if (text && capacity > 0) {
    // Leaves an empty string rather than old contents if the resource cannot be loaded.
    text[0] = 0;
    HINSTANCE module = instance_ ? instance_ : GetModuleHandleW(nullptr);
    LoadStringW(module, id, text, static_cast<int>(capacity));
  }
  return listed ? TRUE : FALSE;
}

// The flag limits the output to one line and also makes RunMode return 1.
void CD3DScreensaver::ReportErrorText() {
  if (errorReported_) return;
  errorReported_ = true;
  std::string line = crt::Utf8FromUtf16(std::u16string(title_, crt::WcsLen(title_))) + ": " +
                     crt::Utf8FromUtf16(std::u16string(errorText_, crt::WcsLen(errorText_))) + "\n";
  std::fputs(line.c_str(), stderr);
}

HRESULT CD3DScreensaver::ShowErrorBox(HRESULT code) {
  WCHAR text[512];
  ErrorText(code, text, 512);
  MessageBoxW(mainWindow_, text, title_, MB_ICONERROR);
  return code;
}

// Runs once per idle pass while errorFlag_ is set. It moves each window's box and invalidates it;
// the drawing itself happens in PaintError through WM_PAINT.
void CD3DScreensaver::AnimateErrorBox() {
  if (unitCount_ > 0) CloseDevices();

  DWORD now = timeGetTime();
  // The first pass has no earlier time and uses 0. The unsigned difference survives the timer's
  // wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, giving 0.032 s.
  float dt = errorTimeStarted_ ? static_cast<float>(now - errorLastTime_) * 0.001f : 0.0f;
  errorLastTime_ = now;
  errorTimeStarted_ = true;

  if (!errorText_[0]) {
    ErrorText(errorCode_, errorText_, 400);
    ReportErrorText();
  }

  for (unsigned i = 0; i < monitorCount_; ++i) {
    MonitorRecord& m = monitors_[i];
    if (!m.window) continue;
    RECT b;
    // Monitor rectangles are in screen coordinates, while invalidating and painting use the
    // window's client coordinates.
    if (mode_ == kSaverModeFullScreen) {
      POINT tl{m.rect.left, m.rect.top};
      POINT br{m.rect.right, m.rect.bottom};
      ScreenToClient(m.window, &tl);
      ScreenToClient(m.window, &br);
      b = RECT{tl.x, tl.y, br.x, br.y};
    } else {
      b = clientRect_;
    }
    // Zero width marks a box not yet placed. This pass places it, and movement starts with the
    // next one.
    if (m.errorWidth == 0.0f) {
      // The preview is small, so its box fills the whole window, stands still and is painted once
      // here.
      if (mode_ == kSaverModePreview) {
        m.errorX = 0.0f;
        m.errorY = 0.0f;
        m.errorWidth = static_cast<float>(b.right - b.left);
        m.errorHeight = static_cast<float>(b.bottom - b.top);
        m.errorSpeedX = 0.0f;
        m.errorSpeedY = 0.0f;
        InvalidateRect(m.window, nullptr, FALSE);
        UpdateWindow(m.window);
      } else {
        m.errorWidth = 300.0f;
        m.errorHeight = 150.0f;
        m.errorX = static_cast<float>((b.left + b.right - 300) / 2);
        m.errorY = static_cast<float>((b.top + b.bottom - 150) / 2);
        // Crosses the full width in ten seconds and the full height in twenty. A 1920 by 1080
        // screen starts the box at (810, 465) with speeds of 192 and 54 pixels per second.
        m.errorSpeedX = static_cast<float>(b.right - b.left) / 10.0f;
        m.errorSpeedY = static_cast<float>(b.bottom - b.top) / 20.0f;
      }
      continue;
    }
    if (mode_ == kSaverModePreview) continue;
    int oldLeft = crt::CheckedFloatToInt<int>(m.errorX);
    int oldTop = crt::CheckedFloatToInt<int>(m.errorY);
    // Turns round before the step that would cross the edge. With right edge 1920, x 1619, speed
    // 192 and dt 0.01, the box would reach 1920.92, so it moves left to 1617.08. Testing the
    // direction keeps a box already past an edge from flipping on each pass.
    if (m.errorSpeedX > 0.0f && m.errorX + m.errorSpeedX * dt + m.errorWidth > static_cast<float>(b.right))
      m.errorSpeedX = -m.errorSpeedX;
    else if (m.errorSpeedX < 0.0f && m.errorX + m.errorSpeedX * dt < static_cast<float>(b.left))
      m.errorSpeedX = -m.errorSpeedX;
    if (m.errorSpeedY > 0.0f && m.errorY + m.errorSpeedY * dt + m.errorHeight > static_cast<float>(b.bottom))
      m.errorSpeedY = -m.errorSpeedY;
    else if (m.errorSpeedY < 0.0f && m.errorY + m.errorSpeedY * dt < static_cast<float>(b.top))
      m.errorSpeedY = -m.errorSpeedY;
    m.errorX += m.errorSpeedX * dt;
    m.errorY += m.errorSpeedY * dt;
    int newLeft = crt::CheckedFloatToInt<int>(m.errorX);
    int newTop = crt::CheckedFloatToInt<int>(m.errorY);
    // Slow movement often stays within one pixel; repainting is skipped until the whole-number
    // position changes.
    if (newLeft != oldLeft || newTop != oldTop) {
      int w = crt::CheckedFloatToInt<int>(m.errorWidth);
      int h = crt::CheckedFloatToInt<int>(m.errorHeight);
      RECT oldRect{oldLeft, oldTop, oldLeft + w, oldTop + h};
      RECT newRect{newLeft, newTop, newLeft + w, newTop + h};
      // The old place must be repainted black and the new one with the box. UpdateWindow then
      // paints at once instead of waiting for an empty queue.
      InvalidateRect(m.window, &oldRect, FALSE);
      InvalidateRect(m.window, &newRect, FALSE);
      UpdateWindow(m.window);
    }
  }
}

// Paints the box first, cuts it out of the clip region and then blackens the rest. The box's
// pixels are thus not covered with black in between, which avoids flicker as it moves.
void CD3DScreensaver::PaintError(HWND hwnd, HDC dc) {
  // The record that owns this window; the monitor match only for a window no record names.
  MonitorRecord* rec = nullptr;
  for (unsigned i = 0; i < monitorCount_ && !rec; ++i)
    if (monitors_[i].window == hwnd) rec = &monitors_[i];
  if (!rec) {
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    for (unsigned i = 0; i < monitorCount_ && !rec; ++i)
      if (monitors_[i].monitor && monitors_[i].monitor == mon) rec = &monitors_[i];
  }
  if (!rec) return;

  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT box{crt::CheckedFloatToInt<LONG>(rec->errorX), crt::CheckedFloatToInt<LONG>(rec->errorY),
           crt::CheckedFloatToInt<LONG>(rec->errorX + rec->errorWidth),
           crt::CheckedFloatToInt<LONG>(rec->errorY + rec->errorHeight)};
  // A system colour index plus one is accepted by FillRect in place of a brush handle.
  FillRect(dc, &box, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  FrameRect(dc, &box, black);
  RECT measured = box;
  // With DT_CALCRECT nothing is drawn; the copy's bottom is set to fit the wrapped text. Vertical
  // centring must be computed because DrawTextW does it for single lines only. A box from 465 to
  // 615 with text 32 high starts the text at 524.
  DrawTextW(dc, errorText_, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  LONG textHeight = measured.bottom - measured.top;
  RECT textRect = box;
  textRect.top = (box.top + box.bottom - textHeight) / 2;
  DrawTextW(dc, errorText_, -1, &textRect, DT_WORDBREAK | DT_CENTER);
  ExcludeClipRect(dc, box.left, box.top, box.right, box.bottom);

  POINT tl{rec->rect.left, rec->rect.top};
  POINT br{rec->rect.right, rec->rect.bottom};
  ScreenToClient(hwnd, &tl);
  ScreenToClient(hwnd, &br);
  RECT monitorRect{tl.x, tl.y, br.x, br.y};
  FillRect(dc, &monitorRect, black);
  if (mode_ != kSaverModeFullScreen) {
    // A preview or test window need not lie inside its monitor record's rectangle.
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, black);
  }
}

// Cases that break still go on to DefWindowProcW; those that return keep the message from it.
LRESULT CD3DScreensaver::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SYSCOMMAND:
      // Full screen swallows these commands so that the window cannot be closed or switched away
      // from, nor a second saver started, around the password check.
      if (mode_ == kSaverModeFullScreen &&
          (wparam == SC_SCREENSAVE || wparam == SC_CLOSE || wparam == SC_NEXTWINDOW || wparam == SC_PREVWINDOW))
        return 0;
      break;
    case WM_DESTROY:
      // The window can be destroyed from outside, for example with the preview's parent, and the
      // loop has to end with it.
      if (mode_ == kSaverModePreview || mode_ == kSaverModeTest) QuitSaver();
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      if (!errorFlag_ && mode_ == kSaverModePreview) {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      } else {
        PaintError(hwnd, dc);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased, since WM_PAINT fills the area itself and a separate erase
      // would flicker.
      return 1;
    case WM_ACTIVATEAPP:
      // A zero wparam means the application is losing activation. The test window may lose it
      // without ending.
      if (wparam == 0 && mode_ != kSaverModeTest) OnUserInput();
      break;
    case WM_SETCURSOR:
      if (mode_ == kSaverModeFullScreen && !passwordCheckRunning_) {
        // Hides the pointer, and TRUE stops further cursor handling. During the password check the
        // pointer stays visible for the dialog.
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      if (mode_ != kSaverModeTest) OnUserInput();
      break;
    case WM_TIMER:
      previewPaused_ = FALSE;
      // The timer would otherwise repeat; one tick is enough to end the wait in Startup.
      KillTimer(hwnd, 1);
      break;
    case WM_MOUSEMOVE:
      if (mode_ != kSaverModeTest) {
        int x = GET_X_LPARAM(lparam);
        int y = GET_Y_LPARAM(lparam);
        // Windows can send this message without real motion, so only a changed position counts.
        // The sixth change triggers OnUserInput, and the first position seen is already one of
        // them, which tolerates a slight nudge.
        if (x != g_lastMouseX || y != g_lastMouseY) {
          ++mouseMoveCount_;
          g_lastMouseX = x;
          g_lastMouseY = y;
          if (mouseMoveCount_ >= 6) OnUserInput();
        }
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (mode_ != kSaverModeTest) OnUserInput();
      break;
    case WM_POWERBROADCAST:
      // Suspending ends the show, unless a password check is set up, which would open its dialog
      // just as the machine goes to sleep.
      if (wparam == PBT_APMSUSPEND && !passwordCheck_) OnUserInput();
      break;
    case WM_USER:
      SetTimer(hwnd, 1, 500, nullptr);
      break;
    case WM_APP:
      OnMediaEvent(nextMusicEvent ? nextMusicEvent() : -1);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT SaverWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  CD3DScreensaver* saver = CD3DScreensaver::Current();
  // A window that outlives the saver object still gets default handling.
  if (!saver) return DefWindowProcW(hwnd, msg, wparam, lparam);
  try {
    // The exception is stopped here because it must not unwind through the system code that called
    // the procedure.
    return saver->HandleMessage(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 1;
  }
}
