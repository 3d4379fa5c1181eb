// A music item of the show's playlist: its name and the bytes of the sound file.
#pragma once

#include <memory>

#include "model/archive.h"

class QM_AudioFile : public QM_IOF_Item {
 public:
  QM_AudioFile() = default;

  // Reads a record (class header, not checked; name; embedded file) into a new object.
  static std::unique_ptr<QM_AudioFile> Load(QM_IOF_Virtual& ar);
  // Writes "QM_AudioFile", version 1, the name and the file.
  bool Save(QM_IOF_Virtual& ar) override;

  vki_string name;
  EmbeddedFile file;
};
