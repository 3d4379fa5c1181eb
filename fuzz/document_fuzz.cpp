// Fuzz target of the document reader. The input is read twice: as a document of the stream
// fixture (strings, GUID, links, linked files, music, tables), and as a sequence of records
// each chosen by the byte before it, so that every read meets every kind of bytes. Every input
// must end in a clean DocumentError or a complete read.
#include <cstddef>
#include <cstdint>

#include "tests/stream/doc_fixture.h"

namespace {

void ReadChosenRecords(ResourceBuffer& buffer) {
  QM_IOF_Reader ar(&buffer);
  while (buffer.Remaining() != 0) {
    BYTE op = 0;
    ar.ReadByte(op);
    switch (op % 9) {
      case 0: {
        vki_string s;
        ar.ReadWString(s);
        break;
      }
      case 1: {
        std::string s;
        ar.ReadString(s);
        break;
      }
      case 2: {
        EmbeddedFile f;
        ar.ReadEmbeddedFile(f);
        break;
      }
      case 3: {
        LinkedFileData f;
        ar.ReadLinkedFile(f);
        break;
      }
      case 4: {
        std::vector<DWORD> v;
        buffer.ReadUInt32Vector(v);
        break;
      }
      case 5: {
        std::vector<QM_ImageFileLink> v;
        ReadImageLinkVector(ar, v);
        break;
      }
      case 6: {
        std::vector<LinkedFileData> v;
        ReadLinkedFileList(ar, v);
        break;
      }
      case 7: {
        QM_AudioFile::Load(ar);
        break;
      }
      default: {
        GUID g;
        LoadGuid(ar, &g);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ResourceBuffer buffer(data, size);
    stream_fixture::Read(buffer);
  } catch (const DocumentError&) {
  }
  try {
    ResourceBuffer buffer(data, size);
    ReadChosenRecords(buffer);
  } catch (const DocumentError&) {
  }
  return 0;
}
