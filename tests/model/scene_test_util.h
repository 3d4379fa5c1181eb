// Small fixtures shared by the scene-object and timeline tests: a concrete constructor and live
// object, a timeline with a fixed value, and a reader over written bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/ab_obj.h"
#include "../common/bytes_reader.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/render_obj.h"
#include "model/smart_timing.h"
#include "model/timing.h"

namespace scene_test {

class TestObj;

class TestConstructor : public QM_ABObj_Constructor {
 public:
  TestConstructor() = default;
  TestConstructor(const TestConstructor&) = default;
  QM_ABObj* CreateObject() override;
  int resets = 0;
  void Reset() override { ++resets; }
};

class TestObj : public QM_ABObj {
 public:
  explicit TestObj(TestConstructor* c) : QM_ABObj(c) {}
  void Render(QM_2D_Light*) override {}
  void Update(float localTime) override {
    lastLocalTime = localTime;
    ++updates;
  }
  void Reserved6(int, unsigned int) override {}
  void UpdateScreenLayout() override {}

  float lastLocalTime = -1.0f;
  int updates = 0;
};

inline QM_ABObj* TestConstructor::CreateObject() { return new TestObj(new TestConstructor(*this)); }

// A timeline whose state and value are set by the test.
class FixedTimeline : public VKI_Timing {
 public:
  FixedTimeline(int s, float v) {
    state = s;
    value = v;
  }
  int updates = 0;
  float Update(float t) override {
    ++updates;
    return t;
  }
};

using test_archive::BytesReader;

inline GUID MakeGuid(std::uint32_t n) { return GUID{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

}  // namespace scene_test
