// The memory of one render unit playing the embedded demo show at 1920 x 1080 headless: the
// process's heap and resident set beside the bytes of the decoded textures and targets the
// drawing layer holds, their ratio (the target is at most 1.5), the heap's growth over a long
// run covering the whole show twice (it should stay flat), and across repeated device losses
// and resets (they should leak nothing).
//
// Counters (MB = 2^20 bytes), taken at the end of the run:
//   unit_heap_MB     heap in use minus the heap before the device was made: the render unit and
//                    its device, the GL context and llvmpipe's storage and shader code included
//   unit_rss_MB      the same for the resident set
//   device_heap_MB   of that, what making the device (GL context, swap chain) took
//   decoded_MB       live texture levels, targets, back buffer and depth surfaces, decoded
//   held_MB          those of them GL or a CPU copy holds (a target never drawn holds nothing)
//   buffers_MB       live vertex and index buffers
//   d3d_cpu_MB       CPU copies the drawing layer holds (pixels, buffers, a read-back frame)
//   d3d_gl_MB        storage the drawing layer gave GL
//   ratio            unit_heap_MB / (held_MB + buffers_MB); target_met is 1 when at most 1.5
//   ratio_decoded    unit_heap_MB / (decoded_MB + buffers_MB)  (both for the long run only)
//   growth_KB        heap growth over the second pass (flat run) or from the first reset to
//                    the last (device losses); objects_delta the same for live objects
// ORVALIS_MEMORY_TRACE=1 prints the figures every 5 s of show and after every reset.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/common/demo_show.h"
#include "bench/common/floor.h"
#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr float kStep = 1.0f / 15.0f;

std::uint64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::uint64_t ResidentBytes() {
  unsigned long size = 0, resident = 0;  // NOLINT: the format of /proc/self/statm
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

struct Sample {
  std::uint64_t heap = 0, rss = 0;
  d3dtest::ResourceBytes d3d;
};

Sample Take() {
  malloc_trim(0);
  return {HeapInUse(), ResidentBytes(), d3dtest::LiveResourceBytes()};
}

// The demo show loaded onto a 1920 x 1080 headless device, played frame by frame, and put
// through the losses and restores the saver puts a render unit through.
class ShowRun {
 public:
  bool Start(benchmark::State& state) {
    RegisterProgramReaders();
    InstallProgramTables();
    before_ = Take();
    if (!device_.Create()) {
      state.SkipWithError("no device");
      return false;
    }
    device_sample_ = Take();
    show_.Bind(device_.dev);
    if (!show_.Load()) {
      state.SkipWithError("the demo show does not load");
      return false;
    }
    return true;
  }

  float ShowSeconds() const { return show_.PassSeconds(); }

  // ORVALIS_MEMORY_TRACE=1 prints the heap and the drawing layer's bytes every 5 s of show.
  void Frames(int n) {
    static const bool trace = std::getenv("ORVALIS_MEMORY_TRACE") != nullptr;
    for (int i = 0; i < n; ++i) {
      if (trace && (frame_ % static_cast<int>(5.0f / kStep)) == 0) {
        const Sample s = Take();
        std::fprintf(stderr, "t=%6.1f heap=%7.1f rss=%7.1f objects=%5d decoded=%7.1f held=%7.1f cpu=%7.1f gl=%7.1f\n",
                     static_cast<double>(t_), static_cast<double>(s.heap) / kMB, static_cast<double>(s.rss) / kMB,
                     s.d3d.objects, static_cast<double>(s.d3d.pixelBytes) / kMB,
                     static_cast<double>(s.d3d.heldPixelBytes) / kMB, static_cast<double>(s.d3d.cpuBytes) / kMB,
                     static_cast<double>(s.d3d.glBytes) / kMB);
      }
      ++frame_;
      show_.Frame(t_);
      t_ += kStep;
    }
  }

  // What the saver does on a loss: release the device objects, reset, restore them.
  bool LoseAndRestore() {
    d3dtest::ForceDeviceLost(device_.dev, 1);
    if (device_.dev->TestCooperativeLevel() != D3DERR_DEVICELOST) return false;
    show_.Project().root->ReleaseDeviceObjects();
    show_.Project().manager->ReleaseAllDeviceObjects();
    if (device_.dev->TestCooperativeLevel() != D3DERR_DEVICENOTRESET) return false;
    D3DPRESENT_PARAMETERS pp = bench_floor::PresentParameters();
    if (FAILED(device_.dev->Reset(&pp))) return false;
    if (std::getenv("ORVALIS_MEMORY_TRACE") != nullptr) {
      const Sample s = Take();
      std::fprintf(stderr, "reset heap=%.3f objects=%d\n", static_cast<double>(s.heap) / kMB, s.d3d.objects);
    }
    show_.Project().manager->RestoreAllDeviceObjects();
    show_.Project().root->SetRenderStates();
    return true;
  }

  const Sample& Before() const { return before_; }
  const Sample& Device() const { return device_sample_; }

 private:
  bench_floor::Device device_;
  bench_show::DemoShow show_;
  Sample before_, device_sample_;
  float t_ = 0.0f;
  int frame_ = 0;
};

double MB(std::uint64_t bytes) { return static_cast<double>(bytes) / kMB; }
double GrowthKB(const Sample& from, const Sample& to) {
  return (static_cast<double>(to.heap) - static_cast<double>(from.heap)) / 1024.0;
}

// withTarget: the unit's ratio against the target (after losses only the slide on show has made
// its targets again, so the ratio there says little).
void ReportUnit(benchmark::State& state, const ShowRun& run, const Sample& now, bool withTarget) {
  const Sample& before = run.Before();
  const double heap = static_cast<double>(now.heap) - static_cast<double>(before.heap);
  const double rss = static_cast<double>(now.rss) - static_cast<double>(before.rss);
  const double held = static_cast<double>(now.d3d.heldPixelBytes + now.d3d.bufferBytes);
  const double decoded = static_cast<double>(now.d3d.pixelBytes + now.d3d.bufferBytes);
  const double ratio = held > 0.0 ? heap / held : 0.0;
  state.counters["unit_heap_MB"] = heap / kMB;
  state.counters["unit_rss_MB"] = rss / kMB;
  state.counters["device_heap_MB"] =
      (static_cast<double>(run.Device().heap) - static_cast<double>(before.heap)) / kMB;
  state.counters["held_MB"] = MB(now.d3d.heldPixelBytes);
  state.counters["decoded_MB"] = MB(now.d3d.pixelBytes);
  state.counters["buffers_MB"] = MB(now.d3d.bufferBytes);
  state.counters["d3d_cpu_MB"] = MB(now.d3d.cpuBytes);
  state.counters["d3d_gl_MB"] = MB(now.d3d.glBytes);
  state.counters["objects"] = now.d3d.objects;
  if (!withTarget) return;
  state.counters["ratio"] = ratio;
  state.counters["ratio_decoded"] = decoded > 0.0 ? heap / decoded : 0.0;
  state.counters["target_met"] = ratio > 0.0 && ratio <= 1.5 ? 1.0 : 0.0;
}

// Plays the show twice through. The first pass makes what each slide keeps once it has been
// shown (growth_first_KB, from frame 300 to the end of the pass); the second must stay flat
// (growth_KB). The unit's memory is taken at the end.
void BM_DemoShowMemory(benchmark::State& state) {
  for (auto _ : state) {
    ShowRun run;
    if (!run.Start(state)) return;
    const int pass = static_cast<int>(run.ShowSeconds() / kStep) + 1;
    run.Frames(300);
    const Sample at300 = Take();
    run.Frames(pass - 300);
    const Sample first = Take();
    run.Frames(pass);
    const Sample end = Take();
    ReportUnit(state, run, end, true);
    state.counters["frames"] = 2 * pass;
    state.counters["growth_first_KB"] = GrowthKB(at300, first);
    state.counters["growth_KB"] = GrowthKB(first, end);
    state.counters["rss_growth_KB"] = (static_cast<double>(end.rss) - static_cast<double>(first.rss)) / 1024.0;
    state.counters["objects_delta"] = end.d3d.objects - first.d3d.objects;
  }
}
BENCHMARK(BM_DemoShowMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The show played once through (every slide has made what it keeps), then twenty forced losses
// and resets with 15 frames played after each; growth_KB is from the first reset to the last.
void BM_DemoShowDeviceLoss(benchmark::State& state) {
  constexpr int kLosses = 20;
  for (auto _ : state) {
    ShowRun run;
    if (!run.Start(state)) return;
    run.Frames(static_cast<int>(run.ShowSeconds() / kStep) + 1);
    Sample first;
    for (int i = 0; i < kLosses; ++i) {
      if (!run.LoseAndRestore()) {
        state.SkipWithError("the device does not come back");
        return;
      }
      run.Frames(15);
      if (i == 0) first = Take();
    }
    const Sample last = Take();
    ReportUnit(state, run, last, false);
    state.counters["losses"] = kLosses;
    state.counters["growth_KB"] = GrowthKB(first, last);
    state.counters["rss_growth_KB"] = (static_cast<double>(last.rss) - static_cast<double>(first.rss)) / 1024.0;
    state.counters["objects_delta"] = last.d3d.objects - first.d3d.objects;
  }
}
BENCHMARK(BM_DemoShowDeviceLoss)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
