// An archive over bytes a writer produced, for the tests that read records back.
#pragma once

#include <cstdint>
#include <vector>

#include "model/archive.h"

namespace test_archive {

// Reads the bytes a writer produced (a prefix of them when size is given); the buffer always
// has input, an empty one included.
class BytesReader {
 public:
  explicit BytesReader(const std::vector<BYTE>& bytes, std::size_t size = SIZE_MAX)
      : copy_(bytes), buffer_(copy_.empty() ? &dummy_ : copy_.data(), size == SIZE_MAX ? copy_.size() : size),
        archive_(&buffer_) {}
  QM_IOF_Virtual& ar() { return archive_; }
  std::size_t Remaining() const { return buffer_.Remaining(); }

 private:
  std::vector<BYTE> copy_;
  BYTE dummy_ = 0;
  ResourceBuffer buffer_;
  QM_IOF_Reader archive_;
};

}  // namespace test_archive
