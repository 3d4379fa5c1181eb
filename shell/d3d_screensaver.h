// The screensaver shell: the command line and its modes, the monitors and saver windows, the
// Direct3D adapters, modes and devices, the saver loop that draws a frame whenever the message
// queue is empty, the window procedure that decides when input ends the saver, and the error
// display. The application derives from it and fills in the drawing (the virtual operations).
#pragma once

#include <functional>

#include "d3d9/d3d9.h"
#include "win32/winreg.h"
#include "win32/winuser.h"

// The modes of the command line.
constexpr int kSaverModeSettings = 0;
constexpr int kSaverModePreview = 1;
constexpr int kSaverModeFullScreen = 2;
constexpr int kSaverModeTest = 3;
constexpr int kSaverModePassword = 4;
constexpr int kSaverModeNothing = 5;
constexpr int kSaverModeInfo = 6;

constexpr unsigned kMaxSaverMonitors = 9;
constexpr unsigned kMaxSaverAdapters = 9;
constexpr unsigned kMaxSaverUnits = 9;
constexpr unsigned kMaxDeviceModes = 150;
constexpr unsigned kMaxCollectedModes = 100;
constexpr unsigned kMaxCollectedFormats = 20;
constexpr unsigned kNoAdapter = 0xFFFFFFFFu;
constexpr unsigned kNoMode = 0xFFFF;

// The mode and the parent window a command line asks for.
struct SaverCommand {
  int mode = kSaverModeSettings;
  HWND parent = nullptr;
};
// Reads a whole command line (program name first). A window number that does not fit in 32
// bits gives no parent window.
SaverCommand ParseSaverCommandLine(const WCHAR* line);

struct MonitorRecord {
  WCHAR adapterDescription[128];
  WCHAR monitorDescription[128];
  HMONITOR monitor;
  RECT rect;
  unsigned adapterIndex;
  HWND window;
  float errorX, errorY, errorWidth, errorHeight;
  float errorSpeedX, errorSpeedY;
};

struct DeviceModeRecord {
  UINT width;
  UINT height;
  D3DFORMAT format;
  DWORD behavior;
  D3DFORMAT depthFormat;
};

struct DeviceRecord {
  D3DDEVTYPE type;
  D3DCAPS9 caps;
  const WCHAR* typeName;
  BOOL windowedCapable;
  unsigned modeCount;
  DeviceModeRecord modes[kMaxDeviceModes];
  unsigned currentMode;
  BOOL windowed;
  int multisampleType;
};

struct AdapterRecord {
  unsigned monitorIndex;
  D3DADAPTER_IDENTIFIER9 identifier;
  D3DDISPLAYMODE desktopMode;
  unsigned deviceCount;
  DeviceRecord devices[3];
  BOOL hasHardware;
  BOOL compatibleHardware;
  BOOL hasSoftware;
  BOOL compatibleSoftware;
  DWORD preferredWidth;
  DWORD preferredHeight;
  DWORD preferredFormat;
  BOOL leaveBlack;
  BOOL disableHardware;
  unsigned windowedDeviceIndex;
  HWND deviceWindow;
};

struct DeviceUnit {
  unsigned adapter;
  unsigned monitorIndex;
  D3DDEVTYPE type;
  DWORD behavior;
  IDirect3DDevice9* device;
  D3DPRESENT_PARAMETERS params;
  BOOL created;
  BOOL restored;
  WCHAR deviceText[90];
  WCHAR frameRateText[40];
};

// The windowed device check's in/out choice.
struct WindowedChoice {
  D3DFORMAT adapterFormat;
  D3DFORMAT backBufferFormat;
  DWORD behavior;
  D3DFORMAT depthFormat;
};

class CD3DScreensaver {
 public:
  CD3DScreensaver();
  virtual ~CD3DScreensaver();
  CD3DScreensaver(const CD3DScreensaver&) = delete;
  CD3DScreensaver& operator=(const CD3DScreensaver&) = delete;

  // ---- Operations the application may replace ----
  virtual HRESULT Startup(HINSTANCE instance);
  virtual int RunMode();
  virtual void ShowSettingsDialog() {}
  virtual void ShowInfoDialog(HWND) {}
  virtual void LoadSettings() {}
  virtual void PaintError(HWND hwnd, HDC dc);
  virtual LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  virtual INT_PTR SoundDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  virtual void DescribeDevice();
  virtual void UpdateFpsText();
  virtual BOOL ErrorText(HRESULT code, WCHAR* text, DWORD capacity);
  virtual void SelectUnit(unsigned) {}
  virtual HRESULT AddSoftwareDevice() { return S_OK; }
  virtual HRESULT AcceptCaps(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
  virtual HRESULT AcceptDevice(IDirect3DDevice9*) { return S_OK; }
  virtual HRESULT InitOnce() { return S_OK; }
  virtual HRESULT CreateUnitObjects() { return S_OK; }
  virtual HRESULT RestoreUnitObjects() { return S_OK; }
  virtual HRESULT AdvanceFrame() { return S_OK; }
  virtual HRESULT DrawUnit() { return S_OK; }
  virtual HRESULT LoseUnitObjects() { return S_OK; }
  virtual HRESULT DestroyUnitObjects() { return S_OK; }
  virtual HRESULT ShutdownOnce() { return S_OK; }
  virtual void OnMediaEvent(LONG) {}

  // ---- Start-up, modes and the loop ----
  int ReadCommandLine(const WCHAR* line);
  void ListMonitors();
  HRESULT OpenWindows();
  HRESULT SaverLoop();
  void QuitSaver();
  void OnUserInput();
  void ChangeSaverPassword();
  HRESULT ShowErrorBox(HRESULT code);
  void AnimateErrorBox();
  // Says once on standard error what the error box says: a desktop's session log, or the
  // terminal that started the saver, keeps why it did not start.
  void ReportErrorText();

  // ---- Adapters and devices ----
  HRESULT EnumerateAdapters();
  bool ChooseDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depth);
  HRESULT ChooseVertexProcessing(UINT adapter, D3DDEVTYPE type, WindowedChoice* choice);
  HRESULT StartDevices();
  bool PickBestAdapter(unsigned* adapter);
  HRESULT OpenFullscreenDevice(unsigned unit);
  bool NextFallbackMode(DeviceRecord* device);
  HRESULT OpenWindowedDevice(unsigned unit);
  void MakeUnitCurrent(unsigned unit);
  // Creates and restores the unit's objects; a failure is the unit-objects error.
  void MakeUnitObjects(unsigned unit);
  // Loses and destroys the unit's objects, as far as they were made, and releases its device.
  void ReleaseUnit(unsigned unit);
  void DrawFrame();
  void CloseDevices();
  void LoadScreenSettings(HKEY key);
  void StoreScreenSettings(HKEY key);

  // ---- Seams of the system around the shell ----
  // Creates the Direct3D object (Direct3DCreate9 by default); tests put a fake in its place.
  std::function<IDirect3D9*(UINT sdk_version)> createDirect3D;
  // The music of the show: started with the window that receives its notices in the saver
  // modes, and asked for its next event on WM_APP (-1 when none). Nothing by default.
  std::function<void(HWND notify_window)> startMusic;
  std::function<LONG()> nextMusicEvent;

  // The saver object of the process (the last one constructed), for the window procedure.
  static CD3DScreensaver* Current();

  // ---- State ----
  int mode_ = kSaverModeSettings;
  DWORD allScreensSame_ = 0;
  HWND mainWindow_ = nullptr;
  HWND parentWindow_ = nullptr;
  HINSTANCE instance_ = nullptr;
  BOOL previewPaused_ = FALSE;
  unsigned mouseMoveCount_ = 0;
  BOOL windows9x_ = FALSE;
  HMODULE passwordLibrary_ = nullptr;
  BOOL (*passwordCheck_)(HWND) = nullptr;
  BOOL passwordCheckRunning_ = FALSE;
  BOOL windowed_ = FALSE;
  BOOL errorFlag_ = FALSE;
  HRESULT errorCode_ = S_OK;
  WCHAR errorText_[400] = {};
  // What RunMode returns: 1 when the mode could not run (a dialog without a display, a saver
  // that could not start), after its message was said.
  int exitCode_ = 0;
  MonitorRecord monitors_[kMaxSaverMonitors] = {};
  unsigned monitorCount_ = 0;
  IDirect3D9* d3d_ = nullptr;
  RECT clientRect_ = {};
  WCHAR title_[200] = {};
  WCHAR registryPath_[MAX_PATH] = {};

  // Device policy.
  BOOL allowReference_ = FALSE;
  BOOL useDepthBuffer_ = FALSE;
  BOOL multithreaded_ = FALSE;
  BOOL oneScreenOnly_ = TRUE;
  unsigned minDepthBits_ = 16;
  unsigned minStencilBits_ = 0;
  D3DSWAPEFFECT fullscreenSwapEffect_ = D3DSWAPEFFECT_DISCARD;
  D3DSWAPEFFECT windowedSwapEffect_ = D3DSWAPEFFECT_COPY;

  AdapterRecord* adapters_[kMaxSaverAdapters] = {};
  unsigned adapterCount_ = 0;
  DeviceUnit units_[kMaxSaverUnits] = {};
  unsigned unitCount_ = 0;
  IDirect3DDevice9* device_ = nullptr;
  RECT unitRect_ = {};
  D3DSURFACE_DESC backBufferDesc_ = {};
  float absoluteTime_ = 0.0f;
  float frameTime_ = 0.0f;
  float frameRate_ = 0.0f;
  WCHAR deviceText_[90] = {};
  WCHAR frameRateText_[40] = {};

 protected:
  // Releases the Direct3D object once.
  void ReleaseDirect3D();
  void FreeAdapters();

 private:
  bool errorTimeStarted_ = false;
  bool errorReported_ = false;  // the error box's text was shown: the run failed
  DWORD errorLastTime_ = 0;
  bool shutDown_ = false;
  unsigned fpsFrames_ = 0;
  float fpsLastTime_ = 0.0f;
};

// The window procedure of the saver windows: calls HandleMessage of the saver object; an
// exception that escapes it is caught here and the procedure returns 1.
LRESULT SaverWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The last mouse position the window procedure saw is one pair for the process, starting at
// (-1, -1); this puts it back there (tests start each case from a fresh process state).
void ResetSaverMousePosition();

// The name of the saver windows' class.
extern const WCHAR kSaverWindowClass[];
