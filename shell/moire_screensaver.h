// The application: the screensaver shell whose render units play the show embedded in the
// program, with its music playlist and the sound settings.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "shell/d3d_screensaver.h"
#include "shell/render_unit.h"
#include "shell/moire_settings.h"
#include "shell/project_loader.h"
#include "shell/settings_dialogs.h"

// The registry key of the settings, under HKEY_CURRENT_USER.
extern const WCHAR kMoireRegistryPath[];
// The number of render units the application keeps (the shell uses at most nine).
inline constexpr unsigned kRenderUnitCount = 10;

class CMoireScreensaver : public CD3DScreensaver {
 public:
  CMoireScreensaver();
  ~CMoireScreensaver() override;

  void ShowSettingsDialog() override { settings_.ShowSettingsDialog(); }
  void ShowInfoDialog(HWND parent) override { settings_.ShowInfoDialog(parent); }
  void LoadSettings() override { settings_.LoadSettings(); }
  INT_PTR SoundDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) override { return settings_.SoundDialogProc(h, m, w, l); }
  void SelectUnit(unsigned index) override;
  HRESULT AcceptCaps(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format) override;
  HRESULT RestoreUnitObjects() override;
  HRESULT DrawUnit() override;
  HRESULT LoseUnitObjects() override;
  void OnMediaEvent(LONG code) override;

  void BindUnit(RenderUnit& unit, IDirect3DDevice9* device);
  void DrawSplash(RenderUnit& unit);
  void LoadDocument(RenderUnit& unit);
  void PlayNextTrack(RenderUnit& unit, LONG code);
  // Destroys the units, the last first.
  void DestroyRenderUnits();

  // Where each unit's copy of the show comes from: the program's "DDS" resource 107 (tests put
  // their own documents in its place).
  std::function<HRESULT(LoadedProject*)> loadProject = &LoadProjectDocument;

  RenderUnit* Unit(unsigned i) { return i < kRenderUnitCount ? renderUnits_[i].get() : nullptr; }
  RenderUnit* CurrentUnit() { return currentUnit_; }

 private:
  // Brings back what a loss took from a unit that had played: the primary buffer and its
  // volume, the music, the current slide's device objects.
  void RecoverAfterLoss(RenderUnit& unit);

  std::array<std::unique_ptr<RenderUnit>, kRenderUnitCount> renderUnits_;
  RenderUnit* currentUnit_ = nullptr;
  SaverSettingsDialogs settings_;
};

// The program's entry: runs the saver in the mode its command line asks for.
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
// Every registration table the program's documents need (called by wWinMain).
void RegisterProgramReaders();
