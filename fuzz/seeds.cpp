// Writes the seed inputs of the document fuzz target into the folder given as argument.
#include <cstdio>
#include <memory>
#include <string>

#include "model/archive_writer.h"
#include "tests/stream/doc_fixture.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  stream_fixture::Document d = stream_fixture::MakeDocument();
  const bool ok = WriteFile(dir + "/document.bin", stream_fixture::Bytes(d));
  return ok ? 0 : 1;
}
