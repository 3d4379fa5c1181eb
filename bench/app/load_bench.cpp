// Loading the embedded demo show on a 1920 x 1080 headless device, as a render unit of the
// saver loads it: the document read, its pictures decoded into textures, every slide built
// (their effects compiled, their own pictures and targets made). Each iteration loads the show
// afresh and unloads it untimed.
//
// Counters: load_ms is the median load of the run (the target: under 100 ms), min_ms the fastest;
// document_ms and slides_ms the medians of its two halves (the document read with the pictures
// it carries, the slides built).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/common/demo_show.h"
#include "bench/common/floor.h"
#include "testing/d3d_testing.h"

namespace {

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_LoadDemoShow(benchmark::State& state) {
  bench_floor::Device d;
  if (!d.Create()) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<double> times, documentTimes, slideTimes;
  for (auto _ : state) {
    bench_show::DemoShow show;
    show.Bind(d.dev);
    d3dtest::FinishFrame(d.dev);
    const auto start = std::chrono::steady_clock::now();
    if (!show.LoadDocument()) {
      state.SkipWithError("the demo show does not load");
      return;
    }
    const auto read = std::chrono::steady_clock::now();
    show.BuildSlides();
    d3dtest::FinishFrame(d.dev);
    const auto end = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(s);
    times.push_back(s);
    documentTimes.push_back(std::chrono::duration<double>(read - start).count());
    slideTimes.push_back(std::chrono::duration<double>(end - read).count());
  }
  state.counters["load_ms"] = Median(times) * 1000.0;
  state.counters["min_ms"] = *std::min_element(times.begin(), times.end()) * 1000.0;
  state.counters["document_ms"] = Median(documentTimes) * 1000.0;
  state.counters["slides_ms"] = Median(slideTimes) * 1000.0;
}
BENCHMARK(BM_LoadDemoShow)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
