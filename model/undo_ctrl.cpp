/*
 * Holds the process-wide recorder pointer and passes a change on only when there is a recorder and
 * a non-bypassing source.
 */
#include "model/undo_ctrl.h"

namespace {
UndoRecorder* g_undoRecorder = nullptr;
}  // namespace

UndoRecorder* GetUndoRecorder() { return g_undoRecorder; }
void SetUndoRecorder(UndoRecorder* recorder) { g_undoRecorder = recorder; }

void UndoCtrl::ReportChange(MediaControl* source) {
  if (source != nullptr && !source->BypassesUndo() && g_undoRecorder != nullptr) {
    g_undoRecorder->Record(this, source);
  }
}
