/*
 * Reads and writes a sound record as class header, name and embedded file; both directions must
 * keep this order.
 */
#include "model/audio_file.h"

std::unique_ptr<QM_AudioFile> QM_AudioFile::Load(QM_IOF_Virtual& ar) {
  ReadClassHeader(ar);  // neither name nor version is checked
  auto audio = std::make_unique<QM_AudioFile>();
  ar.ReadWString(audio->name);
  ar.ReadEmbeddedFile(audio->file);
  return audio;
}

bool QM_AudioFile::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_AudioFile", 1);
  ar.WriteWString(name);
  ar.WriteEmbeddedFile(file);
  return true;
}
