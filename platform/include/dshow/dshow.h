// Filter graphs that play audio files through the process's audio mixer.
// A graph holds source filters, one per file added; rendering a source's "Output" pin connects
// it to the mixer. Sources decode MP3, WAV, FLAC and Ogg; a file of another kind cannot be added
// or rendered. Positions are in 100 ns units. At the end of the stream the graph stays running,
// its current position equals its stop position, and it queues one EC_COMPLETE (and posts the
// notify window's message, when one is set).
#pragma once

#include "win32/objbase.h"
#include "win32/windef.h"
#include "win32/winerror.h"

using REFERENCE_TIME = LONGLONG;
using OAHWND = LONG_PTR;
using OAFilterState = LONG;

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Event codes.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;

// Seeking flags.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;

inline constexpr LONG INFINITE_TIMEOUT = -1;

// Status codes.
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
// What opening a file that does not exist returns.
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// Class contexts.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = 0x17;

inline constexpr CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {
    0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {
    0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {
    0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

struct IPin : IUnknown {
  static constexpr IID kIID = IID_IPin;
};

struct IBaseFilter : IUnknown {
  static constexpr IID kIID = IID_IBaseFilter;
  // The pin of that name ("Output" on a source filter), or VFW_E_NOT_FOUND.
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
};

struct IEnumFilters : IUnknown {
  static constexpr IID kIID = IID_IEnumFilters;
  // S_OK when `count` filters were fetched, S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
};

struct IFilterGraph : IUnknown {
  static constexpr IID kIID = IID_IFilterGraph;
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  // Takes the filter out of the graph and breaks its connections.
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
};

struct IGraphBuilder : IFilterGraph {
  static constexpr IID kIID = IID_IGraphBuilder;
  // Connects an unconnected output pin of a filter of this graph; the graph must be stopped.
  virtual HRESULT Render(IPin* pin) = 0;
  // Adds a source for the file and renders it.
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playlist) = 0;
  // Reads the file and adds a source filter for it. A source taken out of its graph lets go of
  // the file's bytes; rendering it again reads the file again (VFW_E_CANNOT_RENDER when that
  // fails).
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) = 0;
};

struct IMediaControl : IUnknown {
  static constexpr IID kIID = IID_IMediaControl;
  virtual HRESULT Run() = 0;
  // Stops playing; the position stays where it was.
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeout_ms, OAFilterState* state) = 0;
};

struct IMediaSeeking : IUnknown {
  static constexpr IID kIID = IID_IMediaSeeking;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
};

struct IMediaEvent : IUnknown {
  static constexpr IID kIID = IID_IMediaEvent;
  // Takes the oldest event; E_ABORT when none came within the timeout (ms, -1 waits forever).
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  static constexpr IID kIID = IID_IMediaEventEx;
  // From now on every queued event posts `message` (wParam 0, lParam `instance`) to the window;
  // a null window posts nothing. The queue holds a bounded number of events; events that do not
  // fit are dropped without a message.
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
};

struct IBasicAudio : IUnknown {
  static constexpr IID kIID = IID_IBasicAudio;
  // Hundredths of a decibel, -10000 (silent) to 0.
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
  // -10000 (left only) to 10000 (right only); the other side is attenuated.
  virtual HRESULT put_Balance(LONG balance) = 0;
  virtual HRESULT get_Balance(LONG* balance) = 0;
};

// Creates a filter graph (the only class there is) in process.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, void** out);

namespace platform::sound {

// How the graphs post their notify messages: the window layer's PostMessageW unless another
// poster is installed (tests record the messages this way; null restores PostMessageW). The
// poster is called from the audio thread, never while the mixer's or a graph's lock is held, so
// it must be safe to call from any thread. Nothing is posted once the process has begun to exit.
using NotifyPoster = BOOL (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void SetNotifyPoster(NotifyPoster poster);

}  // namespace platform::sound
