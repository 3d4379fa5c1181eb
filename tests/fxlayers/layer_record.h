// Record helpers of the picture-layer tests: a record read back through the picture-layer
// registry, and every truncation of one refused.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/class_registry.h"
#include "shell/picture_layer.h"

namespace test_layers {

// The record read through the registry; every byte is read and the layer is a T, or nothing
// is returned.
template <class T>
std::unique_ptr<T> ReadLayer(const std::vector<BYTE>& bytes) {
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  std::unique_ptr<QM_2D_Light> layer(CreateLightFromArchive(r));
  EXPECT_EQ(buffer.Remaining(), 0u);
  auto* typed = dynamic_cast<T*>(layer.get());
  EXPECT_NE(typed, nullptr);
  if (typed != nullptr) layer.release();
  return std::unique_ptr<T>(typed);
}

// Every proper prefix of a layer record is refused by the registry's reader.
inline void ExpectEveryLayerTruncationRefused(const std::vector<BYTE>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResourceBuffer buffer(bytes.data(), n);
    QM_IOF_Reader r(&buffer);
    EXPECT_THROW(delete CreateLightFromArchive(r), DocumentError) << n << " of " << bytes.size();
  }
}

}  // namespace test_layers
