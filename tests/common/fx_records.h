// Record helpers shared by the effect record tests: an effect object drawing into a recording
// effect, its saved record, and a record read back through the class registry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "shaderfx/fx_constructor.h"
#include "tests/common/hand_record.h"
#include "tests/shaderfx/fx_probe.h"

namespace test_fx {

// The effect object's effect replaced by a recording one, which the object owns.
inline fx_test::RecordingEffect* Record(QM_FX_Constructor& fx) {
  auto* e = new fx_test::RecordingEffect;
  platform::SafeRelease(fx.effect);
  fx.effect = e;
  return e;
}

inline std::vector<BYTE> Saved(QM_FX_Constructor& fx) {
  QM_IOF_W w;
  EXPECT_TRUE(fx.Save(w));
  return w.TakeBytes();
}

// The record read through the registry, whose readers the caller registered; every byte is
// read and the object is a T, or nothing is returned.
template <class T>
std::unique_ptr<T> ReadArchived(std::vector<BYTE>& bytes) {
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  std::unique_ptr<QM_ABObj_Constructor> object(CreateObjectFromArchive(r));
  EXPECT_EQ(buffer.Remaining(), 0u);
  T* typed = dynamic_cast<T*>(object.get());
  EXPECT_NE(typed, nullptr);
  if (typed != nullptr) object.release();
  return std::unique_ptr<T>(typed);
}

// Every proper prefix of a record is refused by the registry's reader.
inline void ExpectEveryTruncationRefused(const std::vector<BYTE>& bytes) {
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResourceBuffer buffer(bytes.data(), n);
    QM_IOF_Reader r(&buffer);
    EXPECT_THROW(delete CreateObjectFromArchive(r), DocumentError) << n << " of " << bytes.size();
  }
}

// The record of T laid out field by field by `fields` after its class header, its base part as a
// default T's BasePart writes it, read through the registry (whose readers the caller registered).
template <class T, class BasePart, class Fields>
std::unique_ptr<T> ReadTableRecord(const char16_t* cls, int version, Fields fields) {
  T base;
  std::vector<BYTE> bytes = OldRecord(cls, version, fields, [&](QM_IOF_Virtual& w) { base.BasePart::Save(w); });
  return ReadArchived<T>(bytes);
}

}  // namespace test_fx
