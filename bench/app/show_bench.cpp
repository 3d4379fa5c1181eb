// The embedded demo show played once through, every slide, at 1920 x 1080 headless, 15 frames a
// second of show time; each show frame (update, draw, present) is timed on its own, to its end
// on the GL side, and after each one a floor frame (one full-screen textured quad drawn and
// presented) is timed the same way, so that the load of a shared machine falls on both alike.
//
// Counters (ratios are to the median floor frame of the same run):
//   median_ratio  the median show frame        (the target: at most 3)
//   p90_ratio     the 90th percentile show frame
//   worst_ratio   the median frame of the slowest slide; worst_slide is its index, the label
//                 names it
//   show_ms, floor_ms  the median frames; frames the number of show frames
// ORVALIS_SHOW_SLIDES=1 prints every slide's median ratio.
#include <benchmark/benchmark.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "bench/common/demo_show.h"
#include "bench/common/floor.h"
#include "d3d9/gl_bridge.h"
#include "testing/d3d_testing.h"

namespace {

constexpr float kStep = 1.0f / 15.0f;

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// What a slide shows: its index, the class its first scene object was built from (or its
// picture layer's class).
std::string SlideName(const QM_SlideContainer& slide, std::size_t index) {
  const std::type_info* type = nullptr;
  const QM_ABObj* object = slide.liveObjects.empty() ? nullptr : slide.liveObjects.front().Get();
  if (object != nullptr && object->Constructor() != nullptr) {
    type = &typeid(*object->Constructor());
  } else if (slide.scene) {
    type = &typeid(*slide.scene.Get());
  }
  std::string name = "slide " + std::to_string(index);
  if (type == nullptr) return name;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return name + " " + (status == 0 && plain ? plain.get() : type->name());
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_DemoShowPass(benchmark::State& state) {
  bench_floor::Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  bench_show::DemoShow show;
  show.Bind(d.dev);
  if (!show.Load()) {
    state.SkipWithError("the demo show does not load");
    return;
  }
  const auto& slides = show.Project().root->slides;
  const std::size_t slideCount = slides.size();
  const int frames = static_cast<int>(show.PassSeconds() / kStep);
  std::vector<double> showTimes, floorTimes;
  std::vector<std::vector<double>> bySlide(slideCount);
  for (auto _ : state) {
    float t = 0.0f;
    for (int i = 0; i < frames; ++i) {
      d3dtest::FinishFrame(d.dev);
      auto start = std::chrono::steady_clock::now();
      show.Frame(t);
      d3dtest::FinishFrame(d.dev);
      const double s = Seconds(start);
      showTimes.push_back(s);
      const std::size_t slide = show.CurrentSlide();
      if (slide < slideCount) bySlide[slide].push_back(s);
      t += kStep;

      // The floor, with the show's device state put back after it.
      const std::shared_ptr<void> saved = platform::d3d::SaveState(d.dev);
      start = std::chrono::steady_clock::now();
      bench_floor::BindFloor(d);
      bench_floor::DrawFloorFrame(d);
      d3dtest::FinishFrame(d.dev);
      floorTimes.push_back(Seconds(start));
      platform::d3d::RestoreState(d.dev, saved);
    }
  }
  const double floor = Quantile(floorTimes, 0.5);
  if (floor <= 0.0) {
    state.SkipWithError("no floor frames");
    return;
  }
  std::size_t worst = 0;
  double worstRatio = 0.0;
  const bool print = std::getenv("ORVALIS_SHOW_SLIDES") != nullptr;
  for (std::size_t i = 0; i < slideCount; ++i) {
    const double r = Quantile(bySlide[i], 0.5) / floor;
    if (print) std::fprintf(stderr, "%-40s %6.2f (%zu frames)\n", SlideName(*slides[i], i).c_str(), r, bySlide[i].size());
    if (r > worstRatio) {
      worstRatio = r;
      worst = i;
    }
  }
  state.counters["median_ratio"] = Quantile(showTimes, 0.5) / floor;
  state.counters["p90_ratio"] = Quantile(showTimes, 0.9) / floor;
  state.counters["worst_ratio"] = worstRatio;
  state.counters["worst_slide"] = static_cast<double>(worst);
  state.counters["show_ms"] = Quantile(showTimes, 0.5) * 1000.0;
  state.counters["floor_ms"] = floor * 1000.0;
  state.counters["frames"] = static_cast<double>(showTimes.size());
  if (slideCount > 0) state.SetLabel("worst: " + SlideName(*slides[worst], worst));
}
BENCHMARK(BM_DemoShowPass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
