// Reading a show-sized document: a few megabytes, mostly embedded files, between thousands of
// small records, read from memory as the loader does.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/file_link.h"

namespace {

// Builds the document in memory once, outside the timing, and BM_ReadDocument then parses it over
// and over. The order of the writes is the format: header, linked files, image links, then triples
// of int, float and unsigned. The reader repeats that order, so a change here needs the same
// change there. The 40 embedded files of 64 KiB make up 2,621,440 bytes.
std::vector<BYTE> MakeShowSizedDocument() {
  QM_IOF_W w;
  w.WriteWString(u"ZQH v 4.0.0");
  std::vector<LinkedFileData> files;
  for (int i = 0; i < 40; ++i) {
    LinkedFileData f(static_cast<DWORD>(i), u"common_res.dll");
    f.file.bytes.assign(64 * 1024, static_cast<BYTE>(i));
    f.file.path = u"C:\\Shows\\pictures\\picture.png";
    files.push_back(std::move(f));
  }
  WriteLinkedFileList(w, files);
  std::vector<QM_ImageFileLink> links(2000);
  for (std::size_t i = 0; i < links.size(); ++i) links[i].value = FileLinkKey(u"C:\\Shows\\pictures\\sea.jpg", static_cast<std::int64_t>(i));
  WriteImageLinkVector(w, links);
  for (int i = 0; i < 20000; ++i) {
    w.WriteInt(i);
    w.WriteFloat(0.5f);
    w.WriteUInt(7);
  }
  return w.TakeBytes();
}

void BM_ReadDocument(benchmark::State& state) {
  const std::vector<BYTE> doc = MakeShowSizedDocument();
  for (auto _ : state) {
    // A new buffer and reader start each pass at the first byte. The vectors are new too, so their
    // allocation and release are timed.
    ResourceBuffer buf(doc.data(), doc.size());
    QM_IOF_Reader ar(&buf);
    vki_string header;
    ar.ReadWString(header);
    std::vector<LinkedFileData> files;
    ReadLinkedFileList(ar, files);
    std::vector<QM_ImageFileLink> links;
    ReadImageLinkVector(ar, links);
    int i = 0;
    float f = 0;
    unsigned u = 0;
    // The triples carry no count and simply run to the end of the buffer, so nothing else may
    // follow them.
    while (buf.Remaining() != 0) {
      ar.ReadInt(i);
      ar.ReadFloat(f);
      ar.ReadUInt(u);
    }
    benchmark::DoNotOptimize(files.data());
    benchmark::DoNotOptimize(links.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
