// A document resource part written field by field, as the tests' fixtures.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "model/archive_writer.h"
#include "model/guid_text.h"
#include "model/resource_manager.h"

namespace render_test {

// The contents of a document part, written in key order as the manager writes them.
struct Part {
  std::map<FileLinkKey, LinkedFileList> images;
  std::map<FileLinkKey, std::vector<float>> floats;
  std::map<FileLinkKey, LinkedFileList> files;
  // A list and not a map: the snapshots go out in the order given here, while the other tables go
  // out sorted by key.
  std::vector<std::pair<GUID, std::vector<BYTE>>> snapshots;
  std::map<FileLinkKey, std::vector<std::pair<std::vector<BYTE>, float>>> frames;
};

// The version decides which tables exist: images and floats are written in every version, files
// from 2, snapshots from 3 and frames from 4. A table the version includes is written even when
// empty, as a count of 0, so a reader never has to guess whether it is there.
inline std::vector<BYTE> WritePart(const Part& p, int version) {
  QM_IOF_W w;
  WriteClassHeader(w, u"QM_DocResManager", version);
  // Images and files share one layout: the number of keys, then for each key the key itself, its
  // record count and the records.
  auto linked = [&w](const std::map<FileLinkKey, LinkedFileList>& t) {
    w.WriteInt(static_cast<int>(t.size()));
    for (const auto& [k, list] : t) {
      WriteFileLinkKey(w, k);
      w.WriteInt(static_cast<int>(list.size()));
      for (const auto& r : list) w.WriteLinkedFile(r);
    }
  };
  linked(p.images);
  w.WriteInt(static_cast<int>(p.floats.size()));
  for (const auto& [k, list] : p.floats) {
    WriteFileLinkKey(w, k);
    w.WriteInt(static_cast<int>(list.size()));
    for (float f : list) w.WriteFloat(f);
  }
  if (version >= 2) linked(p.files);
  if (version >= 3) {
    w.WriteInt(static_cast<int>(p.snapshots.size()));
    for (const auto& [guid, bytes] : p.snapshots) {
      SaveGuid(w, guid);
      w.WriteWString(u"");
      w.WriteByte(1);
      EmbeddedFile f;
      f.bytes = bytes;
      w.WriteEmbeddedFile(f);
    }
  }
  if (version >= 4) {
    w.WriteInt(static_cast<int>(p.frames.size()));
    for (const auto& [k, list] : p.frames) {
      WriteFileLinkKey(w, k);
      w.WriteInt(static_cast<int>(list.size()));
      for (const auto& [bytes, value] : list) {
        // A frame is the integer 1, the byte length, the raw bytes and last the float.
        w.WriteInt(1);
        w.WriteInt(static_cast<int>(bytes.size()));
        w.WriteBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
        w.WriteFloat(value);
      }
    }
  }
  return w.TakeBytes();
}

}  // namespace render_test
