// Records read back from their bytes for the record tests: the whole record (its class header
// first) into a default object, and every shorter prefix refused as a damaged document.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "tests/common/bytes_reader.h"

namespace test_records {

inline std::vector<BYTE> Saved(QM_IOF_Item& item) {
  QM_IOF_W w;
  item.Save(w);
  return w.TakeBytes();
}

// Reads a whole record (its header first) into a default object of T; every byte is read.
template <class T>
std::unique_ptr<T> Read(const std::vector<BYTE>& bytes, std::size_t size = SIZE_MAX) {
  test_archive::BytesReader r(bytes, size);
  const ClassHeader h = ReadClassHeader(r.ar());
  auto object = std::make_unique<T>();
  object->Load(r.ar(), h.version);
  EXPECT_EQ(r.Remaining(), 0u);
  return object;
}

template <class T>
void ExpectTruncationsRefused(const std::vector<BYTE>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(Read<T>(bytes, n), DocumentError) << "prefix of " << n << " of " << bytes.size();
  }
}

}  // namespace test_records
