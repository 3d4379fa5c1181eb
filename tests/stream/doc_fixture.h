// A small multi-record document written with the writing archive, and the reader that reads
// it back the way a loader does, for the stream tests and the fuzz target.
#pragma once

#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/audio_file.h"
#include "model/file_link.h"
#include "model/guid_text.h"

namespace stream_fixture {

// Builds one fixed document, serialises it through the writing archive and reads it back in the
// same field order. MakeDocument fills a Document, Bytes hands it to Write and takes the resulting
// bytes, and Read consumes a ResourceBuffer. The two directions match by position alone, so a
// change of order or width in Write needs the same change in Read. Write finishes with a flag, a
// short, a pair and four bytes that no member holds; Read takes them into locals and throws if
// anything is left over.
struct Document {
  vki_string header;
  GUID guid = GUID_NULL;
  std::vector<QM_ImageFileLink> images;
  std::vector<LinkedFileData> files;
  std::vector<std::unique_ptr<QM_AudioFile>> music;
  std::vector<DWORD> table;
  float scale = 0.0f;
  std::uint64_t stamp = 0;
};

inline Document MakeDocument() {
  Document d;
  d.header = u"ZQH v 4.0.0";
  d.guid = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  d.images.emplace_back(QM_FileLink3::ConstructResource(5, u"common_res.dll"));
  d.images.emplace_back(QM_FileLink3::ConstructFromKey(FileLinkKey(u"C:\\pictures\\sea.jpg", -1)));
  LinkedFileData module(90, u"common_res.dll");
  module.file.SetBytes("GLFX1", 5);
  LinkedFileData plain = LinkedFileData::ConstructFromName(u"C:\\music\\a.mp3");
  plain.file.SetBytes("ID3", 3);
  d.files.push_back(module);
  d.files.push_back(plain);
  d.files.emplace_back();  // no bytes, no path
  // Only the first track carries bytes. The second has an empty name and a path without content,
  // so both forms of the record are written.
  for (int i = 0; i < 2; ++i) {
    auto a = std::make_unique<QM_AudioFile>();
    a->name = i == 0 ? u"first" : u"";
    a->file.path = u"C:\\music\\track.wav";
    if (i == 0) a->file.SetBytes("RIFF....WAVE", 12);
    d.music.push_back(std::move(a));
  }
  d.table = {1, 2, 0xFFFFFFFFu};
  d.scale = 1.5f;
  // Eight different byte values, so a swapped or shifted byte shows up after the round trip.
  d.stamp = 0x0102030405060708ull;
  return d;
}

inline void Write(QM_IOF_Virtual& ar, Document& d) {
  ar.WriteWString(d.header);
  SaveGuid(ar, d.guid);
  WriteImageLinkVector(ar, d.images);
  WriteLinkedFileList(ar, d.files);
  ar.WriteInt(static_cast<int>(d.music.size()));
  for (auto& a : d.music) a->Save(ar);
  ar.WriteUInt(static_cast<unsigned>(d.table.size()));
  for (DWORD v : d.table) ar.WriteUInt(v);
  ar.WriteFloat(d.scale);
  ar.WriteQWord(d.stamp);
  ar.WriteBool(true);
  ar.WriteShort(0xBEEF);
  ar.WritePair(-3, 4);
  ar.WriteBytes("tail", 4);
}

inline std::vector<BYTE> Bytes(Document& d) {
  QM_IOF_W w;
  Write(w, d);
  return w.TakeBytes();
}

// Reads the document; throws DocumentError for anything that does not read whole.
inline Document Read(ResourceBuffer& buffer) {
  QM_IOF_Reader ar(&buffer);
  Document d;
  ar.ReadWString(d.header);
  LoadGuid(ar, &d.guid);
  ReadImageLinkVector(ar, d.images);
  ReadLinkedFileList(ar, d.files);
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, 4 + 4 + 4 + 4 + 4);
  for (std::size_t i = 0; i < n; ++i) d.music.push_back(QM_AudioFile::Load(ar));
  // Write stores a count and then each value. Reading them straight from the buffer works because
  // the archive reads through the same buffer and shares its position.
  buffer.ReadUInt32Vector(d.table);
  ar.ReadFloat(d.scale);
  ar.ReadQWord(d.stamp);
  bool flag = false;
  ar.ReadBool(flag);
  WORD w = 0;
  ar.ReadShort(w);
  LONG a = 0, b = 0;
  ar.ReadPair(a, b);
  char tail[4];
  ar.ReadBytes(4, tail);
  if (buffer.Remaining() != 0) throw DocumentError("bytes after the document");
  return d;
}

}  // namespace stream_fixture
