// Fuzz target of the document reader: the input is read as a document of the stream fixture
// (strings, GUID, links, linked files, music, tables), then as a sequence of timeline records.
// Every input must end in a clean DocumentError or a complete read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/smart_timing.h"
#include "model/timing.h"
#include "tests/stream/doc_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ResourceBuffer buffer(data, size);
    stream_fixture::Read(buffer);
  } catch (const DocumentError&) {
  }
  try {
    ResourceBuffer buffer(data, size);
    QM_IOF_Reader ar(&buffer);
    for (int i = 0; i < 16 && buffer.Remaining() != 0; ++i) {
      std::unique_ptr<VKI_Timing> timeline(CreateTimelineFromArchive(ar));
      if (!timeline) break;
    }
  } catch (const DocumentError&) {
  }
  return 0;
}
